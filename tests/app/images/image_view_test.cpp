/*
 * Tests ImageView, a label that shows a picture scaled to fit its size with the aspect ratio kept.
 * The tests cover the empty start state, rescaling on resize, clearing with an empty picture, and
 * calling setPixmap by name. noisePicture makes random pixels, so a shown copy equal to the
 * original proves the label rescaled from the picture it keeps. shown reads what the label
 * currently displays.
 */
#include "ImageView.h"

#include <QApplication>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Fine detail that a picture scaled down and up again cannot keep.
QPixmap noisePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed 7 makes the noise the same on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000u);
    return QPixmap::fromImage(image);
}

QImage shown(const ImageView &view)
{
    // A null pixmap converts to a null image, which these tests read as nothing shown.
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
    // A 200-wide view halves the 2:1 picture to 200 x 100. processEvents lets the resize reach the
    // view before the check.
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
    // invokeMethod by name succeeds only for a registered slot or invokable.
    ASSERT_TRUE(QMetaObject::invokeMethod(&view, "setPixmap", Q_ARG(QPixmap, noisePicture(20, 20))));
    EXPECT_FALSE(shown(view).isNull());
}

} // namespace
