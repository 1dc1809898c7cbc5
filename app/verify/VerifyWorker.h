// The worker of the verification thread: VerifyInThread runs the loop on the window and, when
// the loop returns, announces it with verifyExit (which quits the thread).
#pragma once

#include <QObject>

class VerifyHost;

class VerifyWorker : public QObject {
    Q_OBJECT

public:
    explicit VerifyWorker(VerifyHost *orvida);
    ~VerifyWorker() override;

signals:
    void verifyExit();

public slots:
    void VerifyInThread();

private:
    VerifyHost *m_pOrvida;
};
