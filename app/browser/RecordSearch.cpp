/*
 * Builds the parameterised SELECT statements the record browser runs. buildRecordQuery turns a
 * RecordFilter into WHERE conditions joined by AND, and appends each condition's values to
 * query.values as the condition is added, so values follow the placeholders in order.
 * buildImageQuery reads the three image columns of one row by Id. Both take column names from the
 * table's QSqlRecord by position, using the VerifyRecord column constants, and pass every
 * identifier through quoted.
 */
#include "RecordSearch.h"

#include "VerifyRecord.h"

#include <QStringList>

namespace {

// Doubles every double quote and wraps the result in double quotes, so a name such as my"col
// becomes "my""col" and cannot end the identifier early.
QString quoted(const QString &identifier)
{
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The columns the search text is looked for in.
const int kTextColumns[] = {
    VerifyRecord::ColumnVerifyTime, VerifyRecord::ColumnVerifyMode,      VerifyRecord::ColumnName,
    VerifyRecord::ColumnGender,     VerifyRecord::ColumnBirthDate,       VerifyRecord::ColumnNumber,
    VerifyRecord::ColumnSignOffice, VerifyRecord::ColumnValidDate,       VerifyRecord::ColumnVerifyThreshold,
    VerifyRecord::ColumnVerifyScore, VerifyRecord::ColumnVerifyResult,
};

// True only for the three image positions, which the record query selects as NULL under their own
// names so every other column keeps its place.
bool isImageColumn(int position)
{
    return position == VerifyRecord::ColumnCardImage || position == VerifyRecord::ColumnFaceImage
           || position == VerifyRecord::ColumnScreenshotImage;
}

} // namespace

RecordQuery buildRecordQuery(const QString &table, const QSqlRecord &columns, const RecordFilter &filter)
{
    // Each block below pushes its values right after its condition text; moving a block keeps the
    // placeholder order only if its text and values move together.
    auto column = [&columns](int position) { return quoted(columns.fieldName(position)); };

    RecordQuery query;
    QStringList conditions;
    if (!filter.verifyMode.isEmpty()) {
        conditions << column(VerifyRecord::ColumnVerifyMode) + QStringLiteral(" = ?");
        query.values << filter.verifyMode;
    }
    if (!filter.verifyResult.isEmpty()) {
        conditions << column(VerifyRecord::ColumnVerifyResult) + QStringLiteral(" = ?");
        query.values << filter.verifyResult;
    }
    if (filter.dateLimited) {
        // Times are stored as "yyyy-MM-dd hh:mm:ss", which sorts as text in time order.
        conditions << column(VerifyRecord::ColumnVerifyTime) + QStringLiteral(" BETWEEN ? AND ?");
        // Both bounds are a day string plus a fixed time, so equal start and end dates select that
        // whole day, and an end day before the start day selects nothing.
        query.values << filter.startDate.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00")
                     << filter.endDate.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
    }
    if (!filter.text.isEmpty()) {
        // The same %text% pattern is bound once per column; with the eleven entries of
        // kTextColumns this block adds eleven values, and one match in any column passes the row.
        const QString pattern = QLatin1Char('%') + filter.text + QLatin1Char('%');
        QStringList matches;
        for (int position : kTextColumns) {
            matches << column(position) + QStringLiteral(" LIKE ?");
            query.values << pattern;
        }
        // The parentheses keep the ORed LIKEs together as one condition among the ANDed ones.
        conditions << QLatin1Char('(') + matches.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }

    QStringList selected;
    // Every column of `columns` in position order, so the model's columns line up with the
    // VerifyRecord positions.
    for (int position = 0; position < columns.count(); ++position)
        selected << (isImageColumn(position) ? QStringLiteral("NULL AS ") + column(position) : column(position));
    query.sql = QStringLiteral("SELECT ") + selected.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                + quoted(table);
    // With no condition the statement has no WHERE and returns every row.
    if (!conditions.isEmpty())
        query.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // The stored order is Id order; said outright, because without an order the rows would come
    // in the order of whichever search index answers.
    query.sql += QStringLiteral(" ORDER BY ") + column(VerifyRecord::ColumnId)
                 + (filter.newestFirst ? QStringLiteral(" DESC") : QString());
    return query;
}

RecordQuery buildImageQuery(const QString &table, const QSqlRecord &columns, int id)
{
    RecordQuery query;
    query.sql = QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5 = ?")
                    .arg(quoted(columns.fieldName(VerifyRecord::ColumnCardImage)),
                         quoted(columns.fieldName(VerifyRecord::ColumnFaceImage)),
                         quoted(columns.fieldName(VerifyRecord::ColumnScreenshotImage)), quoted(table),
                         quoted(columns.fieldName(VerifyRecord::ColumnId)));
    // The only bound value; an id with no row gives an empty result.
    query.values << id;
    return query;
}
