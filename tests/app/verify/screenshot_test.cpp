// Screenshot files: named by the card number inside the screenshot folder, whatever the number
// holds, written whole or not at all.
#include "Screenshot.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh temporary folder, and XDG_CONFIG_HOME is pointed inside it so that any
// configuration read or written under that variable stays out of the user's own settings.
class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ::setenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8().constData(), 1);
        // A 40 x 30 picture of one colour, so a test can check the saved size and the green
        // channel anywhere inside it.
        m_picture = QPixmap(40, 30);
        m_picture.fill(QColor(20, 200, 40));
    }

    QTemporaryDir m_dir;
    QPixmap m_picture;
};

TEST(ScreenshotFilePath, SeparatorsAreTakenOutOfTheName)
{
    struct Case {
        const char *name;
        const char *file;
    };
    // Slashes and backslashes are removed and dots are kept: "../../etc/passwd" becomes
    // "....etcpasswd", which still lands in /shots. An empty number still gives "/shots/.jpg".
    const Case cases[] = {
        {"110101199003070028", "/shots/110101199003070028.jpg"},
        {"11010119900307002X", "/shots/11010119900307002X.jpg"},
        {"../../etc/passwd", "/shots/....etcpasswd.jpg"},
        {"..\\..\\x", "/shots/....x.jpg"},
        {"/abs/path", "/shots/abspath.jpg"},
        {"", "/shots/.jpg"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(screenshotFilePath("/shots", QString::fromUtf8(c.name)), QString::fromUtf8(c.file)) << c.name;
}

TEST_F(ScreenshotTest, SavesAJpegAndMakesTheFolder)
{
    const QString folder = m_dir.filePath("Screenshot");
    setScreenshotPath(folder);
    // The folder does not exist yet, so the save has to create it. The slash in "1101/01" is
    // dropped, which gives 110101.jpg.
    ASSERT_TRUE(saveScreenshot(m_picture, "1101/01"));

    const QString file = folder + "/110101.jpg";
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.read(3).startsWith("\xFF\xD8\xFF")); // JPEG, whatever the suffix said
    written.close();
    const QImage image(file);
    EXPECT_EQ(image.size(), QSize(40, 30));
    // The tolerance of 12 allows for JPEG's lossy encoding of the green value 200.
    EXPECT_NEAR(image.pixelColor(20, 15).green(), 200, 12);
    // Exactly one file is in the folder, so no partial or side file is left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"110101.jpg"});
}

TEST_F(ScreenshotTest, SecondSuccessReplacesTheFile)
{
    const QString folder = m_dir.filePath("Screenshot");
    setScreenshotPath(folder);
    ASSERT_TRUE(saveScreenshot(m_picture, "42"));
    QPixmap red(10, 10);
    red.fill(Qt::red);
    ASSERT_TRUE(saveScreenshot(red, "42"));
    // A 10 x 10 result shows that the second picture replaced the first one instead of being
    // refused or added beside it.
    EXPECT_EQ(QImage(folder + "/42.jpg").size(), QSize(10, 10));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"42.jpg"});
}

TEST_F(ScreenshotTest, NothingWrittenWhereItCannotBe)
{
    // Only one folder level is made, an empty setting is no folder, an empty picture no file.
    setScreenshotPath(m_dir.filePath("a/b/c"));
    EXPECT_FALSE(saveScreenshot(m_picture, "1"));
    // Neither "a" nor "b" exists, and the failed save must not leave any part of that chain
    // behind.
    EXPECT_FALSE(QDir(m_dir.filePath("a")).exists());

    setScreenshotPath("");
    EXPECT_FALSE(saveScreenshot(m_picture, "1"));

    setScreenshotPath(m_dir.filePath("shots"));
    // A null QPixmap counts as an empty picture.
    EXPECT_FALSE(saveScreenshot(QPixmap(), "1"));
    EXPECT_TRUE(QDir(m_dir.filePath("shots")).entryList(QDir::Files).isEmpty());
}

} // namespace
