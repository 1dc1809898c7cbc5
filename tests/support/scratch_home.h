// Points a test program at a home folder of its own, so the settings file, the documents folder,
// the log (and, when asked, temporary files) are scratch ones and the user's are never touched.
#ifndef ORVIDA_TESTS_SCRATCH_HOME_H
#define ORVIDA_TESTS_SCRATCH_HOME_H

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace testsupport {

enum class TempFolder { System, InHome };

// Sets HOME and XDG_CONFIG_HOME to `home`, makes its "Documents" folder and sends the log to
// `home`/log; with TempFolder::InHome TMPDIR becomes `home`/tmp as well. Call before the
// application object is made.
void useScratchHome(const QString &home, TempFolder temp = TempFolder::System);

// The offscreen platform, unless the environment asks for another: test discovery runs the
// program without the test's environment.
void offscreenUnlessAsked();

// The whole main of such a test program: a scratch home, the offscreen platform, an application
// of type App (QGuiApplication or QApplication), then every test case.
template <typename App>
int runTestsInScratchHome(int argc, char **argv, TempFolder temp = TempFolder::System)
{
    QTemporaryDir home;
    useScratchHome(home.path(), temp);
    offscreenUnlessAsked();
    App app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace testsupport

#endif
