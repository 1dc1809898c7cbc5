// The record sheets the browser prints and saves: a white A4 page at 300 pixels per inch with the
// shown record's images, its detail lines and signature captions in a Chinese font.
//
// Print sheet: the card and third images side by side under a title, the on-site photo below
// them with its caption, the detail lines, and signature lines for the person verified and the
// operator. Save sheet: the card photo and the on-site photo side by side with their captions,
// eight of the detail lines (not the address and issuing office) and signature lines for the
// person who compared and the reviewer.
#pragma once

#include "zv.h"

#include <QString>
#include <QStringList>

namespace RecordSheetLayout {

// The detail panel's picture files; a missing or unreadable one is left out of the sheet.
struct SheetImages {
    QString card;
    QString face;
    QString third;
};

// Line height and text widths that place the sheet's texts, measured on the screen.
int lineHeight();
int textWidth(const QString &text);

// The captions, as drawn.
QString printTitle();          // above the card images
QString printPhotoCaption();   // above the on-site photo
QString printPersonSignature();
QString printOperatorSignature();
QString saveCardCaption();
QString savePhotoCaption();
QString saveComparerSignature();
QString saveReviewerSignature();

// A composed sheet from the ten detail lines as the panel shows them; nullptr when no page could
// be made. The caller releases it with zvReleaseImage.
ZvImage composePrintSheet(const SheetImages &images, const QStringList &lines);
ZvImage composeSaveSheet(const SheetImages &images, const QStringList &lines);

} // namespace RecordSheetLayout
