// Closes a window once a number of records has been added to the record database: the hook
// that lets a script run the station for a known number of verifications.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QTimer;

class RecordCountWatch : public QObject {
    Q_OBJECT

public:
    // `setting` is a positive decimal count; anything else leaves the watch off.
    RecordCountWatch(QWidget *window, const QByteArray &setting);
    ~RecordCountWatch() override;

private slots:
    void onCheck();

private:
    // Rows of the record table, -1 when it cannot be read.
    static int recordCount();

    QPointer<QWidget> m_pWindow;
    QTimer *m_pTimer = nullptr;
    int m_startCount = 0;
    int m_wanted = 0;
};
