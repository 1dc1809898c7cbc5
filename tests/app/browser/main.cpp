// The browser tests run with a GUI application on the offscreen platform, in a home folder of
// their own (settings, documents, printed sheets), logging into a scratch folder.
#include "Log.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("TMPDIR", (home.path() + QStringLiteral("/tmp")).toUtf8());
    QDir(home.path()).mkdir(QStringLiteral("Documents"));
    QDir(home.path()).mkdir(QStringLiteral("tmp"));
    _log_SetLogPath((home.path() + QStringLiteral("/log")).toUtf8().constData());

    // Test discovery runs this program too, without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
