/*
 * Tests the zr card-reader calls against a scripted scenario. Each test gets its own
 * XDG_CONFIG_HOME with an Orvida.ini in it, writes the plugin name into the "idcard" key of
 * section "ZR", and then calls zrInitIdCard, which reads that key at the moment of the call.
 * dir.use loads the JSON scenario that sets start results and the cards. zrReadIdCard then yields
 * those cards, and zrGetIdCardData and zrGetIdCardImage read the current card. simtest::journalOf
 * returns the recorded calls so the tests can check which plugin each start saw.
 */
#include "sim_fixture.hpp"
#include "zr.h"
#include "zv.h"

#include <QDir>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

class Reader : public ::testing::Test {
protected:
    // The variable must be set before anything reads the settings, so each test's ini lives in its
    // own temporary folder.
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
        ASSERT_TRUE(QDir().mkpath(config.path() + "/Vantrel/Orvida"));
        settings = (config.path() + "/Vantrel/Orvida/Orvida.ini").toStdString();
    }

    // Only the key is written here; zrInitIdCard reads it when called, so changing it between
    // starts changes the plugin.
    void choose(const char *plugin) { ASSERT_TRUE(WritePrivateProfileStringA("ZR", "idcard", plugin, settings.c_str())); }

    std::string field(int index)
    {
        char buffer[ZR_FIELD_BUFFER_SIZE];
        // The buffer is filled with 'x' so that the returned string shows what zrGetIdCardData
        // wrote, up to its terminator, even when no card is present.
        std::memset(buffer, 'x', sizeof buffer);
        zrGetIdCardData(index, buffer);
        return buffer;
    }

    QTemporaryDir config;
    std::string settings;
    simtest::ScenarioDir dir;
};

TEST_F(Reader, StartsThePluginNamedInTheSettingsAtThatMoment)
{
    // A plugin missing from the "plugins" list gets the default -2. So alven and bosk fail, carem
    // returns 0 and ends the loop.
    ASSERT_EQ(dir.use(R"({"reader": {"default": -2, "plugins": {"idcard_Dalmet.dll": -2, "reader_carem.dll": 0}}})"), 0);
    EXPECT_EQ(zrInitIdCard(), -1); // no settings file yet
    choose("idcard_Dalmet.dll");
    EXPECT_EQ(zrInitIdCard(), -2);
    // Probing as the station does: each candidate written into the key, then a start.
    int result = -1;
    for (const char *candidate : {"idcard_alven.dll", "reader_bosk.dll", "reader_carem.dll", "reader_dutin.dll"}) {
        choose(candidate);
        result = zrInitIdCard();
        if (result == 0)
            break;
    }
    EXPECT_EQ(result, 0);
    const auto starts = simtest::journalOf("zrInitIdCard");
    // There are 5 starts: one with no file, one with Dalmet, then alven, bosk and carem. The loop
    // stops before dutin.
    ASSERT_EQ(starts.size(), 5u);
    EXPECT_EQ(starts[0], "zrInitIdCard() = -1 {plugin \"\"}");
    EXPECT_EQ(starts[1], "zrInitIdCard() = -2 {plugin \"idcard_Dalmet.dll\"}");
    EXPECT_EQ(starts[4], "zrInitIdCard() = 0 {plugin \"reader_carem.dll\"}");
    // The first deinit ends the started plugin and returns 0. The second finds nothing started and
    // returns -1.
    EXPECT_EQ(zrDeinitIdCard(), 0);
    EXPECT_EQ(zrDeinitIdCard(), -1);
}

TEST_F(Reader, NamesAreIdentifiersNeverLibrariesToLoad)
{
    ASSERT_EQ(dir.use(R"({})"), 0);
    // With the empty scenario a known name starts with 0, so each -1 here comes from the name
    // alone: a path, a relative path, a name without its extension, or a system library.
    for (const char *name : {"/tmp/evil.so", "../idcard_Dalmet.dll", "idcard_Dalmet", "libc.so.6"}) {
        choose(name);
        EXPECT_EQ(zrInitIdCard(), -1) << name;
    }
    choose("IDCARD_DALMET.DLL"); // the names compare without case, as file names did
    EXPECT_EQ(zrInitIdCard(), 0);
    zrDeinitIdCard();
}

