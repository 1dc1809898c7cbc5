// The two sides of a card read by the real reader, drawn from its fields and photo: what
// zrGetIdCardImage gives as kinds 2 and 3, and what each record of the station keeps.
#pragma once

#include "base_message.hpp"
#include "photo_module.hpp"
#include "winshim.h"

namespace zr {

// A card's 85.6 x 54 mm at ten pixels per millimetre.
constexpr int kCardImageWidth = 856;
constexpr int kCardImageHeight = 540;

// The front: the photo (an empty frame when `photo` is null), name, sex, nation, birth date,
// address and number. A new bitmap, or NULL when the process has no GUI application (text
// needs its fonts).
HBITMAP drawCardFront(const BaseMessage &message, const Photo *photo);

// The back: issuing authority and validity. NULL as above.
HBITMAP drawCardBack(const BaseMessage &message);

} // namespace zr
