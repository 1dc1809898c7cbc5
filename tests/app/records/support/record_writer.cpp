// Writes to a record database until it is killed, for tests and benchmarks of what a kill leaves
// behind.
//
//   record-writer <folder> insert [full]
//       opens the store in <folder>, prints "open", then inserts records one after the other and
//       prints each one's Id as soon as its insert has committed. The images are the small ones
//       of the test seed, or with "full" the sizes the station stores (two 256 x 160 card images
//       and a 102 x 126 face).
//   record-writer <folder> open [slow-indexes]
//       prints "opening", opens the store, prints "open" and waits to be killed. With
//       "slow-indexes", reads are slow (20 ms each) and an open that adds the search indexes
//       prints "adding indexes" once they have read part of the file, and goes on.
//
// Ends with 1 when the store cannot be opened or an insert fails, 2 on a usage error.
#include "RecordSeed.h"
#include "SlowReads.h"
#include "VerifyRecord.h"

#include <QGuiApplication>
#include <QThread>

#include <cstdio>
#include <cstring>

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || (std::strcmp(argv[2], "insert") != 0 && std::strcmp(argv[2], "open") != 0)) {
        std::fprintf(stderr, "usage: record-writer <folder> insert [full] | open [slow-indexes]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool insert = std::strcmp(argv[2], "insert") == 0;
    const bool full = argc > 3 && std::strcmp(argv[3], "full") == 0;
    const bool slowIndexes = argc > 3 && std::strcmp(argv[3], "slow-indexes") == 0;

    if (!insert)
        say("opening");
    VerifyRecord store(folder);
    if (slowIndexes) {
        recordtest::slowReads(20000);
        store.setOpenProgress([said = false](VerifyRecord::OpenStep step, int percent) mutable {
            if (step == VerifyRecord::OpenStep::AddingSearchIndexes && percent > 0 && !said) {
                say("adding indexes");
                said = true;
            }
            return true;
        });
    }
    if (!store.openDatabase(folder)) {
        std::fprintf(stderr, "record-writer: %s\n", store.lastError().toLocal8Bit().constData());
        return 1;
    }
    say("open");
    if (!insert) {
        for (;;)
            QThread::sleep(60);
    }

    const QByteArray cardImage = full ? recordtest::bmp(256, 160, Qt::darkCyan) : recordtest::bmp(64, 40, Qt::darkCyan);
    const QByteArray faceImage = full ? recordtest::bmp(102, 126, Qt::darkYellow) : recordtest::bmp(24, 32, Qt::darkYellow);
    for (int i = store.maxId() + 1;; ++i) {
        QByteArray card = cardImage;
        QByteArray face = faceImage;
        QByteArray second = cardImage;
        if (!store.insertRecord(card, face, second, QStringLiteral("ModuleVerify"), recordtest::verifyTime(i), 60, 80,
                                QStringLiteral("Success"), recordtest::card(i))) {
            std::fprintf(stderr, "record-writer: %s\n", store.lastError().toLocal8Bit().constData());
            return 1;
        }
        std::printf("%d\n", store.maxId());
        std::fflush(stdout);
    }
}
