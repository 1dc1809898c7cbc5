// The store's tests run with a GUI application (card data carries a pixmap) on the offscreen
// platform, in a home folder of their own.
#include "fixture.h"

#include "Log.h"
#include "scratch_home.h"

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
    return testsupport::runTestsInScratchHome<QGuiApplication>(argc, argv);
}
