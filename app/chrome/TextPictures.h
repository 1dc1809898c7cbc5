// The window pictures that carry words. They are drawn when a window is built, from its texts as
// translated, so that they speak the station's language; the pictures without words are the
// program's resources (":/images/...").
#pragma once

#include <QPixmap>
#include <QString>

namespace TextPictures {

// The main window's title: the station's emblem and `name` in white, 100 px high and as wide as
// the name needs (the title bar centres it).
QPixmap title(const QString &name);

// The settings dialog's title-bar icon: a gear and `word` in white, 30 px high, at least 90 wide.
QPixmap settingsIcon(const QString &word);

// The page shown while the station starts, 640 x 320: the emblem, the program's name and
// `title`; the splash writes the step it is in below them.
QPixmap splash(const QString &title);

} // namespace TextPictures