TEST_F(Reader, CardsAfterTheirPollsWithFieldsAndImages)
{
    dir.picture("photo.png", 102, 126, QColor(200, 150, 100));
    dir.picture("front.png", 320, 200, QColor(10, 20, 30));
    // The first card is withheld for two polls. Its "fields" entry sets one field by its index,
    // here the one read as ZR_FIELD_ADDRESS. The second card has only a name.
    ASSERT_EQ(dir.use(R"({"cards": [
        {"afterPolls": 2, "name": "Zhang San", "gender": "M", "birthDate": "1990-03-07", "number": "110101199003070011",
         "validStart": "2015-03-01", "validEnd": "", "chipSerial": "A1B2", "photo": "photo.png",
         "cardImage": "front.png", "fields": {"7": "Road 1"}},
        {"name": "Li Si"}]})"),
              0);
    choose("idcard_Dalmet.dll");
    ASSERT_EQ(zrInitIdCard(), 0);
    // Polls 1 and 2 return -2. The third read returns 0 and makes the card current.
    EXPECT_EQ(zrReadIdCard(), -2);
    EXPECT_EQ(field(1), ""); // no card: still a terminated text
    EXPECT_EQ(zrReadIdCard(), -2);
    ASSERT_EQ(zrReadIdCard(), 0);
    EXPECT_EQ(field(ZR_FIELD_NAME), "Zhang San");
    // birthDate "1990-03-07" is split into "1990" and "03". An empty validEnd reads back as "0".
    EXPECT_EQ(field(ZR_FIELD_BIRTH_YEAR), "1990");
    EXPECT_EQ(field(ZR_FIELD_BIRTH_MONTH), "03");
    EXPECT_EQ(field(ZR_FIELD_VALID_END_YEAR), "0");
    EXPECT_EQ(field(ZR_FIELD_ADDRESS), "Road 1");
    EXPECT_EQ(field(ZR_FIELD_NATION), "");
    EXPECT_EQ(field(ZR_FIELD_CHIP_SERIAL), "A1B2");
    // An index of 16 is refused with -1 before the null buffer is used.
    EXPECT_EQ(zrGetIdCardData(16, nullptr), -1);

    HBITMAP photo = zrGetIdCardImage(ZR_IMAGE_PHOTO);
    ASSERT_NE(photo, nullptr);
    // The image is read after the bitmap is deleted. Byte 2 of its first pixel is the red 200 of
    // QColor(200, 150, 100), so the pixels are stored blue first.
    ZvImage image = zvCreateImageFromDDB(photo, 0);
    EXPECT_TRUE(DeleteObject(photo));
    EXPECT_EQ(zvGetImageProperty(image, ZV_IMAGE_WIDTH), 102);
    EXPECT_EQ(zvGetImageData(image)[2], 200);
    zvReleaseImage(image);
    HBITMAP front = zrGetIdCardImage(ZR_IMAGE_CARD);
    EXPECT_NE(front, nullptr);
    DeleteObject(front);
    // The scenario gives no second card side, so the result is null.
    EXPECT_EQ(zrGetIdCardImage(ZR_IMAGE_CARD_SECOND), nullptr);

    ASSERT_EQ(zrReadIdCard(), 0); // the second card needs no wait
    EXPECT_EQ(field(ZR_FIELD_NAME), "Li Si");
    // The second card names no photo, so no bitmap is returned for it.
    EXPECT_EQ(zrGetIdCardImage(ZR_IMAGE_PHOTO), nullptr);
    EXPECT_EQ(zrReadIdCard(), -2); // no more cards
    EXPECT_EQ(field(ZR_FIELD_NAME), "");
    zrDeinitIdCard();
    // After deinit, reads are refused with -1 rather than -2.
    EXPECT_EQ(zrReadIdCard(), -1);
}

TEST_F(Reader, LongFieldsAreCutWithinTheBufferAtACharacterBoundary)
{
    std::string longName;
    // Each character is three bytes, so 600 of them make 1800 bytes, well past the 1024-byte
    // buffer.
    for (int i = 0; i < 600; ++i)
        longName += "\xE5\xBC\xA0"; // 1800 bytes of three-byte characters
    ASSERT_EQ(dir.use(R"({"cards": [{"name": ")" + longName + R"("}]})"), 0);
    choose("idcard_Dalmet.dll");
    ASSERT_EQ(zrInitIdCard(), 0);
    ASSERT_EQ(zrReadIdCard(), 0);
    // Sixteen '#' guard bytes follow the 1024 bytes that may be written.
    char buffer[ZR_FIELD_BUFFER_SIZE + 16];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(zrGetIdCardData(ZR_FIELD_NAME, buffer), 0);
    // 1024 bytes less the terminator leaves 1023, and 1023 % 3 is 0. The text is therefore 1023
    // bytes, 341 whole characters, with no character split.
    EXPECT_EQ(std::strlen(buffer), 1023u - 1023u % 3);
    EXPECT_EQ(buffer[ZR_FIELD_BUFFER_SIZE], '#'); // nothing written past the 1024 bytes
    zrDeinitIdCard();
}

} // namespace
