// The browser's search as one SELECT over the record table: every condition compares a column
// with a bound value, so nothing the operator types or chooses becomes part of the statement.
#pragma once

#include <QDate>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>

struct RecordFilter {
    QString verifyMode;     // empty: any mode
    QString verifyResult;   // empty: any result
    bool dateLimited = false;
    QDate startDate;        // with dateLimited: from this day's 00:00:00 ...
    QDate endDate;          // ... to this day's 23:59:59, both included
    QString text;           // empty: no text condition; "%" and "_" act as wildcards
    bool newestFirst = true; // Id descending; otherwise the stored order, Id ascending
};

struct RecordQuery {
    QString sql;
    QVariantList values;    // in the order of the statement's placeholders
};

// The SELECT of the rows of `table` that pass `filter`, with every column in its place. The three
// image columns come back empty: the table never shows them, and a year of records would hold
// gigabytes of pictures in memory (see buildImageQuery). Column names are taken from `columns`
// (the table's own record) by their position.
RecordQuery buildRecordQuery(const QString &table, const QSqlRecord &columns, const RecordFilter &filter);

// The SELECT of the card, face and third image of the record with `id`, in that order.
RecordQuery buildImageQuery(const QString &table, const QSqlRecord &columns, int id);
