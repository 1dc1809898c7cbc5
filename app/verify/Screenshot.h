// Screenshots of successful verifications: JPEG files named by the card number in the folder
// of the ScreenshotPath setting.
#pragma once

#include <QPixmap>
#include <QString>

// The file a screenshot named `name` goes to in `folder`: every path separator is taken out of
// the name, so the file can never leave the folder.
QString screenshotFilePath(const QString &folder, const QString &name);

// Saves `picture` as JPEG (default quality) to screenshotFilePath(ScreenshotPath, name),
// making the folder (one level) when it is missing and replacing an older file whole. False
// when nothing was written: an empty picture or folder setting, or a folder or file that
// cannot be written. GUI thread (it converts a pixmap).
bool saveScreenshot(QPixmap picture, QString name);
