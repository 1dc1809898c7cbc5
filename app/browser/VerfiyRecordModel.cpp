/*
 * Runs prepared statements with positionally bound values into a QSqlTableModel and centres every
 * cell by answering the alignment role itself instead of the base model.
 */
#include "VerfiyRecordModel.h"

#include <QSqlQuery>

VerfiyRecordModel::VerfiyRecordModel(QObject *parent, QSqlDatabase db)
    : QSqlTableModel(parent, db)
{
}

VerfiyRecordModel::~VerfiyRecordModel() = default;

QVariant VerfiyRecordModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return QSqlTableModel::data(index, role);
}

bool VerfiyRecordModel::setQueryText(const QString &sql, const QVariantList &values, QSqlDatabase db)
{
    QSqlQuery query(db);
    bool ok = query.prepare(sql);
    if (ok) {
        // values[i] fills the i-th placeholder, so the list must follow RecordQuery's order.
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        ok = query.exec();
    }
    // A failed statement is inactive: the model shows no rows.
    setQuery(query);
    return ok;
}

void VerfiyRecordModel::fetchAll()
{
    while (canFetchMore())
        fetchMore();
}

void VerfiyRecordModel::closeQuery()
{
    // A fresh unexecuted query on the model's own database replaces the current one.
    setQuery(QSqlQuery(database()));
}
