// The one place where a zv image becomes a Qt image, a pixmap or the BMP bytes the record
// database stores, and where the result sounds are played.
#pragma once

#include "zv.h"

#include <QByteArray>
#include <QImage>
#include <QPixmap>

namespace Helper {

// Converts a one-channel (grey) or three-channel (blue, green, red) image. False, with one log
// line, for a bad handle, another channel count, an impossible size or a failed decode; `out`
// is then left as it was. The zv image stays the caller's.
bool zvImg2QImg(ZvImage image, QImage &out);

// As zvImg2QImg, into a pixmap (needs the GUI application). False for a null image (without a
// log line) and for a failed conversion, which leaves `out` as it was.
bool zvImg2QPixmap(ZvImage image, QPixmap &out);

// The converted image written as BMP into `out`; false, leaving `out` as it was, when the
// conversion or the encoding fails.
bool zvImg2ByteArray(ZvImage image, QByteArray &out);

// Starts playing a sound file (UTF-8 path) and returns at once; a new sound stops the one
// playing. May be called from any thread: the sound is played on the application's thread.
// Without an application or an audio device nothing is played.
void playSound(const char *path);

} // namespace Helper
