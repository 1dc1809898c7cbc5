// The records of one export query, read forward once through the export thread's own
// connection. The count and the rows come from one read transaction, so records the
// verification thread stores meanwhile change neither (the write-ahead log lets it go on
// writing), and rows are fetched one at a time instead of all being held in memory.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

class VerifyRecord;

class RecordCursor {
public:
    RecordCursor() = default;
    ~RecordCursor();
    RecordCursor(const RecordCursor &) = delete;
    RecordCursor &operator=(const RecordCursor &) = delete;

    // Runs `select` (a SELECT over Record) on the calling thread's connection of `store`. False
    // when the connection cannot be opened, the query fails or it matches no record ("There is
    // not record to export!"); error() says why.
    bool open(VerifyRecord &store, const QString &select);

    int count() const { return m_count; }
    // Steps to the next record (the first one on the first call); false at the end.
    bool next();
    QVariant value(int column) const { return m_query.value(column); }
    // Why open() failed, or why next() ended before count() records.
    QString error() const;

private:
    bool fail(const QString &reason);
    void finish();

    QSqlDatabase m_db;
    QSqlQuery m_query;
    bool m_inTransaction = false;
    int m_count = 0;
    QString m_error;
};
