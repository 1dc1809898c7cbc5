// The export controls: workbook and image exports by scope on the browser's export thread, their
// progress, cancel, and what the operator is told at the end.
#include "fixture.h"

#include "xlsx_reader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

namespace browsertest {
namespace {

// Compared with boxTexts, which joins each box's title and text with ": ".
const QString kSuccess = QStringLiteral("Hint: Export Record Successful!");
const QString kCanceled = QStringLiteral("Hint: Export Record has been canceled!");

class ExportControlsTest : public BrowserTest {
protected:
    QProgressBar *progress() const { return child<QProgressBar>("exportProgress"); }
    // During a workbook export the progress bar and the cancel button are shown together, so both
    // must be visible for progress to count as shown.
    bool progressShown() const { return !progress()->isHidden() && !button("cancelButton")->isHidden(); }
    void setScope(int index) { combo("scopeCombo")->setCurrentIndex(index); }

    // Exports end on another thread, so their boxes arrive through events that waitFor lets in;
    // the default wait is 60 seconds.
    bool waitForBox(const QString &text, int ms = 60000)
    {
        return waitFor([&] { return boxTexts().contains(text); }, ms);
    }

    // Records whose pictures take a while to export (noise does not compress), so that an
    // export is still running when the test acts on it.
    void addSlowRecords(int count)
    {
        // 480 by 300 random RGB pixels; the fixed seed of 7 makes every run export the same bytes.
        QImage noise(480, 300, QImage::Format_RGB888);
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y) {
            uchar *line = noise.scanLine(y);
            // An RGB888 scanline holds width times 3 bytes, one for each channel.
            for (int x = 0; x < noise.width() * 3; ++x)
                line[x] = uchar(random.bounded(256));
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Encoded once and reused for all three images of every record.
        noise.save(&buffer, "BMP");
        for (int i = 0; i < count; ++i)
            addRecord(recordtest::verifyTime(i), QStringLiteral("Success"), QStringLiteral("Slow %1").arg(i), 70,
                      bytes, bytes, bytes);
    }

