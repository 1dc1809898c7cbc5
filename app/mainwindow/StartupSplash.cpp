/*
 * Wraps one QSplashScreen, which is made and drawn as soon as the object exists and is relabelled
 * by show() for each start phase. hide() and unhide() move it aside for a box and back, and
 * finish() hands over to the main window and deletes it. After finish the pointer is null, so
 * every later call does nothing.
 */
#include "StartupSplash.h"

#include <QEventLoop>
#include <QPixmap>
#include <QSplashScreen>

StartupSplash::StartupSplash(const QPixmap &picture)
{
    m_pScreen = new QSplashScreen(QPixmap(), Qt::WindowFlags());
    m_pScreen->setPixmap(picture);
    m_pScreen->show();
    // Served once here so the picture is drawn before the first long start step blocks the loop.
    QCoreApplication::processEvents();
}

StartupSplash::~StartupSplash()
{
    delete m_pScreen;
}

// Only the two checking phases use percent. A value outside the enum falls through to an empty
// string.
QString StartupSplash::text(Phase phase, int percent)
{
    switch (phase) {
    case Phase::Cameras:
        return tr("Starting the cameras...");
    case Phase::FaceFunctions:
        return tr("Starting the face functions...");
    case Phase::RecordDatabase:
        return tr("Opening the record database...");
    case Phase::CheckingRecords:
        return tr("Checking the record database: %1%").arg(percent);
    case Phase::PreparingSearch:
        return tr("Preparing the record search: %1%").arg(percent);
    case Phase::CardReader:
        return tr("Starting the card reader...");
    case Phase::Video:
        return tr("Opening the camera views...");
    }
    return QString();
}

void StartupSplash::show(Phase phase, int percent)
{
    if (!m_pScreen)
        return;
    m_pScreen->showMessage(text(phase, percent), Qt::AlignHCenter | Qt::AlignBottom, Qt::white);
    // A click would hide the splash; input and notifiers wait for the event loop, which the
    // window being built is not ready for.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

QString StartupSplash::message() const
{
    return m_pScreen ? m_pScreen->message() : QString();
}

void StartupSplash::hide()
{
    if (m_pScreen)
        m_pScreen->hide();
}

void StartupSplash::unhide()
{
    if (m_pScreen)
        m_pScreen->show();
}

void StartupSplash::finish(QWidget *window)
{
    if (!m_pScreen)
        return;
    m_pScreen->finish(window);
    delete m_pScreen;
    // Cleared so the destructor's delete and later calls see null.
    m_pScreen = nullptr;
}
