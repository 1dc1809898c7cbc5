// The record browser's table model: the rows of one search over the Record table, every cell
// centred.
#pragma once

#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QString>
#include <QVariantList>

class VerfiyRecordModel : public QSqlTableModel
{
    Q_OBJECT

public:
    VerfiyRecordModel(QObject *parent, QSqlDatabase db);
    ~VerfiyRecordModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Runs `sql` on `db` with `values` bound to its placeholders in order and shows its rows. A
    // statement that fails leaves the model empty; false then.
    bool setQueryText(const QString &sql, const QVariantList &values, QSqlDatabase db);

    // Reads the rows not fetched yet, so that the model holds the whole result and no longer
    // keeps its statement open.
    void fetchAll();
    // Shows no rows and lets go of the statement (before the rows it reads are deleted).
    void closeQuery();
};