    // Reads every cell of the written workbook back as text, so tests can look for a name without
    // knowing which cell holds it.
    QStringList workbookTexts(const QString &file)
    {
        xlsxtest::Workbook book;
        // Uses EXPECT because the helper returns a value; a failed load leaves an empty list, and
        // the caller's checks then fail.
        EXPECT_TRUE(book.load(file)) << book.error().toStdString();
        QStringList texts;
        for (const QString &ref : book.cells.keys())
            texts << book.text(ref);
        return texts;
    }
};

TEST_F(ExportControlsTest, AWorkbookOfTheSelectedRows)
{
    seed(5);
    ASSERT_NO_FATAL_FAILURE(open());
    // With five seeded records shown newest first, row 1 is Holder 4.
    table()->selectRow(1); // Holder 4
    const QString file = dir.filePath(QStringLiteral("chosen"));
    // The answer has no suffix; the checks below expect the export to add .xlsx.
    dialogs.queueFileAnswer(file);
    click(button("exportButton"));

    ASSERT_EQ(dialogs.fileDialogs().size(), 1);
    EXPECT_EQ(dialogs.fileDialogs().at(0).caption, QStringLiteral("Export Record"));
    EXPECT_EQ(dialogs.fileDialogs().at(0).filter, QStringLiteral("Excel Workbooks (*.xlsx)"));
    // With no earlier export kept, the chooser opens in the documents folder.
    EXPECT_EQ(dialogs.fileDialogs().at(0).directory,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // While the workbook runs, progress is shown and the export and delete buttons are disabled.
    EXPECT_TRUE(progressShown());
    EXPECT_FALSE(button("exportButton")->isEnabled());
    EXPECT_FALSE(button("deleteButton")->isEnabled());

    ASSERT_TRUE(waitForBox(kSuccess)) << boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(progressShown());
    // The bar is set back to 0 once the run ends.
    EXPECT_EQ(progress()->value(), 0);
    EXPECT_TRUE(button("exportButton")->isEnabled());
    EXPECT_TRUE(button("deleteButton")->isEnabled());
    // The kept path is the full workbook path with its added suffix.
    EXPECT_EQ(getExportRecordDir(), file + QStringLiteral(".xlsx"));

    const QStringList texts = workbookTexts(file + QStringLiteral(".xlsx"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Holder 4")));
    // Only the selected row is written, not the rest of the search.
    EXPECT_FALSE(texts.contains(QStringLiteral("Holder 3")));

    // The next export starts where this one was saved.
    dialogs.queueFileAnswer(QString());
    // Nothing is chosen this time; only the folder offered to the chooser is checked.
    click(button("exportButton"));
    EXPECT_EQ(dialogs.fileDialogs().at(1).directory, file + QStringLiteral(".xlsx"));
}

TEST_F(ExportControlsTest, NothingChosenSaysSoAndStartsNothing)
{
    // No row is selected and the scope stays at index 0, so there is nothing to export.
    seed(3);
    ASSERT_NO_FATAL_FAILURE(open());
    const QString file = dir.filePath(QStringLiteral("none.xlsx"));
    dialogs.queueFileAnswer(file);
    click(button("exportButton"));
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Hint: There is no content to export!")});
    EXPECT_FALSE(progressShown());
    EXPECT_TRUE(button("exportButton")->isEnabled());
    EXPECT_TRUE(button("deleteButton")->isEnabled());
    // The chosen path is checked for writing, yet no file may be left there.
    EXPECT_FALSE(QFile::exists(file)) << "the write check leaves nothing behind";

    dialogs.queueFileAnswer(dir.filePath(QStringLiteral("none")));
    click(button("exportImagesButton"));
    // The image export gives the same hint and starts no run either.
    EXPECT_EQ(boxTexts().size(), 2);
    EXPECT_EQ(boxTexts().last(), QStringLiteral("Hint: There is no content to export!"));
    EXPECT_FALSE(browser->isExporting());
}

TEST_F(ExportControlsTest, AFileThatCannotBeWrittenStartsNoExport)
{
    seed(2);
    ASSERT_NO_FATAL_FAILURE(open());
    // A scope other than the selection gives rows to export, so the refusal has to come from the
    // path.
    setScope(2);
    // The parent folders do not exist, so the file cannot be created.
    dialogs.queueFileAnswer(dir.filePath(QStringLiteral("missing/folder/out.xlsx")));
    click(button("exportButton"));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().at(0).title, QStringLiteral("error"));
    EXPECT_EQ(dialogs.messages().at(0).text, QStringLiteral("Check if the file has been opened!"));
    // The error box is parented to the browser.
    EXPECT_EQ(dialogs.messages().at(0).parent, browser.get());
    EXPECT_FALSE(browser->isExporting());
    EXPECT_TRUE(button("exportButton")->isEnabled());
}

// The workbook's path is kept for the next export: one the settings cannot give back (too long
// for them, or with blanks at its ends) is refused before anything runs, as the database folder
// is, rather than written and later read back as missing.
TEST_F(ExportControlsTest, AWorkbookPathTheSettingsCannotKeepIsRefused)
{
    seed(2);
    ASSERT_NO_FATAL_FAILURE(open());
    setScope(2);
    setExportRecordDir(dir.filePath(QStringLiteral("before.xlsx")));
    // Folder names of 200 and 100 characters make a path of more than 300 characters inside the
    // scratch folder.
    const QString longFolder = dir.filePath(QString(200, 'a') + QStringLiteral("/") + QString(100, 'b'));
    ASSERT_TRUE(QDir().mkpath(longFolder));
    // The second path ends in a blank.
    const QString cases[] = {longFolder + QStringLiteral("/out.xlsx"), dir.filePath(QStringLiteral("out.xlsx "))};
    for (const QString &file : cases) {
        SCOPED_TRACE(file.toStdString());
        // Clears what the previous case recorded, so each case counts only its own box.
        dialogs.clear();
        dialogs.queueFileAnswer(file);
        click(button("exportButton"));
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_EQ(dialogs.messages().at(0).parent, browser.get());
        // The message names the refused file.
        EXPECT_TRUE(dialogs.messages().at(0).text.contains(file)) << dialogs.messages().at(0).text.toStdString();
        EXPECT_FALSE(browser->isExporting());
        EXPECT_TRUE(button("exportButton")->isEnabled());
        EXPECT_FALSE(QFile::exists(file));
        // The kept path stays the earlier one, so a refusal writes nothing to the settings.
        EXPECT_EQ(getExportRecordDir(), dir.filePath(QStringLiteral("before.xlsx")));
    }
}

TEST_F(ExportControlsTest, CancelStopsTheWorkbookAndLeavesNoFile)
{
    // Sixty slow records keep the export running long enough for the test to cancel it.
    addSlowRecords(60);
    ASSERT_NO_FATAL_FAILURE(open());
    setScope(2);
    const QString file = dir.filePath(QStringLiteral("big.xlsx"));
    dialogs.queueFileAnswer(file);
    click(button("exportButton"));
    // Waits for the first step of progress, so that the cancel reaches an export that is running.
    ASSERT_TRUE(waitFor([&] { return progress()->value() > 0; }));

    // Answers the confirmation that the cancel button asks for.
    dialogs.queueMessageAnswer(QMessageBox::Yes);
    click(button("cancelButton"));
    // The question comes first; the canceled hint follows once the run stops.
    EXPECT_EQ(boxTexts().value(0), QStringLiteral("Hint: Do you want to cancel export record?"));
    ASSERT_TRUE(waitForBox(kCanceled)) << boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(progressShown());
    EXPECT_TRUE(button("exportButton")->isEnabled());
    // The scratch folder holds no files at all, so neither the workbook nor a partly written file
    // stays.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList()) << "no workbook, no leftover";
}

TEST_F(ExportControlsTest, ClosingDuringAnExportAsksFirst)
{
    addSlowRecords(60);
    ASSERT_NO_FATAL_FAILURE(open());
    setScope(2);
    dialogs.queueFileAnswer(dir.filePath(QStringLiteral("closing.xlsx")));
    click(button("exportButton"));
    ASSERT_TRUE(waitFor([&] { return progress()->value() > 0; }));

    // Refusing the question must keep the window open and the export running.
    dialogs.queueMessageAnswer(QMessageBox::No);
    // close() returns false when the close is refused.
    EXPECT_FALSE(browser->close());
    EXPECT_TRUE(browser->isVisible());
    EXPECT_TRUE(browser->isExporting());

    dialogs.queueMessageAnswer(QMessageBox::Yes);
    EXPECT_TRUE(browser->close());
    EXPECT_FALSE(browser->isVisible());
    // Accepting hides the window and cancels the run, whose hint still arrives.
    ASSERT_TRUE(waitForBox(kCanceled)) << boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("closing.xlsx"))));

