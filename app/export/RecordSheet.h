// The page every record sheet of the station is drawn on: A4 at 300 pixels per inch, white, and
// images pasted scaled into rectangles of it. The image export and the printed and saved sheets
// share it.
#pragma once

#include "zv.h"

namespace RecordSheet {

// 8.2677 x 11.6929 inches at 300 pixels per inch, each product taken in single precision and
// truncated: 2480 x 3507.
int pageWidth();
int pageHeight();

// A new white three-channel page; nullptr when it cannot be made. The caller releases it with
// zvReleaseImage.
ZvImage createPage();

// Pastes the whole of `image`, scaled to the rectangle whatever its own proportions, into `page`.
// False for a missing image or page, or when zv refuses.
bool paste(ZvImage page, ZvImage image, const ZvRect &destination);

} // namespace RecordSheet
