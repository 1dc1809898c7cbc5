#include "VerifyWorker.h"

#include "Log.h"
#include "VerifyHost.h"
#include "VerifyLoop.h"

VerifyHost::~VerifyHost() = default;

VerifyWorker::VerifyWorker(VerifyHost *orvida) : m_pOrvida(orvida) {}

VerifyWorker::~VerifyWorker() = default;

void VerifyWorker::VerifyInThread()
{
    if (m_pOrvida) {
        VerifyLoop loop(*m_pOrvida);
        loop.run();
    } else {
        log_OutputEx(LOG_LEVEL_INFO, "(%s)  %s\r\n", "VerifyWorker::VerifyInThread",
                     "m_pOrvida is NULL, could not start verify thread!");
    }
    // Also without a window: a thread left running would keep the close waiting for ever.
    emit verifyExit();
}
