// The browser tests run with a GUI application on the offscreen platform, in a home folder of
// their own (settings, documents, printed sheets, temporary files).
#include "scratch_home.h"

#include <QApplication>

int main(int argc, char **argv)
{
    return testsupport::runTestsInScratchHome<QApplication>(argc, argv, testsupport::TempFolder::InHome);
}
