// The zd-snapshot tool: the picture it writes shows the camera's frame and the overlay text.
#include "sim_fixture.hpp"

#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Starts ZD_SNAPSHOT with the given arguments and waits for it to end. It returns the tool's exit
// code, or -1 if the tool ran past the time limit or did not end normally. This lets callers tell
// the tool's own error code (1) apart from an abort.
int run(const QStringList &arguments, QString *errors = nullptr)
{
    QProcess process;
    // The tool keeps what Qt keeps until it ends; in the sanitizer build that is no failure.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LSAN_OPTIONS", "detect_leaks=0");
    process.setProcessEnvironment(environment);
    process.start(ZD_SNAPSHOT, arguments);
    // Waits up to 60000 ms. On timeout it returns before reading standard error, so errors stays
    // unchanged.
    if (!process.waitForFinished(60000))
        return -1;
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Counts the pixels of area for which test is true; each bool adds 0 or 1. QRect's bottom() and
// right() are inclusive, so QRect(0, 0, 320, 60) covers x 0..319 and y 0..59, which is 19200
// pixels. The caller keeps area inside the image.
int countPixels(const QImage &image, const QRect &area, bool (*test)(const QColor &))
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixelColor(x, y));
    return n;
}

TEST(ZdSnapshot, ShowsTheFrameAndTheText)
{
    simtest::ScenarioDir dir;
    // A single-colour 640x480 picture as the camera's only frame, so any pixel that is not blue
    // comes from the overlay.
    dir.picture("blue.png", 640, 480, QColor(0, 0, 255));
    dir.write("scenario.json", R"({"cameras": [{"role": "assist", "frames": ["blue.png"]}]})");
    const QString out = dir.path("view.png");
    QString errors;
    ASSERT_EQ(run({"--scenario", dir.path("scenario.json"), "--output", out, "--text", "HELLO", "--colour", "FFFF00"},
                  &errors),
              0)
        << errors.toStdString();
    const QImage shot(out);
    // The picture keeps the size of the frame the camera gave.
    ASSERT_EQ(shot.size(), QSize(640, 480));
    // Ranges rather than exact colours, so edge pixels that are near the colour still count.
    const auto blue = [](const QColor &c) { return c.blue() > 200 && c.red() < 50 && c.green() < 50; };
    const auto yellow = [](const QColor &c) { return c.red() > 200 && c.green() > 200 && c.blue() < 80; };
    EXPECT_TRUE(blue(shot.pixelColor(320, 400))); // the frame
    EXPECT_GT(countPixels(shot, QRect(0, 0, 320, 60), yellow), 100); // the text in the top-left corner
    // QRect(0, 200, 640, 280) spans rows 200..479. No yellow there means the text stays in the
    // upper part of the picture.
    EXPECT_EQ(countPixels(shot, QRect(0, 200, 640, 280), yellow), 0);
}

TEST(ZdSnapshot, RendersTheDemoScenario)
{
    simtest::ScenarioDir dir;
    const QString out = dir.path("demo.png");
    QString errors;
    ASSERT_EQ(run({"--scenario", DEMO_SCENARIO, "--output", out}, &errors), 0) << errors.toStdString();
    const QImage shot(out);
    const auto red = [](const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    // An exact match on the background colour.
    const auto background = [](const QColor &c) { return c == QColor(233, 238, 244); };
    EXPECT_GT(countPixels(shot, QRect(0, 0, 320, 60), red), 100);
    // The frame must cover at least half of the picture, so fewer than half of all pixels may be
    // background.
    EXPECT_LT(countPixels(shot, shot.rect(), background), shot.width() * shot.height() / 2);
}

TEST(ZdSnapshot, ExplainsABadScenario)
{
    simtest::ScenarioDir dir;
    dir.write("scenario.json", R"({"cameras": [{"role": "front"}]})");
    QString errors;
    // Exit code 1 is the tool's own error exit. A crash would give -1 from run.
    EXPECT_EQ(run({"--scenario", dir.path("scenario.json"), "--output", dir.path("x.png")}, &errors), 1);
    EXPECT_TRUE(errors.contains("cameras[0].role")) << errors.toStdString();
}

TEST(ZdSnapshot, ExplainsAMissingCameraAndEndsCleanly)
{
    // The tool leaves here with device enumeration still running: the process must still end
    // with its own exit code and message, not abort.
    simtest::ScenarioDir dir;
    dir.write("scenario.json", R"({"cameras": [{"role": "assist"}]})");
    QString errors;
    // The scenario has a single camera, so index 3 names none.
    EXPECT_EQ(run({"--scenario", dir.path("scenario.json"), "--output", dir.path("x.png"), "--camera", "3"}, &errors),
              1);
    EXPECT_TRUE(errors.contains("no camera 3")) << errors.toStdString();
}

} // namespace