    // Shown again, the browser exports as before.
    dialogs.clear();
    // After being shown again, with row 0 selected and the scope back at index 0, a new workbook
    // export must finish.
    browser->show();
    table()->selectRow(0);
    setScope(0);
    dialogs.queueFileAnswer(dir.filePath(QStringLiteral("again.xlsx")));
    click(button("exportButton"));
    ASSERT_TRUE(waitForBox(kSuccess)) << boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("again.xlsx"))));
}

// The program ends with the main window, which takes the browser with it: a running export must
// not hold the end up until its last record.
TEST_F(ExportControlsTest, DestroyingTheBrowserStopsARunningExport)
{
    addSlowRecords(60);
    ASSERT_NO_FATAL_FAILURE(open());
    setScope(2);
    const QString file = dir.filePath(QStringLiteral("ending.xlsx"));
    dialogs.queueFileAnswer(file);
    click(button("exportButton"));
    ASSERT_TRUE(waitFor([&] { return progress()->value() > 0; }));

    // The browser is destroyed partway through the run, and the workbook must not exist
    // afterwards.
    browser.reset();
    EXPECT_FALSE(QFile::exists(file)) << "the export ran to its end";
}

TEST_F(ExportControlsTest, ImageExportsWriteTheirFilesWithoutProgress)
{
    seed(2);
    ASSERT_NO_FATAL_FAILURE(open());
    setScope(1);
    // The folder must exist, because a missing folder makes an image export fail, as a later test
    // shows.
    QDir(dir.path()).mkdir(QStringLiteral("images"));
    const QString base = dir.filePath(QStringLiteral("images/rec"));
    // Two records with two images each give four files, named from the base with two numbers and
    // .PNG added.
    dialogs.queueFileAnswer(base);
    click(button("exportImagesButton"));
    EXPECT_EQ(dialogs.fileDialogs().at(0).caption, QStringLiteral("Export Images"));
    EXPECT_EQ(dialogs.fileDialogs().at(0).filter, QStringLiteral("Images (*.PNG)"));
    // Image exports show no progress and leave the workbook button enabled.
    EXPECT_FALSE(progressShown());
    EXPECT_TRUE(button("exportButton")->isEnabled());
    ASSERT_TRUE(waitForBox(kSuccess)) << boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("images"))).entryList(QDir::Files),
              (QStringList{QStringLiteral("rec_0_1.PNG"), QStringLiteral("rec_0_2.PNG"),
                           QStringLiteral("rec_1_1.PNG"), QStringLiteral("rec_1_2.PNG")}));

    dialogs.clear();
    const QString sheet = dir.filePath(QStringLiteral("images/sheet.jpg"));
    dialogs.queueFileAnswer(sheet);
    click(button("exportImagesSynthesisButton"));
    ASSERT_TRUE(waitForBox(kSuccess)) << boxTexts().join(QLatin1Char('\n')).toStdString();
    // The first sheet's file takes the chosen name with _0_1 put before its .jpg suffix.
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("images/sheet_0_1.jpg"))).size(), QSize(2480, 3507));
}

