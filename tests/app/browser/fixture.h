// A record store in a scratch folder and a record browser over it, with a fixed "today" and
// scripted answers to its boxes and file choosers.
#pragma once

#include "RecordDialog.h"
#include "RecordSeed.h"
#include "ScriptedUserDialogs.h"
#include "Settings.h"
#include "VerifyRecord.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace browsertest {

class BrowserTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScriptedUserDialogs dialogs;
    VerifyRecord store{dir.filePath(QStringLiteral("db"))};
    QDate today{2024, 3, 10};
    std::unique_ptr<RecordDialog> browser;

    void SetUp() override
    {
        ASSERT_TRUE(store.openDatabase(dir.filePath(QStringLiteral("db")))) << store.lastError().toStdString();
        setVerifyThreshold(60);
    }

    void TearDown() override
    {
        if (browser) {
            browser->hide();
            browser.reset();
        }
    }

    // Builds the browser over the store, shown as the main window shows it.
    void open(bool show = true)
    {
        browser = std::make_unique<RecordDialog>(&store, [this] { return today; });
        if (show) {
            browser->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(browser.get()));
        }
    }

    template <typename T> T *child(const char *name) const
    {
        T *widget = browser->findChild<T *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QTableView *table() const { return child<QTableView>("recordTable"); }
    QSqlQueryModel *model() const { return qobject_cast<QSqlQueryModel *>(table()->model()); }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    QComboBox *combo(const char *name) const { return child<QComboBox>(name); }
    QString detailLine(int number) const
    {
        return child<QLabel>(QStringLiteral("detailLine%1").arg(number).toLatin1().constData())->text();
    }

    void click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    // Clicks a row of the table as the operator does.
    void clickRow(int row)
    {
        QTableView *view = table();
        view->scrollTo(model()->index(row, VerifyRecord::ColumnName));
        const QRect cell = view->visualRect(model()->index(row, VerifyRecord::ColumnName));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }

    // The Ids of every row of the search, in the table's order.
    QList<int> shownIds() const
    {
        QSqlQueryModel *m = model();
        if (!m)
            return {};
        while (m->canFetchMore())
            m->fetchMore();
        QList<int> ids;
        for (int row = 0; row < m->rowCount(); ++row)
            ids << m->data(m->index(row, VerifyRecord::ColumnId)).toInt();
        return ids;
    }

    int storedCount()
    {
        QSqlQuery query(store.database());
        return query.exec(QStringLiteral("SELECT COUNT(*) FROM Record")) && query.next() ? query.value(0).toInt() : -1;
    }

    // One record with the given time, result and name; images as the sample records have them
    // unless given.
    void addRecord(const QString &time, const QString &result, const QString &name, int score = 70,
                   QByteArray cardImage = recordtest::bmp(64, 40, Qt::red),
                   QByteArray faceImage = recordtest::bmp(24, 32, Qt::blue),
                   QByteArray thirdImage = recordtest::bmp(64, 40, Qt::green))
    {
        IdCardMsg card = recordtest::card(storedCount() + 1);
        card.name = name;
        ASSERT_TRUE(store.insertRecord(cardImage, faceImage, thirdImage, QStringLiteral("ModuleVerify"), time, 60,
                                       score, result, card))
            << store.lastError().toStdString();
    }

    void seed(int count, int first = 1) { ASSERT_TRUE(recordtest::seed(store, first, count)); }

    // Lets queued events in until `done` holds, for at most `ms`.
    static bool waitFor(const std::function<bool()> &done, int ms = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return done();
    }

    // Titles and texts of the boxes shown so far.
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const MessageBoxRequest &box : dialogs.messages())
            texts << box.title + QStringLiteral(": ") + box.text;
        return texts;
    }
};

} // namespace browsertest
