// The station program: the application, its two translators, the main window and the event
// loop. SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, a terminal) and the loss of the display
// end it through the window's close (see EndRequests.h).
//
// For automated runs, ORVIDA_CLOSE_AFTER_RECORDS=N closes the main window, through its normal
// close, once N records have been added to the record database since start-up (see README).
#include "EndRequests.h"
#include "Orvida.h"
#include "RecordCountWatch.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTranslator>

int main(int argc, char *argv[])
{
    catchEndSignals();
    QApplication app(argc, argv);

    // The record and screenshot folders live in the user's documents folder by default, which
    // a desktop always has but a fresh account here may not.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty())
        QDir().mkpath(documents);

    // Installed whether or not they loaded: a missing file leaves the English texts.
    QTranslator translator;
    translator.load(QCoreApplication::applicationDirPath() + QStringLiteral("/Orvida_zh.qm"));
    QApplication::installTranslator(&translator);
    QTranslator qtTranslator;
    qtTranslator.load(QStringLiteral("qt_zh_CN.qm"), QCoreApplication::applicationDirPath());
    QApplication::installTranslator(&qtTranslator);

    int exitCode = 0;
    {
        Orvida window;
        window.show();
        RecordCountWatch watch(&window, qgetenv("ORVIDA_CLOSE_AFTER_RECORDS"));
        exitCode = QApplication::exec();
    }
    return exitCode;
}
