// The browser tests run with a GUI application on the offscreen platform, in a home folder of
// their own (settings, documents, printed sheets, temporary files).
#include "scratch_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    testsupport::useScratchHome(home.path(), testsupport::TempFolder::InHome);
    testsupport::offscreenUnlessAsked();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
