// The browser's filters and search over a store of records placed around a fixed today
// (2024-03-10).
#include "fixture.h"

#include "RecordSearch.h"

#include <QMessageBox>
#include <QSqlQuery>
#include <QSqlRecord>

namespace browsertest {
namespace {

// The eight records sit on the edges of each date preset, carry a quote, a percent sign and an
// underscore in their names, and include one record years older than the rest.
class SearchTest : public BrowserTest {
protected:
    void SetUp() override
    {
        // Runs the base setup first so the store is open and the threshold set before any record
        // is added.
        BrowserTest::SetUp();
        // Ids 1..8, in insertion order.
        addRecord(QStringLiteral("2023-12-09 23:59:59"), QStringLiteral("Success"), QStringLiteral("Ann Lee"));
        // Id 2 is the first second of the three-month window and carries a quote in its name.
        addRecord(QStringLiteral("2023-12-10 00:00:00"), QStringLiteral("Failure"), QStringLiteral("O'Brien"));
        // Id 3 is the last second before the one-week window.
        addRecord(QStringLiteral("2024-03-02 23:59:59"), QStringLiteral("Success"), QStringLiteral("100% Real"));
        // Id 4 opens the one-week window, and its underscore is a literal character the wildcard
        // cases can match.
        addRecord(QStringLiteral("2024-03-03 00:00:00"), QStringLiteral("Failure"), QStringLiteral("Ann_B"));
        addRecord(QStringLiteral("2024-03-10 00:00:00"), QStringLiteral("Success"), QStringLiteral("Bo Wang"));
        // Id 6 is the last second of today.
        addRecord(QStringLiteral("2024-03-10 23:59:59"), QStringLiteral("Failure"), QStringLiteral("Cy Zhou"));
        // Id 7 falls after today and is outside both windows.
        addRecord(QStringLiteral("2024-03-11 00:00:00"), QStringLiteral("Success"), QStringLiteral("Di Ma"));
        // Id 8 is years old but stored last, so newest first, which follows the Ids, differs from
        // time order.
        addRecord(QStringLiteral("2014-06-01 12:00:00"), QStringLiteral("Success"), QStringLiteral("Ed Old"));
        ASSERT_NO_FATAL_FAILURE(open());
    }

