// How the main window ends on a request from outside it (see EndRequests.h): through its normal
// close when the event loop can still run it, and without its display when the display is gone.
#include "Orvida.h"

#include "Log.h"
#include "RecordDialog.h"
#include "VerifyRecord.h"

#include <QApplication>

namespace {

// How long the end without a display waits for the verification in hand to be stored.
constexpr unsigned long verifyThreadEndWithoutDisplayMs = 15000;
// How long it waits for a long step of the store's open to stop.
constexpr unsigned long storeStopWithoutDisplayMs = 3000;

void logEnd(int level, const char *source, const QString &text)
{
    log_OutputEx(level, "(%s)  %s\r\n", source, text.toUtf8().constData());
}

} // namespace

void Orvida::requestEnd(const QString &why)
{
    // Once, and not after a close that has already run.
    if (m_isEnding || m_isClosed)
        return;
    m_isEnding = true;
    logEnd(LOG_LEVEL_INFO, "Orvida::requestEnd", QStringLiteral("%1 received: the station closes.").arg(why));
    // Boxes and dialogs answer as if closed, from the top one down; their own event loops end
    // once this returns, and the close then runs from the main one.
    QWidget *modal = QApplication::activeModalWidget();
    for (int left = 32; modal && modal != this && left > 0; --left) {
        if (!modal->close())
            break;
        modal = QApplication::activeModalWidget();
    }
    if (m_pRecordDialog && m_pRecordDialog->isVisible())
        m_pRecordDialog->closeWithoutQuestions();
    QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
}

void Orvida::endWithoutDisplay(const QString &why)
{
    if (m_isEndedWithoutDisplay)
        return;
    m_isEndedWithoutDisplay = true;
    VerifyRecord *store = VerifyRecord::instance();
    if (store->isOpening()) {
        // Lost during the start's long steps, which hold the store: nothing is written yet, and
        // the next start finds the file as this one did. A step that can stop lets go of the file
        // before the program ends.
        logEnd(LOG_LEVEL_ERROR, "Orvida::endWithoutDisplay",
               QStringLiteral("The display went away (%1) while the record database was being opened: it is left "
                              "as it is, and the program ends.")
                   .arg(why));
        if (!store->stopOpening(storeStopWithoutDisplayMs))
            logEnd(LOG_LEVEL_ERROR, "Orvida::endWithoutDisplay",
                   QStringLiteral("The record database's check goes on until the program ends; it writes nothing."));
        return;
    }
    logEnd(LOG_LEVEL_ERROR, "Orvida::endWithoutDisplay",
           QStringLiteral("The display went away (%1): the verification in hand is stored, the record database "
                          "closed, and the program ends.")
               .arg(why));
    {
        QMutexLocker lock(&m_verifyMutex);
        m_isVerifyExit = true;
    }
    // The loop leaves at its next test of the flag, storing a verdict it has shown. It asks
    // nothing of this thread meanwhile (its requests are queued, and will not be served).
    if (!m_verifyThread.wait(verifyThreadEndWithoutDisplayMs)) {
        logEnd(LOG_LEVEL_ERROR, "Orvida::endWithoutDisplay",
               QStringLiteral("The verification thread did not end in time; the record database is closed without "
                              "it."));
    }
    rememberStore();
    store->close();
    logEnd(LOG_LEVEL_INFO, "Orvida::endWithoutDisplay", QStringLiteral("Record database closed."));
}
