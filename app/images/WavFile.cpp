/*
 * Walks the chunks of a RIFF wave file after its 12-byte header. It takes the sample layout from
 * the "fmt " chunk and returns at the first "data" chunk that follows it. Every other chunk is
 * skipped.
 */
#include "WavFile.h"

#include <QtEndian>
#include <cstdint>

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint16_t le16(const char *at)
{
    return qFromLittleEndian<uint16_t>(reinterpret_cast<const uchar *>(at));
}

uint32_t le32(const char *at)
{
    return qFromLittleEndian<uint32_t>(reinterpret_cast<const uchar *>(at));
}

} // namespace

bool parseWav(const QByteArray &bytes, WavSound &out, QString &error)
{
    const char *data = bytes.constData();
    const int64_t size = bytes.size();
    if (size < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        error = QStringLiteral("not a wave file");
        return false;
    }

    bool haveFormat = false;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bits = 0;
    // The loop runs only while a full 8-byte chunk header (id and length) fits in the bytes.
    for (int64_t at = 12; at + 8 <= size;) {
        const QByteArray id(data + at, 4);
        // The 32-bit length is read unsigned and widened, so it is never negative here.
        const int64_t length = le32(data + at + 4);
        const int64_t body = at + 8;
        const int64_t available = size - body;
        if (id == "fmt ") {
            // A format chunk that runs past the end of the file is rejected, not cut short.
            if (length < 16 || length > available) {
                error = QStringLiteral("format chunk is too short");
                return false;
            }
            uint16_t tag = le16(data + body);
            // The extensible form names its real format in the first two bytes of its sub-format.
            if (tag == kFormatExtensible && length >= 26)
                tag = le16(data + body + 24);
            if (tag != kFormatPcm) {
                error = QStringLiteral("samples are not uncompressed PCM");
                return false;
            }
            channels = le16(data + body + 2);
            sampleRate = le32(data + body + 4);
            // Bits per sample is at offset 14; the byte rate and block align at offsets 8 and 12
            // are not read.
            bits = le16(data + body + 14);
            if (channels < 1 || channels > 8 || sampleRate < 1 || sampleRate > 384000
                || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
                error = QStringLiteral("unsupported sample layout");
                return false;
            }
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) {
                error = QStringLiteral("data before the format");
                return false;
            }
            // Bytes per frame: 2 channels of 16 bits give 4.
            const int frame = channels * bits / 8;
            int64_t usable = length < available ? length : available;
            // A partial last frame is dropped: 1001 usable bytes with 4-byte frames leave 1000.
            usable -= usable % frame;
            QAudioFormat format;
            format.setCodec(QStringLiteral("audio/pcm"));
            format.setByteOrder(QAudioFormat::LittleEndian);
            format.setChannelCount(channels);
            format.setSampleRate(int(sampleRate));
            format.setSampleSize(bits);
            // 8-bit PCM is unsigned, while wider samples are signed.
            format.setSampleType(bits == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
            out.format = format;
            out.samples = bytes.mid(int(body), int(usable));
            return true;
        }
        // A chunk of length 5 is followed by one pad byte, so the next chunk header starts at body
        // + 6.
        at = body + length + (length & 1); // chunks are padded to an even length
    }
    error = haveFormat ? QStringLiteral("no data chunk") : QStringLiteral("no format chunk");
    return false;
}