    // Sets the text and then clicks, since the text is searched only through the button.
    void search(const QString &text)
    {
        child<QLineEdit>("searchEdit")->setText(text);
        click(button("searchButton"));
    }
};

// One row of the table: the controls to set and the Ids expected, in order.
struct SearchCase {
    const char *what;
    int result;        // index of the result combo: 0 any, 1 Success, 2 Failure
    int date;          // index of the date combo: 0 any, 1 one week, 2 three months
    const char *text;
    bool newestFirst;
    QList<int> ids;
};

TEST_F(SearchTest, FiltersAndOrderAsATable)
{
    // "1%l" matches only "100% Real" because % spans any run of characters; "Ann_" matches the
    // space in "Ann Lee" and the underscore in "Ann_B"; the quoted injection finds nothing, so the
    // text is bound as a value.
    const SearchCase cases[] = {
        {"everything, newest first", 0, 0, "", true, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"everything, stored order", 0, 0, "", false, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"successes", 1, 0, "", true, {8, 7, 5, 3, 1}},
        {"failures", 2, 0, "", false, {2, 4, 6}},
        {"one week: 03-03 00:00:00 to 03-10 23:59:59", 0, 1, "", false, {4, 5, 6}},
        {"three months: 12-10 00:00:00 to 03-10 23:59:59", 0, 2, "", false, {2, 3, 4, 5, 6}},
        {"one week, failures", 2, 1, "", true, {6, 4}},
        {"a quote is plain text", 0, 0, "O'Brien", true, {2}},
        {"percent is a wildcard", 0, 0, "1%l", true, {3}},
        {"underscore is a wildcard", 0, 0, "Ann_", true, {4, 1}},
        {"text that tries to leave its value", 0, 0, "x' OR '1'='1", true, {}},
        {"text and dates together", 1, 2, "Bo", true, {5}},
        {"text in the time column", 0, 0, "2024-03-10", false, {5, 6}},
        {"text in the result column", 0, 0, "Failure", false, {2, 4, 6}},
    };
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Each control runs its own search; the last one set decides what is shown.
        if (child<QCheckBox>("reversedOrderCheck")->isChecked() != c.newestFirst)
            click(child<QCheckBox>("reversedOrderCheck"));
        combo("verifyResultCombo")->setCurrentIndex(c.result);
        combo("verifyDateCombo")->setCurrentIndex(c.date);
        search(QString::fromUtf8(c.text));
        // shownIds fetches every row before reading, so long results are compared whole.
        EXPECT_EQ(shownIds(), c.ids);
    }
}

TEST_F(SearchTest, DatePresetsSetTheEditsFromToday)
{
    auto *start = child<QDateEdit>("startDateEdit");
    auto *end = child<QDateEdit>("endDateEdit");
    // The earliest start the edit allows is 2015-01-01, and the edit is disabled under Unlimited.
    EXPECT_EQ(start->date(), QDate(2015, 1, 1)); // "Unlimited" asks for 2014-01-01; the range lifts it
    EXPECT_EQ(end->date(), today);
    EXPECT_FALSE(start->isEnabled());

    combo("verifyDateCombo")->setCurrentIndex(1);
    // One week back from 2024-03-10 is 2024-03-03.
    EXPECT_EQ(start->date(), QDate(2024, 3, 3));
    EXPECT_EQ(end->date(), today);
    combo("verifyDateCombo")->setCurrentIndex(2);
    // Three months back from 2024-03-10 is 2023-12-10.
    EXPECT_EQ(start->date(), QDate(2023, 12, 10));
    // Under a preset the end date cannot be edited.
    EXPECT_FALSE(end->isEnabled());
    combo("verifyDateCombo")->setCurrentIndex(3);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(end->isEnabled());
    // Custom enables both edits and keeps the dates the last preset set.
    EXPECT_EQ(start->date(), QDate(2023, 12, 10));
}

TEST_F(SearchTest, CustomSearchesOnlyWhenADateChanges)
{
    combo("verifyDateCombo")->setCurrentIndex(1);
    EXPECT_EQ(shownIds(), (QList<int>{6, 5, 4}));
    // Id 9, dated 2024-02-01, is stored but lies outside the one-week window.
    addRecord(QStringLiteral("2024-02-01 08:00:00"), QStringLiteral("Success"), QStringLiteral("New One"));

    combo("verifyDateCombo")->setCurrentIndex(3);
    EXPECT_EQ(shownIds(), (QList<int>{6, 5, 4})) << "choosing Custom runs no search";

    child<QDateEdit>("startDateEdit")->setDate(QDate(2024, 2, 1));
    // A start of 2024-02-01 takes in Id 9 and Id 3, newest first.
    EXPECT_EQ(shownIds(), (QList<int>{9, 6, 5, 4, 3}));
}

TEST_F(SearchTest, RecordsStoredMeanwhileShowAtTheNextSearch)
{
    const QList<int> before = shownIds();
    addRecord(QStringLiteral("2024-03-10 10:00:00"), QStringLiteral("Success"), QStringLiteral("Late"));
    // The table does not follow the store on its own.
    EXPECT_EQ(shownIds(), before);
    click(button("searchButton"));
    // Id 9 is the newest record.
    EXPECT_EQ(shownIds().value(0), 9);

    addRecord(QStringLiteral("2024-03-10 11:00:00"), QStringLiteral("Success"), QStringLiteral("Later"));
    browser->hide();
    browser->show();
    EXPECT_EQ(shownIds().value(0), 10) << "showing the window searches again";
}

TEST_F(SearchTest, TheDateEditsFollowTheDayPastMidnight)
{
    combo("verifyDateCombo")->setCurrentIndex(1);
    browser->hide();

    // The injected today changes while the window is hidden.
    today = QDate(2024, 3, 11); // the station ran past midnight
    browser->show();
    EXPECT_EQ(child<QDateEdit>("endDateEdit")->date(), today);
    // One week back from 2024-03-11 is 2024-03-04, so Id 4 drops out and Id 7 comes in.
    EXPECT_EQ(child<QDateEdit>("startDateEdit")->date(), QDate(2024, 3, 4));
    EXPECT_EQ(shownIds(), (QList<int>{7, 6, 5}));

    today = QDate(2024, 3, 12);
    combo("verifyDateCombo")->setCurrentIndex(3);
    // The end edit's range must reach the new day.
    child<QDateEdit>("endDateEdit")->setDate(today);
    EXPECT_EQ(child<QDateEdit>("endDateEdit")->date(), today) << "a custom end can reach the new day";
}

// Each row keeps its texts after its three images, so a search that reads the rows walks every
// row's image pages: the browser's searches must be answered from the store's covering indexes.
TEST_F(BrowserTest, SearchesReadTheSearchIndexesNotTheRows)
{
    RecordFilter day;
    day.dateLimited = true;
    day.startDate = day.endDate = QDate(2024, 3, 10);
    RecordFilter result;
    result.verifyResult = QStringLiteral("Success");
    RecordFilter text;
    text.text = QStringLiteral("Ann");
    RecordFilter storedOrder;
    storedOrder.newestFirst = false;
    const struct {
        const char *what;
        RecordFilter filter;
    } cases[] = {{"everything, newest first", RecordFilter()},
                 {"everything, stored order", storedOrder},
                 {"one day", day},
                 {"a result", result},
                 {"a text", text}};
    QSqlDatabase db = store.database();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Builds the same SQL text and values that the browser uses for this filter.
        const RecordQuery search = buildRecordQuery(VerifyRecord::kTableName, db.record(VerifyRecord::kTableName),
                                                    c.filter);
        QSqlQuery plan(db);
        // SQLite's EXPLAIN QUERY PLAN returns one row per step, and its fourth column holds the
        // step's text.
        ASSERT_TRUE(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + search.sql));
        // Binds by position, in the order buildRecordQuery returned the values.
        for (int i = 0; i < search.values.size(); ++i)
            plan.bindValue(i, search.values.at(i));
        ASSERT_TRUE(plan.exec());
        QStringList steps;
        while (plan.next())
            steps << plan.value(3).toString();
        ASSERT_FALSE(steps.isEmpty());
        for (const QString &step : steps) {
            // Only the steps that name the Record table are checked, and each must read a covering
            // index.
            if (step.contains(QStringLiteral("Record"))) {
                EXPECT_TRUE(step.contains(QStringLiteral("USING COVERING INDEX"))) << step.toStdString();
            }
        }
    }
}

