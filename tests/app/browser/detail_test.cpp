// The detail panel: the clicked record's lines and images, and the image files it keeps for the
// sheets.
#include "fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <sys/stat.h>

namespace browsertest {
namespace {

// Adds helpers that read back the image files the detail panel writes into the browser's temporary
// image folder.
class DetailTest : public BrowserTest {
protected:
    // Joins a bare file name to the browser's temporary image folder, so the browser must already
    // be open when it is called.
    QString imageFile(const char *name) const { return browser->temporaryImageFolder() + QLatin1Char('/') + name; }
    static QRgb centre(const QString &file)
    {
        const QImage image(file);
        // Samples the middle pixel so that a flat test colour can be checked without comparing
        // whole files; a missing or undecodable file gives 0, which has no alpha and so differs
        // from any opaque colour such as qRgb(255, 0, 0), and the check fails instead of crashing.
        return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
    }
};

TEST_F(DetailTest, AClickedRowShowsItsLinesAndImages)
{
    // addRecord's default images are a red card, a blue face and a green third picture, which the
    // centre checks at the end look for.
    addRecord(QStringLiteral("2024-03-10 08:30:00"), QStringLiteral("Success"), QStringLiteral("Mei Lin"), 87);
    ASSERT_NO_FATAL_FAILURE(open());
    clickRow(0);

    // The verdict line shows the passed text because the score of 87 is at or above the threshold
    // of 60 that SetUp sets.
    const QStringList expected = {
        QStringLiteral("Name:Mei Lin"),
        QStringLiteral("Gender:F"),
        QStringLiteral("Birth Date:1990.03.08"),
        QStringLiteral("ID Card Number:110101199003070001"),
        QStringLiteral("Address:1 Demo Road"),
        QStringLiteral("SignOffice:Demo City Office"),
        QStringLiteral("Expiry Date:2015.03.01-"),
        QStringLiteral("Verify Date Time:2024-03-10 08:30:00"),
        QStringLiteral("Similarity:87"),
        QStringLiteral("Verify Results:") + QString::fromUtf8("通过"),
    };
    // The labels are named detailLine1 to detailLine10, so line n is compared with entry n - 1;
    // streaming the number names the failing line.
    for (int line = 1; line <= 10; ++line)
        EXPECT_EQ(detailLine(line), expected.at(line - 1)) << line;

    EXPECT_EQ(centre(imageFile("cardPixmap.bmp")), qRgb(255, 0, 0));
    EXPECT_EQ(centre(imageFile("facePixmap.bmp")), qRgb(0, 0, 255));
    EXPECT_EQ(centre(imageFile("screenshotPixmap.bmp")), qRgb(0, 255, 0));
    // Checks that the label shows a picture as well as that the file was written.
    EXPECT_FALSE(child<QLabel>("cardImageView")->pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(DetailTest, AnotherRowReplacesEveryImage)
{
    addRecord(QStringLiteral("2024-03-10 08:30:00"), QStringLiteral("Success"), QStringLiteral("First"));
    addRecord(QStringLiteral("2024-03-10 08:31:00"), QStringLiteral("Success"), QStringLiteral("Second"), 70,
              recordtest::bmp(64, 40, Qt::yellow), recordtest::bmp(24, 32, Qt::cyan),
              recordtest::bmp(64, 40, Qt::magenta));
    ASSERT_NO_FATAL_FAILURE(open());
    // Rows are shown newest first by default, so row 1 is the earlier record.
    clickRow(1); // oldest last: "First"
    ASSERT_EQ(detailLine(1), QStringLiteral("Name:First"));
    clickRow(0);
    EXPECT_EQ(detailLine(1), QStringLiteral("Name:Second"));
    // The second record's yellow, cyan and magenta images must overwrite all three files, not only
    // some of them.
    EXPECT_EQ(centre(imageFile("cardPixmap.bmp")), qRgb(255, 255, 0));
    EXPECT_EQ(centre(imageFile("facePixmap.bmp")), qRgb(0, 255, 255));
    EXPECT_EQ(centre(imageFile("screenshotPixmap.bmp")), qRgb(255, 0, 255));
}

TEST_F(DetailTest, AnImageThatDoesNotDecodeLeavesNoEarlierImageBehind)
{
    addRecord(QStringLiteral("2024-03-10 08:30:00"), QStringLiteral("Success"), QStringLiteral("Good"));
    // The card bytes begin like a bitmap but do not decode, and the face is empty; only the third
    // image is valid.
    addRecord(QStringLiteral("2024-03-10 08:31:00"), QStringLiteral("Success"), QStringLiteral("Broken"), 70,
              QByteArray("BM not a bitmap"), QByteArray(), recordtest::bmp(64, 40, Qt::magenta));
    ASSERT_NO_FATAL_FAILURE(open());
    clickRow(1);
    // Confirms that the good record left a card file, so its absence later shows that the broken
    // record removed it.
    ASSERT_TRUE(QFile::exists(imageFile("cardPixmap.bmp")));

    clickRow(0);
    EXPECT_EQ(detailLine(1), QStringLiteral("Name:Broken"));
    EXPECT_FALSE(QFile::exists(imageFile("cardPixmap.bmp")));
    EXPECT_FALSE(QFile::exists(imageFile("facePixmap.bmp")));
    EXPECT_EQ(centre(imageFile("screenshotPixmap.bmp")), qRgb(255, 0, 255));
    // The card label is cleared too, so no earlier picture stays on screen.
    EXPECT_TRUE(child<QLabel>("cardImageView")->pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(DetailTest, TheVerdictFollowsTheThresholdSetNow)
{
    // The record is stored as Failure with a score of 60, so the verdict shown can only come from
    // comparing the score with the current threshold, not from the stored result.
    addRecord(QStringLiteral("2024-03-10 08:30:00"), QStringLiteral("Failure"), QStringLiteral("Edge"), 60);
    ASSERT_NO_FATAL_FAILURE(open());
    const QString passed = QStringLiteral("Verify Results:") + QString::fromUtf8("通过");
    const QString failed = QStringLiteral("Verify Results:") + QString::fromUtf8("不通过");
    const struct {
        int threshold;
        QString line;
    } cases[] = {{60, passed}, {61, failed}, {59, passed}};
    for (const auto &c : cases) {
        // Set after the browser opened; the row is clicked again each time so that the panel is
        // rebuilt under the new threshold.
        setVerifyThreshold(c.threshold);
        clickRow(0);
        EXPECT_EQ(detailLine(10), c.line) << c.threshold;
    }
}

TEST_F(DetailTest, TheImageFolderIsPrivateAndGoesWithTheBrowser)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const QString folder = browser->temporaryImageFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // Masks the permission bits: 0700 leaves read, write and enter to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    browser->hide();
    // Destroying the browser must remove the folder along with its image files.
    browser.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

} // namespace
} // namespace browsertest
