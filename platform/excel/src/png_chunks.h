#ifndef ORVIDA_EXCEL_PNG_CHUNKS_H
#define ORVIDA_EXCEL_PNG_CHUNKS_H

#include <QByteArray>

namespace excel {

// The PNG without any chunk of the given four-letter type; empty when `png` is not a well-formed
// PNG stream.
QByteArray withoutPngChunk(const QByteArray &png, const char type[4]);

} // namespace excel

#endif
