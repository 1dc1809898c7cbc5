/*
 * Copies a PNG stream chunk by chunk, dropping each chunk whose four-byte type matches, after
 * checking the eight-byte signature. A chunk header or declared length that runs past the end
 * makes the whole result empty.
 */
#include "png_chunks.h"

#include <cstring>

namespace excel {

QByteArray withoutPngChunk(const QByteArray &png, const char type[4])
{
    static const char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    if (png.size() < 8 || std::memcmp(png.constData(), signature, 8) != 0)
        return QByteArray();
    QByteArray out;
    out.reserve(png.size());
    out.append(png.constData(), 8);
    qsizetype at = 8;
    while (at < png.size()) {
        if (png.size() - at < 12)
            return QByteArray();
        const auto *p = reinterpret_cast<const unsigned char *>(png.constData() + at);
        // Chunk length is stored big-endian in the first four bytes.
        const quint64 length = quint64(p[0]) << 24 | quint64(p[1]) << 16 | quint64(p[2]) << 8 | p[3];
        // length, type, data, checksum
        const quint64 total = 12 + length;
        // Total is computed in 64 bits so a length near 2^32 cannot wrap; length 13 gives a
        // 25-byte chunk.
        if (total > quint64(png.size() - at))
            return QByteArray();
        if (std::memcmp(p + 4, type, 4) != 0)
            out.append(png.constData() + at, qsizetype(total));
        at += qsizetype(total);
    }
    return out;
}

} // namespace excel
