// Deleting records by scope, with the question first.
#include "fixture.h"

namespace browsertest {
namespace {

const QString kAsk = QStringLiteral("Hint: Do you want to delete %1?");

class DeletionTest : public BrowserTest {
protected:
    // Scope indices as used below: 0 is the selected rows, 1 is what the search shows, 2 is all
    // content.
    void setScope(int index) { combo("scopeCombo")->setCurrentIndex(index); }
    // The selection is cleared first, then each listed row is added as a whole row.
    void selectRows(std::initializer_list<int> rows)
    {
        table()->clearSelection();
        for (int row : rows)
            table()->selectionModel()->select(model()->index(row, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

TEST_F(DeletionTest, SelectedRowsAreDeletedAndThePanelClearsWhenItsRowGoes)
{
    seed(5);
    ASSERT_NO_FATAL_FAILURE(open());
    // Rows are shown newest id first, so of 5 records row 1 holds id 4 and row 3 holds id 2.
    clickRow(1); // Id 4, the current row
    ASSERT_EQ(detailLine(1), QStringLiteral("Name:Holder 4"));
    selectRows({1, 3}); // Ids 4 and 2
    // The answer is queued before the click, since the question is asked during it.
    dialogs.queueMessageAnswer(QMessageBox::Yes);
    click(button("deleteButton"));

    EXPECT_EQ(boxTexts(), QStringList{kAsk.arg(QStringLiteral("Current Select Rows"))});
    EXPECT_EQ(shownIds(), (QList<int>{5, 3, 1}));
    // An empty name field means the panel was cleared.
    EXPECT_EQ(detailLine(1), QStringLiteral("Name:"));
    EXPECT_EQ(storedCount(), 3);
}

TEST_F(DeletionTest, ThePanelStaysWhenItsRowIsNotDeleted)
{
    seed(3);
    ASSERT_NO_FATAL_FAILURE(open());
    // Row 0 is id 3, which stays; row 2 is id 1, which is deleted.
    clickRow(0);
    selectRows({2});
    dialogs.queueMessageAnswer(QMessageBox::Yes);
    click(button("deleteButton"));
    EXPECT_EQ(shownIds(), (QList<int>{3, 2}));
    EXPECT_EQ(detailLine(1), QStringLiteral("Name:Holder 3"));
}

TEST_F(DeletionTest, NoSelectionAsksFirstThenSaysThereIsNothing)
{
    seed(3);
    ASSERT_NO_FATAL_FAILURE(open());
    // The question comes even with no selection; only after a yes does the error about empty
    // content appear.
    dialogs.queueMessageAnswer(QMessageBox::Yes);
    click(button("deleteButton"));
    EXPECT_EQ(boxTexts(), (QStringList{kAsk.arg(QStringLiteral("Current Select Rows")),
                                       QStringLiteral("Error: There is no content to delete!")}));
    EXPECT_EQ(dialogs.messages().at(1).buttonTexts.value(QMessageBox::Ok), QStringLiteral("Ok"));
    EXPECT_EQ(storedCount(), 3);
}

TEST_F(DeletionTest, AnsweringNoDeletesNothing)
{
    seed(3);
    ASSERT_NO_FATAL_FAILURE(open());
    // Each scope is tried with a "no" answer; each asks once and deletes nothing.
    for (int scope : {0, 1, 2}) {
        setScope(scope);
        selectRows({0});
        dialogs.queueMessageAnswer(QMessageBox::No);
        click(button("deleteButton"));
    }
    EXPECT_EQ(dialogs.messages().size(), 3);
    EXPECT_EQ(storedCount(), 3);
}

TEST_F(DeletionTest, ScreenContentDeletesEveryRowOfTheSearchFetchedOrNot)
{
    // More rows than the model fetches at once, most of them successes.
    seed(600);
    ASSERT_NO_FATAL_FAILURE(open());
    // Index 1 of the result filter is taken to show successes, which the query below checks are
    // all gone.
    combo("verifyResultCombo")->setCurrentIndex(1);
    // Guards the premise: the deletion must reach rows the view has not fetched yet.
    ASSERT_LT(model()->rowCount(), 400) << "the model should not have fetched every row yet";
    setScope(1);
    dialogs.queueMessageAnswer(QMessageBox::Yes);
    click(button("deleteButton"));

    EXPECT_TRUE(shownIds().isEmpty());
    QSqlQuery query(store.database());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*), SUM(VerifyResult = 'Success') FROM Record")));
    ASSERT_TRUE(query.next());
    EXPECT_GT(query.value(0).toInt(), 0);
    EXPECT_EQ(query.value(1).toInt(), 0);
    // With the filter cleared, the view shows exactly the rows left in the store.
    combo("verifyResultCombo")->setCurrentIndex(0);
    EXPECT_EQ(shownIds().size(), query.value(0).toInt());
}

TEST_F(DeletionTest, ScreenContentClearsThePanelWhenItsRowWasShown)
{
    seed(3);
    ASSERT_NO_FATAL_FAILURE(open());
    clickRow(2);
    setScope(1);
    dialogs.queueMessageAnswer(QMessageBox::Yes);
    click(button("deleteButton"));
    EXPECT_EQ(storedCount(), 0);
    EXPECT_EQ(detailLine(1), QStringLiteral("Name:"));
}

TEST_F(DeletionTest, AllContentIgnoresTheFiltersAndKeepsThePanel)
{
    seed(4);
    ASSERT_NO_FATAL_FAILURE(open());
    clickRow(0);
    // Neither the filter nor the panel's row limits deleting all content, and the panel keeps
    // showing id 4.
    combo("verifyResultCombo")->setCurrentIndex(2);
    setScope(2);
    dialogs.queueMessageAnswer(QMessageBox::Yes);
    click(button("deleteButton"));
    EXPECT_EQ(boxTexts(), QStringList{kAsk.arg(QStringLiteral("All content"))});
    EXPECT_EQ(storedCount(), 0);
    EXPECT_TRUE(shownIds().isEmpty());
    EXPECT_EQ(detailLine(1), QStringLiteral("Name:Holder 4"));
}

} // namespace
} // namespace browsertest
