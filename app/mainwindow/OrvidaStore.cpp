// The record store's part of the main window's start: a store gone missing is said before a new
// one is made, and the store's long steps (the check of every page, the search indexes of an
// older file) are shown on the splash.
#include "Orvida.h"

#include "EndRequests.h"
#include "Log.h"
#include "Settings.h"
#include "StartupSplash.h"
#include "UserDialogs.h"
#include "VerifyRecord.h"

#include <QDir>
#include <QFileInfo>

namespace {

void logStore(int level, const QString &text)
{
    log_OutputEx(level, "(%s)  %s\r\n", "Orvida::Orvida", text.toUtf8().constData());
}

} // namespace

void Orvida::rememberStore()
{
    VerifyRecord *store = VerifyRecord::instance();
    if (!store->isOpen())
        return;
    setLastDatabaseFile(store->databasePath());
}

bool Orvida::askForNewStore(StartupSplash &splash, const QString &file)
{
    const QString path = QDir::toNativeSeparators(file);
    logStore(LOG_LEVEL_ERROR,
             QStringLiteral("The record database %1, in use until the station last stopped, is missing: asking "
                            "whether to start a new one there.")
                 .arg(path));
    MessageBoxRequest box;
    box.icon = QMessageBox::Warning;
    box.title = tr("Hint");
    box.text = tr("The record database %1 cannot be found. The station kept its records there until it last "
                  "stopped.\n\nIf its disk is not connected, or its folder was moved or renamed, quit, put it back "
                  "and start the station again. Continue with a new, empty record database there?")
                   .arg(path);
    box.buttons = QMessageBox::Yes | QMessageBox::No;
    box.defaultButton = QMessageBox::No;
    box.buttonTexts = {{QMessageBox::Yes, tr("Continue with a new database")}, {QMessageBox::No, tr("Quit")}};
    // The splash stays on top of every window: out of the box's way while it is open.
    splash.hide();
    const bool goOn = userDialogs().showMessage(box) == QMessageBox::Yes;
    splash.unhide();
    logStore(LOG_LEVEL_ERROR, goOn ? QStringLiteral("A new record database is made at %1.").arg(path)
                                   : QStringLiteral("The station ends rather than make a new record database."));
    return goOn;
}

Orvida::StoreStart Orvida::openRecordStore(StartupSplash &splash)
{
    VerifyRecord *store = VerifyRecord::instance();
    const QString folder = getDatabasePath();
    const QString file = folder + QLatin1Char('/') + VerifyRecord::kFileName;
    // A store that was there when the station last ran and is not now is not replaced in silence:
    // a disk not mounted or a folder moved would hide every earlier record behind an empty store.
    const QString known = getLastDatabaseFile();
    if (!known.isEmpty() && QDir::cleanPath(known) == QDir::cleanPath(file) && !QFileInfo::exists(file)) {
        if (!askForNewStore(splash, file))
            return StoreStart::Quit;
        if (!QFileInfo::exists(folder))
            QDir().mkdir(folder);
    }

    // The long steps show their progress, and stop for an end signal: the start is given up then.
    store->setOpenProgress([&splash](VerifyRecord::OpenStep step, int percent) {
        splash.show(step == VerifyRecord::OpenStep::CheckingPages ? StartupSplash::Phase::CheckingRecords
                                                                   : StartupSplash::Phase::PreparingSearch,
                    percent);
        return pendingEndSignal() == 0;
    });
    store->openDatabase(folder);
    store->setOpenProgress(VerifyRecord::OpenProgress());

    if (const int signal = pendingEndSignal()) {
        logStore(LOG_LEVEL_INFO,
                 QStringLiteral("%1 came while the record database opened: the start ends here.")
                     .arg(QLatin1String(endSignalName(signal))));
        return StoreStart::Stopped;
    }
    if (!store->isOpen())
        return StoreStart::Failed;
    rememberStore();
    return StoreStart::Open;
}
