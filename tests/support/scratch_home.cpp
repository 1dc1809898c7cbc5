/*
 * Points HOME, the config folder, the log and, when asked, TMPDIR into a scratch home, and picks
 * the offscreen Qt platform unless one is set.
 */
#include "scratch_home.h"

#include "Log.h"

#include <QDir>

namespace testsupport {

void useScratchHome(const QString &home, TempFolder temp)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    QDir(home).mkdir(QStringLiteral("Documents"));
    if (temp == TempFolder::InHome) {
        QDir(home).mkdir(QStringLiteral("tmp"));
        qputenv("TMPDIR", (home + QStringLiteral("/tmp")).toUtf8());
    }
    _log_SetLogPath((home + QStringLiteral("/log")).toUtf8().constData());
}

void offscreenUnlessAsked()
{
    // Replaces the platform only when the variable is unset or empty, so one the caller chose
    // stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace testsupport