TEST_F(BrowserTest, AnEmptyTableShowsNoRowsForAnySearch)
{
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_TRUE(shownIds().isEmpty());
    combo("verifyResultCombo")->setCurrentIndex(1);
    combo("verifyDateCombo")->setCurrentIndex(2);
    child<QLineEdit>("searchEdit")->setText(QStringLiteral("x"));
    click(button("searchButton"));
    EXPECT_TRUE(shownIds().isEmpty());
    // Even an empty model keeps the full column count, so the column indexes stay valid.
    EXPECT_EQ(model()->columnCount(), VerifyRecord::ColumnCount);
}

TEST_F(BrowserTest, TheTableShowsItsColumnsWithTheirHeaders)
{
    seed(2);
    ASSERT_NO_FATAL_FAILURE(open());
    QTableView *view = table();
    // These columns are hidden, including the image columns.
    for (int column : {3, 4, 5, 14, 15})
        EXPECT_TRUE(view->isColumnHidden(column)) << column;
    for (int column : {0, 1, 2, 6, 11, 16, 17})
        EXPECT_FALSE(view->isColumnHidden(column)) << column;
    EXPECT_EQ(model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Verify Time"));
    EXPECT_EQ(model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("VerifyMode"));
    EXPECT_EQ(model()->headerData(11, Qt::Horizontal).toString(), QStringLiteral("Idcard Number"));
    // Column 6 shows the holder's name, centred.
    EXPECT_EQ(model()->data(model()->index(0, 6), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    EXPECT_EQ(model()->data(model()->index(0, 6)).toString(), QStringLiteral("Holder 2"));
    // The table keeps no pictures in memory; the detail panel reads them when a row is clicked.
    EXPECT_TRUE(model()->data(model()->index(0, VerifyRecord::ColumnCardImage)).isNull());
    EXPECT_EQ(browser->windowTitle(), QStringLiteral("Record Manage"));

    click(button("searchButton"));
    // Hiding survives a later query on the model.
    EXPECT_TRUE(view->isColumnHidden(VerifyRecord::ColumnCardImage)) << "hidden after later searches too";
}

TEST(BrowserClosedStore, SearchesNothingAndOffersNoAction)
{
    QTemporaryDir dir;
    ScriptedUserDialogs dialogs;
    // The browser starts over a store that has no database.
    VerifyRecord store(dir.path()); // never opened
    RecordDialog browser(&store, [] { return QDate(2024, 3, 10); });
    // Building the browser alone shows a single error box.
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().at(0).title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.messages().at(0).text, QStringLiteral("Could not connect to database!"));

    browser.show();
    auto *view = browser.findChild<QTableView *>(QStringLiteral("recordTable"));
    // No model is set while the store is closed.
    EXPECT_EQ(view->model(), nullptr);
    for (const char *name : {"searchButton", "deleteButton", "exportButton", "exportImagesButton",
                             "exportImagesSynthesisButton", "printButton", "saveButton"})
        EXPECT_FALSE(browser.findChild<QPushButton *>(QLatin1String(name))->isEnabled()) << name;
    browser.close();
    // Closing asks nothing, since no export can be running.
    EXPECT_EQ(dialogs.messages().size(), 1) << "closing asks nothing";
}

TEST(BrowserClosedStore, TakesTheStoreWhenItIsOpenByTheNextShow)
{
    QTemporaryDir dir;
    ScriptedUserDialogs dialogs;
    VerifyRecord store(dir.path());
    RecordDialog browser(&store, [] { return QDate(2024, 3, 10); });
    // The store is opened only after the browser has been built.
    ASSERT_TRUE(store.openDatabase(dir.path()));
    ASSERT_TRUE(recordtest::seed(store, 1, 3));

    browser.show();
    auto *view = browser.findChild<QTableView *>(QStringLiteral("recordTable"));
    // Showing picks up the now-open store and fills the table.
    ASSERT_NE(view->model(), nullptr);
    EXPECT_EQ(view->model()->rowCount(), 3);
    EXPECT_TRUE(browser.findChild<QPushButton *>(QStringLiteral("deleteButton"))->isEnabled());
    browser.close();
}

} // namespace
} // namespace browsertest
