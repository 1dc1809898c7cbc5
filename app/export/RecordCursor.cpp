#include "RecordCursor.h"

#include "VerifyRecord.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlError>

RecordCursor::~RecordCursor()
{
    finish();
}

void RecordCursor::finish()
{
    m_query.finish();
    m_query = QSqlQuery();
    if (m_inTransaction) {
        // Nothing was written: ending the read transaction either way just releases its snapshot.
        m_db.rollback();
        m_inTransaction = false;
    }
    m_db = QSqlDatabase();
}

bool RecordCursor::fail(const QString &reason)
{
    m_error = reason;
    finish();
    return false;
}

bool RecordCursor::open(VerifyRecord &store, const QString &select)
{
    finish();
    m_error.clear();
    m_db = store.database();
    if (!m_db.isValid() || !m_db.isOpen()) {
        QString error = m_db.isValid() ? m_db.lastError().text() : QString();
        if (error.isEmpty())
            error = store.lastError();
        if (error.isEmpty())
            error = QCoreApplication::translate("VerifyRecord", "The record database is not open.");
        return fail(error);
    }

    // A connection already inside a transaction cannot begin another; its snapshot serves too.
    m_inTransaction = m_db.transaction();

    // The order plays no part in the count, and left in it makes SQLite read every row whole,
    // images included, to sort them first.
    QString unordered = select;
    unordered.remove(QRegularExpression(QStringLiteral("\\s+ORDER\\s+BY\\s+[\\w\\s,]+$"),
                                        QRegularExpression::CaseInsensitiveOption));
    QSqlQuery counter(m_db);
    counter.setForwardOnly(true);
    if (!counter.exec(QStringLiteral("SELECT COUNT(*) FROM (%1)").arg(unordered)) || !counter.next())
        return fail(counter.lastError().text());
    m_count = counter.value(0).toInt();
    counter.finish();

    m_query = QSqlQuery(m_db);
    m_query.setForwardOnly(true);
    if (!m_query.exec(select))
        return fail(m_query.lastError().text());
    if (m_count <= 0)
        return fail(QCoreApplication::translate("VerifyRecord", "There is not record to export!"));
    return true;
}

bool RecordCursor::next()
{
    return m_query.isActive() && m_query.next();
}

QString RecordCursor::error() const
{
    if (!m_error.isEmpty())
        return m_error;
    const QString text = m_query.lastError().text();
    return text.isEmpty() ? QCoreApplication::translate("VerifyRecord", "The records could not be read to the end.")
                          : text;
}
