// The exports' argument checks and result codes, and the fixed ordinal mapping.

#include "QJFacialPos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(FacialPosExports, PointCountIsKnownBeforeInit)
{
    EXPECT_EQ(QJFacialPosGetNums(), 25);
}

TEST(FacialPosExports, ReleaseBeforeInitReturnsZero)
{
    EXPECT_EQ(QJFacialPosRelease(), 0);
}

TEST(FacialPosExports, OrdinalTableMapsTheFixedNumbers)
{
    struct Expected {
        int ordinal;
        const char* name;
        void (*function)(void);
    };
    const Expected expected[] = {
        {1, "QJFacialPosInit", reinterpret_cast<void (*)(void)>(&QJFacialPosInit)},
        {2, "QJFacialPosExecute", reinterpret_cast<void (*)(void)>(&QJFacialPosExecute)},
        {3, "QJFacialPosExecute1", reinterpret_cast<void (*)(void)>(&QJFacialPosExecute1)},
        {4, "QJFacialPosGetNums", reinterpret_cast<void (*)(void)>(&QJFacialPosGetNums)},
        {5, "QJFacialPosRelease", reinterpret_cast<void (*)(void)>(&QJFacialPosRelease)},
    };
    for (int k = 0; k < QJFP_ORDINAL_COUNT; ++k) {
        SCOPED_TRACE(expected[k].name);
        EXPECT_EQ(QJFacialPosOrdinals[k].ordinal, expected[k].ordinal);
        EXPECT_STREQ(QJFacialPosOrdinals[k].name, expected[k].name);
        EXPECT_EQ(QJFacialPosOrdinals[k].function, expected[k].function);
    }
}

TEST(FacialPosExports, ChannelsOutsideTheTableHaveNoEngine)
{
    std::vector<unsigned char> image(64 * 64 * 3, 128);
    float points[50];
    float pose[4];
    ASSERT_EQ(QJFacialPosInit(2), QJFP_OK);
    for (short channel : {short(-1), short(2), short(255), short(256), short(-32768)}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(QJFacialPosExecute(channel, image.data(), 64, 64, 10, 10, 50, 50, points), QJFP_EXEC_NO_ENGINE);
        EXPECT_EQ(QJFacialPosExecute1(channel, image.data(), 64, 64, 10, 10, 50, 50, points, pose),
                  QJFP_EXEC1_NO_ENGINE);
    }
    QJFacialPosRelease();
}

} // namespace
