// Where the settings dialog and the record browser plug into the main window. The slots that
// call these (onConfigureDialog, onRecordDialog) already pause and resume verification around
// them; each function here only makes its window on first use, as a child of the main window
// kept in m_pConfigureDialog / m_pRecordDialog, and runs or shows it.
#include "Orvida.h"

#include <QDialog>

int Orvida::execConfigureDialog()
{
    // No settings dialog in this build yet: nothing to run, nothing accepted.
    return QDialog::Rejected;
}

void Orvida::showRecordDialog()
{
    // No record browser in this build yet.
}
