// Deleting records by scope, and the scope's rows that the exports share.
#include "RecordDialog.h"

#include "UserDialogs.h"
#include "VerfiyRecordModel.h"
#include "VerifyRecord.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QTableView>

bool RecordDialog::chosenRecordIds(QVector<int> &ids)
{
    ids.clear();
    if (m_pScopeCombo->currentIndex() == ScopeScreenContent) {
        // Every row of the search, not only the rows fetched so far.
        m_pModel->fetchAll();
        m_pTableView->selectAll();
    }
    const QModelIndexList rows = m_pTableView->selectionModel()->selectedRows(VerifyRecord::ColumnId);
    for (const QModelIndex &row : rows)
        ids << m_pModel->data(row).toInt();
    return !ids.isEmpty();
}

void RecordDialog::onDeleteRecord()
{
    if (!m_pModel)
        return;
    if (!askYesNo(nullptr, tr("Hint"), tr("Do you want to delete %1?").arg(m_pScopeCombo->currentText()), tr("Yes"),
                  tr("No")))
        return;

    if (m_pScopeCombo->currentIndex() == ScopeAllContent) {
        m_pModel->closeQuery();
        m_pStore->deleteAllRecords();
        searchRecord();
        return;
    }

    QVector<int> ids;
    if (!chosenRecordIds(ids)) {
        showMessageBox(QMessageBox::Information, nullptr, tr("Error"), tr("There is no content to delete!"), tr("Ok"));
        return;
    }
    const int currentRow = m_pTableView->currentIndex().row();
    if (currentRow >= 0 && m_pTableView->selectionModel()->isRowSelected(currentRow, QModelIndex()))
        ClearRecordInfo();
    // The model's statement is finished before the rows it reads are deleted.
    m_pModel->closeQuery();
    m_pStore->deleteRecords(ids.constData(), ids.size());
    searchRecord();
}
