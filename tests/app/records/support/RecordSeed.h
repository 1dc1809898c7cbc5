// Sample records for tests of the store and of what reads it (browser, exports).
#pragma once

#include "VerifyRecord.h"

#include <QByteArray>
#include <QColor>
#include <QString>

namespace recordtest {

// BMP bytes of a plain picture, as the station stores its images.
QByteArray bmp(int width, int height, QColor colour);

// A card whose fields carry `i`, e.g. name "Holder 3" and number "11010119900307%04d".
IdCardMsg card(int i);

// The verification time of sample record i: 2024-05-01 09:00:00 plus i minutes.
QString verifyTime(int i);

// Inserts sample records first .. first + count - 1 through the calling thread's connection:
// card image 64x40, face image 24x32, third image 64x40 (colours vary with i), mode
// "ModuleVerify", threshold 60, score 50 + i % 50, result "Success" above the threshold else
// "Failure". Returns false at the first failed insert.
bool seed(VerifyRecord &store, int first, int count);

} // namespace recordtest