// An image export that cannot write its files says so, and which file it could not write.
TEST_F(ExportControlsTest, AFailedImageExportSaysWhy)
{
    seed(1);
    ASSERT_NO_FATAL_FAILURE(open());
    setScope(2);
    // The missing folder makes the first file fail to write.
    dialogs.queueFileAnswer(dir.filePath(QStringLiteral("missing/rec.PNG")));
    click(button("exportImagesButton"));
    // The failure comes back from the export thread, so the test waits for the box.
    ASSERT_TRUE(waitFor([&] { return !dialogs.messages().isEmpty(); }));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().at(0).icon, QMessageBox::Critical);
    EXPECT_EQ(boxTexts().at(0), QStringLiteral("Error: Export Failed!Could not write the file %1!")
                                    .arg(dir.filePath(QStringLiteral("missing/rec_0_1.PNG"))));
    EXPECT_FALSE(browser->isExporting());
    EXPECT_TRUE(button("exportButton")->isEnabled());
}

// The box shows the reason the run gave: a verification that stores its record on its own
// thread after the export failed, and so clears the store's last error text, does not blank it.
TEST_F(ExportControlsTest, TheFailureBoxKeepsTheReasonOfItsRun)
{
    seed(1);
    ASSERT_NO_FATAL_FAILURE(open());
    setScope(2);
    // Starts from an empty last error, so the wait below can see the failing run set one.
    store.setLastError(QString());
    dialogs.queueFileAnswer(dir.filePath(QStringLiteral("missing/rec.PNG")));
    click(button("exportImagesButton"));

    // The run fails on the export thread; its end waits in this thread's queue meanwhile.
    QElapsedTimer timer;
    timer.start();
    // Polls with sleeps instead of processing events, so the run's end stays queued while the
    // store is changed under it.
    while (store.lastError().isEmpty() && timer.elapsed() < 30000)
        QThread::msleep(2);
    ASSERT_FALSE(store.lastError().isEmpty());
    // No box can have appeared yet, because no events have been processed.
    ASSERT_TRUE(dialogs.messages().isEmpty());
    bool stored = false;
    // A second thread stores two records as a verification would, which clears the store's last
    // error.
    QThread *verification = QThread::create([&] { stored = recordtest::seed(store, 2, 1); });
    verification->start();
    verification->wait();
    delete verification;
    ASSERT_TRUE(stored);
    // At this point a box that read the store's error would show nothing.
    ASSERT_TRUE(store.lastError().isEmpty());

    ASSERT_TRUE(waitFor([&] { return !dialogs.messages().isEmpty(); }));
    // The box still gives the run's own reason, so the reason travels with the run's result.
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Error: Export Failed!Could not write the file %1!")
                                          .arg(dir.filePath(QStringLiteral("missing/rec_0_1.PNG")))});
}

TEST_F(ExportControlsTest, AnImageExportEndingFirstLeavesTheWorkbookControlsAlone)
{
    // Both exports start back to back over the same eight slow records.
    addSlowRecords(8);
    ASSERT_NO_FATAL_FAILURE(open());
    setScope(2);
    QDir(dir.path()).mkdir(QStringLiteral("images"));
    dialogs.queueFileAnswer(dir.filePath(QStringLiteral("images/rec.PNG")));
    click(button("exportImagesButton"));
    dialogs.queueFileAnswer(dir.filePath(QStringLiteral("after.xlsx")));
    // The workbook export is started while the image export is still running.
    click(button("exportButton"));

    // The image export runs first; when it ends, the workbook export still has to run.
    QList<bool> atFirstEnd;
    // Notes the controls at the first box, the image export's end, while the workbook export is
    // still running.
    dialogs.setMessageHandler([&](const MessageBoxRequest &) {
        if (atFirstEnd.isEmpty())
            atFirstEnd << progressShown() << button("exportButton")->isEnabled() << button("deleteButton")->isEnabled();
        return QMessageBox::Ok;
    });
    ASSERT_TRUE(waitFor([&] { return dialogs.messages().size() == 2; }));
    EXPECT_EQ(boxTexts(), (QStringList{kSuccess, kSuccess}));
    // When the image export ended, progress stayed shown and export and delete stayed disabled,
    // because the workbook run still held them.
    EXPECT_EQ(atFirstEnd, (QList<bool>{true, false, false}));
    EXPECT_FALSE(progressShown());
    EXPECT_TRUE(button("deleteButton")->isEnabled());
    // After both runs end, the controls are released and the workbook exists.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("after.xlsx"))));
}

} // namespace
} // namespace browsertest
