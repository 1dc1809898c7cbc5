#include "Helper.h"
#include "ImageView.h"

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Fine detail that a picture scaled down and up again cannot keep.
QPixmap noisePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000u);
    return QPixmap::fromImage(image);
}

QImage shown(const ImageView &view)
{
    return view.pixmap(Qt::ReturnByValue).toImage();
}

TEST(ImageViewTest, StartsEmptyCentredWithItsMinimumSize)
{
    ImageView view(nullptr);
    EXPECT_EQ(view.minimumSize(), QSize(133, 165));
    EXPECT_EQ(view.alignment(), Qt::AlignCenter);
    EXPECT_TRUE(shown(view).isNull());
}

TEST(ImageViewTest, ScalesWithTheAspectRatioAndRescalesFromTheKeptPicture)
{
    ImageView view(nullptr);
    view.resize(400, 400);
    view.show();
    const QPixmap original = noisePicture(400, 200);
    view.setPixmap(original);
    EXPECT_EQ(shown(view).size(), QSize(400, 200));

    view.resize(200, 300);
    QApplication::processEvents();
    EXPECT_EQ(shown(view).size(), QSize(200, 100));

    view.resize(400, 400);
    QApplication::processEvents();
    const QImage again = shown(view);
    ASSERT_EQ(again.size(), QSize(400, 200));
    // Scaled from the original, not from the 200 x 100 copy shown a moment ago.
    EXPECT_EQ(again, original.toImage().convertToFormat(again.format()));
}

TEST(ImageViewTest, AnEmptyPictureClearsTheLabelAndStaysClearOnResize)
{
    ImageView view(nullptr);
    view.resize(200, 200);
    view.show();
    view.setPixmap(noisePicture(50, 50));
    ASSERT_FALSE(shown(view).isNull());
    view.setPixmap(QPixmap());
    EXPECT_TRUE(shown(view).isNull());
    view.resize(300, 300);
    QApplication::processEvents();
    EXPECT_TRUE(shown(view).isNull());
}

TEST(ImageViewTest, SetPixmapIsASlot)
{
    ImageView view(nullptr);
    view.resize(200, 200);
    ASSERT_TRUE(QMetaObject::invokeMethod(&view, "setPixmap", Q_ARG(QPixmap, noisePicture(20, 20))));
    EXPECT_FALSE(shown(view).isNull());
}

// A short silent 16-bit mono WAV file.
QString writeWav(const QString &path)
{
    const quint32 samples = 800;
    QByteArray wav("RIFF");
    auto put32 = [&wav](quint32 v) { v = qToLittleEndian(v); wav.append(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&wav](quint16 v) { v = qToLittleEndian(v); wav.append(reinterpret_cast<const char *>(&v), 2); };
    put32(36 + samples * 2);
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(16000);
    put16(2);
    put16(16);
    wav.append("data");
    put32(samples * 2);
    wav.append(QByteArray(int(samples * 2), '\0'));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(wav);
    return path;
}

TEST(Sound, PlaysFromAnyThreadAndGoesOnWithoutAudio)
{
    QTemporaryDir dir;
    const QByteArray wav = writeWav(dir.path() + "/ok.wav").toUtf8();
    Helper::playSound(wav.constData());
    std::thread worker([&wav] {
        Helper::playSound(wav.constData());
        Helper::playSound("/no/such/sound.wav");
        Helper::playSound(nullptr);
    });
    worker.join();
    Helper::playSound(wav.constData());
    QTest::qWait(100); // deliver the queued requests; nothing to hear, nothing may hang or crash

    // One effect for the one file that exists, living on the application's thread.
    const QList<QSoundEffect *> effects = qApp->findChildren<QSoundEffect *>();
    ASSERT_EQ(effects.size(), 1);
    EXPECT_EQ(effects[0]->thread(), qApp->thread());
    EXPECT_EQ(effects[0]->source(), QUrl::fromLocalFile(QString::fromUtf8(wav)));
}

} // namespace
