// The settings dialog's tests run on the offscreen platform in a home folder of their own.
#include "scratch_home.h"

#include <QApplication>

int main(int argc, char **argv)
{
    return testsupport::runTestsInScratchHome<QApplication>(argc, argv);
}
