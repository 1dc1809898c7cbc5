// Reading of the PCM wave files the result sounds are kept in.
#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

struct WavSound {
    QAudioFormat format;
    QByteArray samples;
};

// Parses a RIFF wave file of uncompressed PCM samples (8, 16, 24 or 32 bits, 1 to 8 channels).
// False, with the reason in `error`, for anything else; `out` is then left as it was. A data
// chunk that claims more bytes than the file holds is cut to what is there, as streamed files
// often leave its size unset.
bool parseWav(const QByteArray &bytes, WavSound &out, QString &error);
