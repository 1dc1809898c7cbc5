// The store's tests run with a GUI application (card data carries a pixmap) on the offscreen
// platform, in a home folder of their own, logging into a scratch folder.
#include "fixture.h"

#include "Log.h"

#include <QFile>
#include <QGuiApplication>


QString recordtest::logText()
{
    char path[4096];
    if (log_CurrentFile(path, sizeof path) < 0)
        return QString();
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QDir(home.path()).mkdir(QStringLiteral("Documents"));
    _log_SetLogPath((home.path() + QStringLiteral("/log")).toUtf8().constData());

    // Test discovery runs this program too, without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
