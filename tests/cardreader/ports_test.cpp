// Port numbers, ports kept open, the raw exports, USB discovery and the HID helper.
#include "Pernix.h"
#include "test_hooks.h"
#include "transport_reader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace pernix::test {
namespace {

// Each value sits just outside a valid range: 0 and 65 around 1 to 64, 1000 and 1017 around 1001
// to 1016, 11000 and 11002 around 11001.
const std::vector<int> kBadPorts = {0, -1, 65, 1000, 1017, 11000, 11002, 100000};

// The reload leaves no port kept open. The SDT exports answer PORT_ERROR, the product string and
// the raw open, send and receive answer 0, and the raw close answers 1 even for a port it refuses.
TEST(PernixPortNumbers, EveryExportRefusesPortsOutsideTheRanges)
{
    pernix::testing::reloadLibrary();
    unsigned char buf[PERNIX_SDT_MAX_DATA];
    char textOut[PERNIX_SAMID_TEXT_SIZE];
    int a = 0, b = 0, c = 0;
    for (int port : kBadPorts) {
        SCOPED_TRACE(port);
        EXPECT_EQ(SDT_OpenPort(port), PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_ClosePort(port), PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_ResetSAM(port, 1), PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_GetSAMStatus(port, 1), PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_GetSAMID(port, buf, 1), PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_GetSAMIDToStr(port, textOut, 1), PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_SetMaxRFByte(port, 1, 1), PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_StartFindIDCard(port, buf, 1), PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_SelectIDCard(port, buf, 1), PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_ReadBaseMsg(port, buf, &a, buf, &b, 1), PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_ReadBaseFPMsg(port, buf, &a, buf, &b, buf, &c, 1), PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_ReadNewAppMsg(port, buf, &a, 1), PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_ReadCardManage(port, buf, buf, 1), PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_ReadBaseMsgToFile(port, "/nonexistent/a", &a, "/nonexistent/b", &b, 1), PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_ReadBaseFPMsgToFile(port, "/nonexistent/a", &a, "/nonexistent/b", &b, "/nonexistent/c", &c, 1),
                  PERNIX_SDT_PORT_ERROR);
        EXPECT_EQ(SDT_HIDGetProductString(port, textOut, sizeof textOut, 1), 0);
        EXPECT_EQ(DMSDTCOMMU_Open(port), 0);
        EXPECT_EQ(DMSDTCOMMU_Close(port), 1);
        EXPECT_EQ(DMSDTCOMMU_SendBuffer(port, buf, 1), 0);
        EXPECT_EQ(DMSDTCOMMU_RecvBuffer(port, buf, 1), 0);
    }
}

// Both baud calls return UNSUPPORTED and leave the caller's value as it was.
TEST(PernixPortNumbers, ConstantExportsTouchNothing)
{
    unsigned int baud = 12345;
    EXPECT_EQ(SDT_GetCOMBaud(5, &baud), PERNIX_SDT_UNSUPPORTED);
    EXPECT_EQ(baud, 12345u);
    EXPECT_EQ(SDT_SetCOMBaud(5, 9600, 115200), PERNIX_SDT_UNSUPPORTED);
    EXPECT_EQ(SDT_ReadMngInfo(), 0);
}

TEST(PernixSerialPorts, SamIdTextOnPortZeroLeavesTheOutputAlone)
{
    pernix::testing::reloadLibrary();
    char textOut[PERNIX_SAMID_TEXT_SIZE] = "untouched";
    EXPECT_EQ(SDT_GetSAMIDToStr(0, textOut, 1), PERNIX_SDT_PORT_ERROR);
    EXPECT_STREQ(textOut, "untouched");
}

// 64 is the top of the serial range and must open, serve and close like any port below it.
TEST(PernixSerialPorts, PortSixtyFourBehavesLikeTheOthers)
{
    TransportReader reader(Transport::Serial, 64);
    EXPECT_EQ(SDT_OpenPort(64), PERNIX_SDT_OK);
    EXPECT_TRUE(reader.held());
    reader.sim().expect(reply(reader.reply(0x90)));
    EXPECT_EQ(SDT_ResetSAM(64, 0), 0x90);
    EXPECT_EQ(SDT_ClosePort(64), PERNIX_SDT_OK);
    EXPECT_FALSE(reader.held());
}

// A second open of a kept port returns OK and keeps the first open, so one close releases the
// device. A second close fails, while the raw close still returns 1.
TEST(PernixSerialPorts, OpeningTwiceKeepsTheFirstOpenAndClosingTwiceFails)
{
    TransportReader reader(Transport::Serial);
    EXPECT_EQ(SDT_OpenPort(5), PERNIX_SDT_OK);
    EXPECT_EQ(DMSDTCOMMU_Open(5), 1);
    EXPECT_EQ(SDT_OpenPort(5), PERNIX_SDT_OK);
    EXPECT_EQ(SDT_ClosePort(5), PERNIX_SDT_OK);
    EXPECT_FALSE(reader.held());
    EXPECT_EQ(SDT_ClosePort(5), PERNIX_SDT_PORT_ERROR);
    EXPECT_EQ(DMSDTCOMMU_Close(5), 1);
}

// A lock held through another descriptor makes the open fail, and a command on that port fails
// without sending a byte. Once that descriptor is closed its lock is gone and the open succeeds.
TEST(PernixSerialPorts, PortHeldByAnotherProgramCannotBeOpened)
{
    TransportReader reader(Transport::Serial);
    const int fd = ::open(reader.sim().devicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(SDT_OpenPort(5), PERNIX_SDT_PORT_ERROR);
    EXPECT_EQ(SDT_GetSAMStatus(5, 1), PERNIX_SDT_PORT_ERROR);
    EXPECT_TRUE(reader.sim().received().empty());
    ::close(fd);
    EXPECT_EQ(SDT_OpenPort(5), PERNIX_SDT_OK);
}

// Reloading runs the unload steps, which close port 5. With last argument 0 a command uses only a
// port already kept open, so it then fails.
TEST(PernixSerialPorts, UnloadClosesThePortsStillKeptOpen)
{
    TransportReader serial(Transport::Serial);
    ASSERT_EQ(SDT_OpenPort(5), PERNIX_SDT_OK);
    ASSERT_TRUE(serial.held());
    pernix::testing::reloadLibrary();
    EXPECT_FALSE(serial.held());
    EXPECT_EQ(SDT_GetSAMStatus(5, 0), PERNIX_SDT_PORT_ERROR);
}

// ---------------------------------------------------------------------------------------------

class PernixRawExports : public ::testing::Test {
protected:
    // The reader member is built with the fixture, before SetUp, so port 5 already leads to the
    // simulator when it is opened here.
    void SetUp() override { ASSERT_EQ(DMSDTCOMMU_Open(5), 1); }
    // Waits up to 1000 for the bytes to be queued on the library's side, so a receive that follows
    // finds them without waiting.
    void queue(const Bytes& bytes)
    {
        reader.sim().send(bytes);
        ASSERT_TRUE(reader.sim().waitUntilQueued(static_cast<int>(bytes.size()), 1000));
    }
    TransportReader reader{Transport::Serial};
};

// A null buffer or a negative count is refused with 0 before anything is written.
TEST_F(PernixRawExports, SendWritesTheBytesAsTheyAre)
{
    const Bytes bytes = {0x01, 0xAB, 0x00, 0xFF};
    EXPECT_EQ(DMSDTCOMMU_SendBuffer(5, bytes.data(), static_cast<int>(bytes.size())), 1);
    ASSERT_TRUE(reader.sim().waitForReceived(4, 1000));
    EXPECT_EQ(reader.sim().received(), bytes);
    EXPECT_EQ(DMSDTCOMMU_SendBuffer(5, nullptr, 3), 0);
    EXPECT_EQ(DMSDTCOMMU_SendBuffer(5, bytes.data(), -1), 0);
}

TEST_F(PernixRawExports, LargeSendIsWrittenWhole)
{
    // Larger than a terminal's buffer: the write must be carried on until every byte is out.
    const Bytes bytes = pattern(20000, 0);
    EXPECT_EQ(DMSDTCOMMU_SendBuffer(5, bytes.data(), static_cast<int>(bytes.size())), 1);
    ASSERT_TRUE(reader.sim().waitForReceived(bytes.size(), 2000));
    EXPECT_EQ(reader.sim().received(), bytes);
}

// Receive returns at once with what is queued, up to the size asked for: 20 queued bytes come out
// as two reads of 10, and nothing queued gives 0.
TEST_F(PernixRawExports, ReceiveTakesOnlyWhatIsQueued)
{
    unsigned char buf[32] = {};
    EXPECT_EQ(DMSDTCOMMU_RecvBuffer(5, buf, 10), 0) << "nothing queued";

    queue({1, 2, 3});
    EXPECT_EQ(DMSDTCOMMU_RecvBuffer(5, buf, 10), 3);
    EXPECT_EQ(Bytes(buf, buf + 3), Bytes({1, 2, 3}));

    queue(pattern(20, 100));
    EXPECT_EQ(DMSDTCOMMU_RecvBuffer(5, buf, 10), 10);
    EXPECT_EQ(Bytes(buf, buf + 10), pattern(10, 100));
    EXPECT_EQ(DMSDTCOMMU_RecvBuffer(5, buf, 10), 10) << "the rest stayed queued";
    EXPECT_EQ(Bytes(buf, buf + 10), pattern(10, 110));

    EXPECT_EQ(DMSDTCOMMU_RecvBuffer(5, nullptr, 10), 0);
}

// Only kept-open serial ports are served: the HID port 11001, port 6 that was never opened and
// port 5 after its close are all refused, and nothing reaches the simulator.
TEST_F(PernixRawExports, OnlyKeptOpenSerialPortsAreServed)
{
    unsigned char buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(DMSDTCOMMU_SendBuffer(11001, buf, 4), 0);
    EXPECT_EQ(DMSDTCOMMU_RecvBuffer(11001, buf, 4), 0);
    EXPECT_EQ(DMSDTCOMMU_SendBuffer(6, buf, 4), 0) << "port 6 is not kept open";
    EXPECT_EQ(DMSDTCOMMU_Close(5), 1);
    EXPECT_EQ(DMSDTCOMMU_SendBuffer(5, buf, 4), 0);
    EXPECT_EQ(DMSDTCOMMU_RecvBuffer(5, buf, 4), 0);
    EXPECT_TRUE(reader.sim().received().empty());
}

// ---------------------------------------------------------------------------------------------

class PernixUsbDiscovery : public ::testing::Test {
protected:
    // The library is reloaded on both sides so the substitute USB driver installed by a test does
    // not carry into the next one.
    void SetUp() override { pernix::testing::reloadLibrary(); }
    void TearDown() override { pernix::testing::reloadLibrary(); }
    // Installs a driver that lists these devices, each backed by a pseudo-terminal; the shared
    // probe counts opens and closes and can be set to fail controls.
    void devices(std::vector<PtyUsbDevice> list)
    {
        pernix::testing::setUsbDriver(makePtyUsbDriver(std::move(list), probe));
    }
    ReaderSim first, second;
    std::shared_ptr<UsbProbe> probe = std::make_shared<UsbProbe>();
};

// Only vid_0400&pid_c35a devices count, in any case: 1001 is the second listed device, 1002 the
// third, and there is no 1003. The raw open refuses USB ports with 0. Two opens count one per
// reader, and opening a kept reader again adds none.
TEST_F(PernixUsbDiscovery, ReadersAreCountedInEnumerationOrderAmongMatchingDevices)
{
    devices({{"usb-1-1:vid_046d&pid_c52b", first.devicePath()},
             {"usb-1-2:vid_0400&pid_c35a", first.devicePath()},
             {"usb-1-3:VID_0400&PID_C35A", second.devicePath()}}); // capitals match too
    EXPECT_EQ(SDT_OpenPort(1001), PERNIX_SDT_OK);
    EXPECT_EQ(SDT_OpenPort(1002), PERNIX_SDT_OK);
    EXPECT_EQ(SDT_OpenPort(1003), PERNIX_SDT_USB_NOT_FOUND);
    EXPECT_EQ(DMSDTCOMMU_Open(1003), 0);

    second.expect(reply(sdtReply(SdtForm::Serial, 0x90)));
    EXPECT_EQ(SDT_GetSAMStatus(1002, 0), 0x90);
    EXPECT_EQ(second.requests().size(), 1u);
    EXPECT_TRUE(first.requests().empty());
    EXPECT_EQ(probe->opens, 2);
    EXPECT_EQ(SDT_OpenPort(1002), PERNIX_SDT_OK);
    EXPECT_EQ(probe->opens, 2) << "an open reader is not opened again";
    EXPECT_EQ(SDT_ClosePort(1002), PERNIX_SDT_OK);
    EXPECT_EQ(SDT_ClosePort(1002), PERNIX_SDT_PORT_ERROR);
}

// An unopenable matching device still takes a number: 1001 fails, and 1002 remains the second
// matching device.
TEST_F(PernixUsbDiscovery, ReaderThatCannotBeOpenedIsNotFound)
{
    devices({{"usb-1-1:vid_0400&pid_c35a", ""}, {"usb-1-2:vid_0400&pid_c35a", second.devicePath()}});
    EXPECT_EQ(SDT_OpenPort(1001), PERNIX_SDT_USB_NOT_FOUND);
    EXPECT_EQ(SDT_OpenPort(1002), PERNIX_SDT_OK);
}

TEST_F(PernixUsbDiscovery, CommandOnAnAbsentReaderIsAPortError)
{
    devices({});
    EXPECT_EQ(SDT_GetSAMStatus(1001, 1), PERNIX_SDT_PORT_ERROR);
    EXPECT_EQ(SDT_OpenPort(1001), PERNIX_SDT_USB_NOT_FOUND);
}

// Failing any one of the four controls gives SEND_FAILED and leaves the output untouched, as does
// a control that returns fewer bytes than asked for.
TEST_F(PernixUsbDiscovery, FailedControlsGiveThree)
{
    devices({{"usb-1-1:vid_0400&pid_c35a", first.devicePath()}});
    ASSERT_EQ(SDT_OpenPort(1001), PERNIX_SDT_OK);
    for (uint32_t code : {0x222020u, 0x222024u, 0x222028u, 0x22202Cu}) {
        SCOPED_TRACE(code);
        probe->failingControl = code;
        first.expect(reply(sdtReply(SdtForm::Serial, 0x90, pattern(4))));
        unsigned char out[8] = {};
        EXPECT_EQ(SDT_GetSAMID(1001, out, 0), PERNIX_SDT_SEND_FAILED);
        EXPECT_EQ(out[0], 0);
    }
    probe->failingControl = 0;
    probe->shortReturn = 1; // a control returning fewer bytes than asked for
    first.expect(reply(sdtReply(SdtForm::Serial, 0x90, pattern(4))));
    EXPECT_EQ(SDT_GetSAMStatus(1001, 0), PERNIX_SDT_SEND_FAILED);
}

// The bytes arrive as one whole frame. With last argument 1 the reader is opened and closed for
// that call alone: one open and one close.
TEST_F(PernixUsbDiscovery, UsbFramesGoOutAsHeadAndBody)
{
    devices({{"usb-1-1:vid_0400&pid_c35a", first.devicePath()}});
    first.expect(reply(sdtReply(SdtForm::Serial, 0x90)));
    EXPECT_EQ(SDT_ResetSAM(1001, 1), 0x90);
    EXPECT_EQ(first.received(), Bytes({0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x10, 0xFF, 0xEC}));
    EXPECT_EQ(probe->opens, 1);
    EXPECT_EQ(probe->closes, 1);
}

// The real backend: with no reader attached 1001 is not found, and a command on 1016, the top of
// the USB range, is a port error.
TEST(PernixUsbLibusb, NoReaderPresentMeansNotFound)
{
    // The real backend; no build or test machine has this reader plugged in.
    pernix::testing::reloadLibrary();
    EXPECT_EQ(SDT_OpenPort(1001), PERNIX_SDT_USB_NOT_FOUND);
    EXPECT_EQ(SDT_GetSAMStatus(1016, 1), PERNIX_SDT_PORT_ERROR);
}

// ---------------------------------------------------------------------------------------------

TEST(PernixHidHelper, MissingHelperFailsEveryTimeUntilItIsPutThere)
{
    ReaderSim sim(Framing::Hid);
    ::setenv("FAKE_KELVOT_DEVICE", sim.devicePath().c_str(), 1);
    pernix::testing::reloadLibrary();
    TempDir folder;
    // The module folder points to an empty temporary folder, so no helper is found. Failure is not
    // remembered: every later open looks for the helper again, and once the file is copied in the
    // next open succeeds.
    pernix::testing::setModuleFolder(folder.path() + "/");
    EXPECT_EQ(SDT_OpenPort(11001), PERNIX_SDT_PORT_ERROR);
    EXPECT_EQ(SDT_GetSAMStatus(11001, 1), PERNIX_SDT_PORT_ERROR);
    EXPECT_EQ(SDT_OpenPort(11001), PERNIX_SDT_PORT_ERROR);

    std::filesystem::copy_file(fakeKelvotFolder() + "libKelvot.so", folder.file("libKelvot.so"));
    EXPECT_EQ(SDT_OpenPort(11001), PERNIX_SDT_OK);
    sim.expect(reply(sdtReply(SdtForm::Hid, 0x90)));
    EXPECT_EQ(SDT_GetSAMStatus(11001, 0), 0x90);
    pernix::testing::reloadLibrary();
    ::unsetenv("FAKE_KELVOT_DEVICE");
}

TEST(PernixHidHelper, HelperLackingAFunctionIsNotUsed)
{
    ReaderSim sim(Framing::Hid);
    ::setenv("FAKE_KELVOT_DEVICE", sim.devicePath().c_str(), 1);
    pernix::testing::reloadLibrary();
    // This folder holds the helper built without HIDVoice; the helper is refused as a whole, and
    // nothing is sent.
    pernix::testing::setModuleFolder(fakeKelvotWithoutVoiceFolder());
    EXPECT_EQ(SDT_OpenPort(11001), PERNIX_SDT_PORT_ERROR);
    EXPECT_EQ(SDT_GetSAMStatus(11001, 1), PERNIX_SDT_PORT_ERROR);
    EXPECT_EQ(DMSDTCOMMU_Open(11001), 0);
    EXPECT_TRUE(sim.received().empty());
    pernix::testing::reloadLibrary();
    ::unsetenv("FAKE_KELVOT_DEVICE");
}

TEST(PernixHidHelper, ReaderThatDoesNotOpenIsAPortError)
{
    pernix::testing::reloadLibrary();
    ::unsetenv("FAKE_KELVOT_DEVICE"); // the fake then finds no device
    pernix::testing::setModuleFolder(fakeKelvotFolder());
    // With FAKE_KELVOT_DEVICE unset the fake's HIDOpen returns null, and the port is reported as a
    // port error.
    EXPECT_EQ(SDT_OpenPort(11001), PERNIX_SDT_PORT_ERROR);
    EXPECT_EQ(SDT_ResetSAM(11001, 1), PERNIX_SDT_PORT_ERROR);
    pernix::testing::reloadLibrary();
}

TEST(PernixHidHelper, FailedWriteGivesThree)
{
    TransportReader reader(Transport::Hid);
    ::setenv("FAKE_KELVOT_WRITE_FAILS", "1", 1);
    // With FAKE_KELVOT_WRITE_FAILS set to 1 the fake's HIDWrite returns 0 bytes written, which
    // gives SEND_FAILED. The reader opened for this call is closed again afterwards.
    EXPECT_EQ(SDT_ResetSAM(11001, 1), PERNIX_SDT_SEND_FAILED);
    ::unsetenv("FAKE_KELVOT_WRITE_FAILS");
    EXPECT_FALSE(reader.held());
}

// A serial port gives 0, and HID with last argument 0 and no kept open port fails and leaves the
// buffer alone. Last argument 1 opens the reader only for the call and returns 15, the length of
// "Fake HID Reader".
TEST(PernixHidHelper, ProductString)
{
    TransportReader reader(Transport::Hid);
    char name[64] = "untouched";
    EXPECT_EQ(SDT_HIDGetProductString(3, name, sizeof name, 1), 0);
    EXPECT_EQ(SDT_HIDGetProductString(11001, name, sizeof name, 0), PERNIX_SDT_PORT_ERROR);
    EXPECT_STREQ(name, "untouched");

    EXPECT_EQ(SDT_HIDGetProductString(11001, name, sizeof name, 1), 15);
    EXPECT_STREQ(name, "Fake HID Reader");
    EXPECT_FALSE(reader.held()) << "opened for the call only";

    ASSERT_EQ(SDT_OpenPort(11001), PERNIX_SDT_OK);
    char shortName[5];
    // The fake copies at most length - 1 chars, so a 5-char buffer gets "Fake" and its terminator,
    // and the result is 4.
    EXPECT_EQ(SDT_HIDGetProductString(11001, shortName, sizeof shortName, 0), 4);
    EXPECT_STREQ(shortName, "Fake");
    EXPECT_TRUE(reader.held());
}

// One HID reader and one USB reader are both kept open, and the reload must close each of them
// once.
TEST(PernixUnload, ClosesTheHidReaderAndUsbReadersStillKeptOpen)
{
    TransportReader hid(Transport::Hid);
    ReaderSim usbSim;
    auto probe = std::make_shared<UsbProbe>();
    pernix::testing::setUsbDriver(makePtyUsbDriver({{"usb-1-1:vid_0400&pid_c35a", usbSim.devicePath()}}, probe));
    ASSERT_EQ(SDT_OpenPort(11001), PERNIX_SDT_OK);
    ASSERT_EQ(SDT_OpenPort(1001), PERNIX_SDT_OK);
    // Hold the helper ourselves, so that its counters outlive the library's own reference.
    void* helper = ::dlopen((fakeKelvotFolder() + "libKelvot.so").c_str(), RTLD_NOW);
    ASSERT_NE(helper, nullptr);
    pernix::testing::reloadLibrary();
    // The close count is read from the fake library kept loaded above, which must stay loaded
    // until this check has run.
    EXPECT_EQ(fakeKelvotCloses(fakeKelvotFolder()), 1);
    EXPECT_EQ(probe->closes, 1);
    ::dlclose(helper);
}

} // namespace
} // namespace pernix::test
