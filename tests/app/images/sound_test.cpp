/*
 * Tests the wave reader and Helper::playSound. le16, le32, chunk, fmtBody and riff assemble wave
 * files in memory, so each case can get one field wrong. parseWav must accept each listed PCM
 * layout. It must refuse each malformed one with an error text and leave its output alone. The
 * playback test writes a good file and a bad file to a temporary folder and plays them from the
 * main thread and a worker. It then reads the captured log to see that only the failures were
 * reported.
 */
#include "Helper.h"
#include "WavFile.h"
#include "log_capture.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

QByteArray le16(quint16 v)
{
    // After qToLittleEndian, the bytes copied below are in the file's byte order on any host.
    v = qToLittleEndian(v);
    return QByteArray(reinterpret_cast<const char *>(&v), 2);
}

QByteArray le32(quint32 v)
{
    v = qToLittleEndian(v);
    return QByteArray(reinterpret_cast<const char *>(&v), 4);
}

QByteArray chunk(const QByteArray &id, const QByteArray &body, quint32 declared = 0xFFFFFFFF)
{
    // 0xFFFFFFFF is the sentinel for using the body's real length. Any other value is written as
    // given, so a chunk can claim a size it does not hold. For the same reason, a declared
    // 0xFFFFFFFF has to be written by hand.
    QByteArray c = id + le32(declared == 0xFFFFFFFF ? quint32(body.size()) : declared) + body;
    // Chunks start on even offsets, so an odd body gets one uncounted pad byte: chunk("LIST",
    // "abc") is 4 + 4 + 3 + 1 = 12 bytes.
    if (body.size() % 2)
        c.append('\0');
    return c;
}

QByteArray fmtBody(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    // Block align is bytes per frame: 2 channels of 16 bits give 4. The byte rate written next is
    // the rate times this.
    const quint16 align = quint16(channels * bits / 8);
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

QByteArray riff(const QByteArray &chunks)
{
    // The RIFF size counts the WAVE tag and every chunk, but not the tag and size that precede it.
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

TEST(WavFile, ReadsPcmLayouts)
{
    const QByteArray samples(800, '\x10');
    // The extensible form: the common part, then a size, valid bits, channel mask and a
    // sub-format whose first two bytes name PCM.
    const QByteArray extensible =
        fmtBody(0xFFFE, 2, 44100, 16) + le16(22) + le16(16) + le32(3) + le16(1) + QByteArray(14, '\x01');
    struct Case {
        const char *label;
        QByteArray file;
        int channels;
        int rate;
        int bits;
        int sampleBytes;
    };
    // In the cut case, 10 data bytes with 4-byte frames keep 2 whole frames, so 8 bytes. In the
    // unset case, the full 800 bytes after the size are still read.
    const std::vector<Case> cases = {
        {"16-bit mono", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", samples)), 1, 8000, 16, 800},
        {"8-bit stereo after an odd chunk", riff(chunk("LIST", "abc") + chunk("fmt ", fmtBody(1, 2, 22050, 8))
                                                 + chunk("data", samples)),
         2, 22050, 8, 800},
        {"extensible PCM", riff(chunk("fmt ", extensible) + chunk("data", samples)), 2, 44100, 16, 800},
        {"data size left unset", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + "data" + le32(0xFFFFFFFFu) + samples),
         1, 8000, 16, 800},
        {"a cut final frame", riff(chunk("fmt ", fmtBody(1, 2, 8000, 16)) + chunk("data", QByteArray(10, 'x'))), 2,
         8000, 16, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        WavSound sound;
        QString error;
        ASSERT_TRUE(parseWav(c.file, sound, error)) << error.toStdString();
        EXPECT_EQ(sound.format.channelCount(), c.channels);
        EXPECT_EQ(sound.format.sampleRate(), c.rate);
        EXPECT_EQ(sound.format.sampleSize(), c.bits);
        // 8-bit wave samples are unsigned and wider ones signed, so the type must follow the
        // sample size.
        EXPECT_EQ(sound.format.sampleType(), c.bits == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
        EXPECT_EQ(sound.samples.size(), c.sampleBytes);
    }
}

TEST(WavFile, RefusesWhatIsNotAPcmWave)
{
    // Every case reuses one valid data chunk, so each one fails only for its own reason.
    const QByteArray data = chunk("data", QByteArray(64, '\0'));
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"not RIFF", QByteArray("ID3\x04") + QByteArray(60, '\0')},
        {"RIFF but not WAVE", "RIFF" + le32(4) + "AVI "},
        {"format chunk too short", riff(chunk("fmt ", QByteArray(10, '\0')) + data)},
        {"format chunk longer than the file", riff("fmt " + le32(1000) + fmtBody(1, 1, 8000, 16))},
        {"compressed samples", riff(chunk("fmt ", fmtBody(2, 1, 8000, 4)) + data)},
        {"float samples", riff(chunk("fmt ", fmtBody(3, 1, 8000, 32)) + data)},
        {"12-bit samples", riff(chunk("fmt ", fmtBody(1, 1, 8000, 12)) + data)},
        {"no channels", riff(chunk("fmt ", fmtBody(1, 0, 8000, 16)) + data)},
        {"no sample rate", riff(chunk("fmt ", fmtBody(1, 1, 0, 16)) + data)},
        {"data before the format", riff(data + chunk("fmt ", fmtBody(1, 1, 8000, 16)))},
        {"no data", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)))},
        {"no format", riff(data)},
    };
    for (const auto &[label, file] : cases) {
        WavSound sound;
        // A value set beforehand shows whether a refused file leaves the output untouched.
        sound.samples = "kept";
        QString error;
        EXPECT_FALSE(parseWav(file, sound, error)) << label;
        EXPECT_FALSE(error.isEmpty()) << label;
        EXPECT_EQ(sound.samples, "kept") << label;
    }
}

TEST(Sound, PlaysFromAnyThreadAndGoesOnWithoutAudio)
{
    // The capture must exist before the first playSound, so that every line of this test lands in
    // its file.
    LogCapture log;
    QTemporaryDir dir;
    const QString good = dir.path() + "/ok.wav";
    const QString bad = dir.path() + "/bad.wav";
    {
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", QByteArray(1600, '\0'))));
        QFile other(bad);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("not a sound");
    }
    const QByteArray goodPath = good.toUtf8();
    const QByteArray badPath = bad.toUtf8();

    Helper::playSound(goodPath.constData());
    // The worker tries a good file, a missing path, a non-wave file and null. join makes all four
    // requests precede the final main-thread play.
    std::thread worker([&] {
        Helper::playSound(goodPath.constData());
        Helper::playSound("/no/such/sound.wav");
        Helper::playSound(badPath.constData());
        Helper::playSound(nullptr);
    });
    worker.join();
    Helper::playSound(goodPath.constData()); // stops the one playing, if any
    // The worker's requests arrive through the application's event queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.text().find("bad.wav") != std::string::npos; }, 5000));
    const std::string text = log.text();
    EXPECT_NE(text.find("(Helper::playSound)  cannot read sound file: /no/such/sound.wav"), std::string::npos);
    EXPECT_NE(text.find("(Helper::playSound)  not a wave file: " + badPath.toStdString()), std::string::npos);
    // Successful plays log nothing, so the good file's name never appears.
    EXPECT_EQ(text.find("ok.wav"), std::string::npos);
}

} // namespace
