// Where the settings dialog and the record browser plug into the main window. The slots that
// call these (onConfigureDialog, onRecordDialog) already pause and resume verification around
// them; each function here only makes its window on first use, as a child of the main window
// kept in m_pConfigureDialog / m_pRecordDialog, and runs or shows it.
#include "Orvida.h"

#include "ConfigureDialog.h"
#include "RecordDialog.h"

int Orvida::execConfigureDialog()
{
    if (!m_pConfigureDialog)
        m_pConfigureDialog = new ConfigureDialog(this);
    return m_pConfigureDialog->exec();
}

// One browser for the window's lifetime: made on first use, shown again afterwards.
void Orvida::showRecordDialog()
{
    if (!m_pRecordDialog)
        m_pRecordDialog = new RecordDialog(this);
    m_pRecordDialog->show();
    m_pRecordDialog->raise();
    m_pRecordDialog->activateWindow();
}
