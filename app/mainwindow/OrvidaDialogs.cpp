// Where the settings dialog and the record browser plug into the main window. The slots that
// call these (onConfigureDialog, onRecordDialog) already pause and resume verification around
// them; each function here only makes its window on first use, as a child of the main window
// kept in m_pConfigureDialog / m_pRecordDialog, and runs or shows it.
#include "Orvida.h"

#include "ConfigureDialog.h"

int Orvida::execConfigureDialog()
{
    if (!m_pConfigureDialog)
        m_pConfigureDialog = new ConfigureDialog(this);
    return m_pConfigureDialog->exec();
}

void Orvida::showRecordDialog()
{
    // No record browser in this build yet.
}
