/*
 * Checks IdCardMsgView by finding its line edits through their object names: five labelled rows in
 * a grid, four more edits that exist but stay hidden and out of the layout, and the text each edit
 * gets from setIdCardMsg and loses on clear. The view is shown only in the first test, so
 * visibility is checked there alone.
 */
#include "IdCardMsgView.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

QLineEdit *field(IdCardMsgView &view, const char *name)
{
    // Searches the view's children at any depth and yields nullptr when no QLineEdit has that
    // object name.
    return view.findChild<QLineEdit *>(QString::fromLatin1(name));
}

// The order matters: the first five are the grid's rows from top to bottom, the last four are the
// hidden edits, and all nine line up with the expected texts in the set-and-clear test.
const char *const kAllFields[] = {"nameEdit",    "genderEdit",  "birthDateEdit",  "numberEdit",
                                  "validDateEdit", "nationEdit", "addressEdit", "signOfficeEdit",
                                  "chipSerialNumberEdit"};

IdCardMsg sample()
{
    IdCardMsg msg;
    msg.name = "MEI LIN";
    msg.gender = "F";
    msg.nation = "Han";
    msg.birthDate = QDate(1990, 3, 7);
    msg.address = "12 Demo Road";
    msg.number = "110101199003070028";
    msg.signOffice = "Demo City Office";
    msg.validStart = QDate(2015, 3, 1);
    msg.validDate = "2015.03.01-";
    msg.chipSerialNumber = "5A3C91E0";
    return msg;
}

TEST(IdCardMsgViewTest, ShowsFiveLabelledFieldsAndHoldsFourHidden)
{
    IdCardMsgView view;
    view.show();
    auto *grid = qobject_cast<QGridLayout *>(view.layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 5);
    const char *labels[] = {"Name", "Gender", "BirthDate", "IdCardNumber", "ExpiryDate"};
    for (int row = 0; row < 5; ++row) {
        auto *label = qobject_cast<QLabel *>(grid->itemAtPosition(row, 0)->widget());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), labels[row]);
        EXPECT_EQ(grid->itemAtPosition(row, 1)->widget(), field(view, kAllFields[row]));
        EXPECT_TRUE(field(view, kAllFields[row])->isVisible());
    }
    // Indexes 5 to 8 are the hidden edits; an indexOf of -1 means each is a child of the view yet
    // not placed in its grid.
    for (int i = 5; i < 9; ++i) {
        QLineEdit *hidden = field(view, kAllFields[i]);
        ASSERT_NE(hidden, nullptr);
        EXPECT_FALSE(hidden->isVisible()) << kAllFields[i];
        EXPECT_EQ(grid->indexOf(hidden), -1) << kAllFields[i];
    }
    for (const char *name : kAllFields)
        EXPECT_EQ(field(view, name)->focusPolicy(), Qt::NoFocus) << name;
}

TEST(IdCardMsgViewTest, SetWritesEveryFieldAndClearEmptiesThem)
{
    IdCardMsgView view;
    view.setIdCardMsg(sample());
    // The birth date QDate(1990, 3, 7) is shown as "1990.03.07", with dots and a two-digit month
    // and day, while validDate appears as its own text.
    const char *expected[] = {"MEI LIN",      "F",   "1990.03.07",   "110101199003070028", "2015.03.01-",
                              "Han",          "12 Demo Road", "Demo City Office", "5A3C91E0"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(field(view, kAllFields[i])->text(), expected[i]) << kAllFields[i];

    view.clear();
    for (const char *name : kAllFields)
        EXPECT_TRUE(field(view, name)->text().isEmpty()) << name;

    view.setIdCardMsg(sample());
    view.clear();
    // A default IdCardMsg set after clear must still leave every edit empty, so its null date
    // shows as no text at all.
    view.setIdCardMsg(IdCardMsg());
    for (const char *name : kAllFields)
        EXPECT_TRUE(field(view, name)->text().isEmpty()) << name;
}

} // namespace
