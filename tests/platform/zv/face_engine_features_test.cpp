// The face engine over the trained detection and landmark libraries beside the synthetic feature
// network (the feature file of a build without trained networks put in place of the trained
// one): every face would score about alike, so the start is refused as for a synthetic detector,
// with the same log line and the same switch.
#include "log_text.h"
#include "zv/internal.hpp"

#include "Log.h"
#include "QJFeature.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using testsupport::currentLogText;

TEST(ZvFaceSyntheticFeatures, AreRefusedAtTheStartUnlessTheSwitchAllowsThem)
{
    // Called here, the feature library is this program's to load: its synthetic form, which zv
    // then gets too.
    ASSERT_EQ(EF_Size(), EF_FEATURE_SIZE);
    QTemporaryDir dir;
    _log_SetLogPath(dir.path().toUtf8().constData());
    unsetenv("ORVIDA_FACE_ALLOW_SYNTHETIC");
    EXPECT_EQ(zv::face::init(), -1);
    EXPECT_FALSE(zv::face::started());
    const std::string text = currentLogText();
    EXPECT_NE(text.find("face networks are synthetic; real face functions refused (the feature network scores a "
                        "dark and a light empty frame as strangers"),
              std::string::npos)
        << text;
    // The detector is the trained one.
    EXPECT_EQ(text.find("finds a face in a uniform black frame"), std::string::npos) << text;

    setenv("ORVIDA_FACE_ALLOW_SYNTHETIC", "1", 1);
    EXPECT_EQ(zv::face::init(), 0);
    EXPECT_NE(currentLogText().find("running on SYNTHETIC face networks (the feature network scores"),
              std::string::npos);
    zv::face::deinit();
    unsetenv("ORVIDA_FACE_ALLOW_SYNTHETIC");
}

} // namespace
