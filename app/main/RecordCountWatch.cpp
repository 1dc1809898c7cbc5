#include "RecordCountWatch.h"

#include "VerifyRecord.h"

#include <QSqlQuery>
#include <QTimer>
#include <QVariant>
#include <algorithm>

RecordCountWatch::RecordCountWatch(QWidget *window, const QByteArray &setting) : m_pWindow(window)
{
    bool ok = false;
    const int wanted = setting.toInt(&ok);
    if (!ok || wanted <= 0 || !window)
        return;
    m_wanted = wanted;
    m_startCount = std::max(recordCount(), 0);
    m_pTimer = new QTimer(this);
    connect(m_pTimer, SIGNAL(timeout()), this, SLOT(onCheck()));
    m_pTimer->start(100);
}

RecordCountWatch::~RecordCountWatch() = default;

int RecordCountWatch::recordCount()
{
    VerifyRecord *store = VerifyRecord::instance();
    if (!store->isOpen())
        return -1;
    QSqlQuery query(store->database());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM Record")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

void RecordCountWatch::onCheck()
{
    if (!m_pWindow) {
        m_pTimer->stop();
        return;
    }
    if (recordCount() - m_startCount < m_wanted)
        return;
    m_pTimer->stop();
    // Queued behind whatever the verification thread has already asked of the window (the
    // screenshot of the record just stored), so that is done before the close.
    QMetaObject::invokeMethod(m_pWindow, "close", Qt::QueuedConnection);
}
