// libKelvot over hidapi without a reader attached: every call fails cleanly.
#include "Kelvot.h"

#include <gtest/gtest.h>

namespace {

TEST(KelvotHelper, NoReaderMeansNoHandle)
{
    EXPECT_EQ(HIDOpen(0x0525, 0xA4A8), nullptr); // no build or test machine has this reader
}

TEST(KelvotHelper, NullHandlesAndArgumentsAreRefused)
{
    unsigned char buffer[KELVOT_READ_BUFFER_SIZE];
    int count = 99;
    char name[16] = "x";
    EXPECT_EQ(HIDClose(nullptr), -1);
    EXPECT_EQ(HIDWrite(nullptr, buffer, 4), -1);
    EXPECT_EQ(HIDRead(nullptr, buffer, &count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(HIDRead(nullptr, buffer, nullptr), -1);
    EXPECT_EQ(HIDVoice(nullptr, 100), -1);
    EXPECT_EQ(HIDGetProductStringANSI(nullptr, name, sizeof name), -1);
}

} // namespace
