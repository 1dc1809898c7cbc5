// pernix-cli against a simulated reader on COM7.
#include "com_dir.h"
#include "frames.h"
#include "reader_sim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace pernix::test {
namespace {

// The CLI's exit status and all it wrote to standard output.
struct CliRun {
    int status;
    std::string out;
};

// The arguments pass through the shell, so quoted text arrives as one argument and standard error
// is dropped. A run that did not exit normally reports status -1.
CliRun cli(const std::string& args)
{
    const std::string command = std::string(PERNIX_CLI) + " " + args + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class PernixCli : public ::testing::Test {
protected:
    // Every test drives COM7, which this links to the simulator before the test body runs.
    void SetUp() override { com.link(7, sim.devicePath()); }
    ComDir com;
    ReaderSim sim;
};

// Scripted replies answer in order: sam-status, find, select and read-base take one each, while
// open and close print 0x90 with none. With -n 4 select shows 4 of its 8 bytes.
TEST_F(PernixCli, RunsASequenceAndPrintsResultsAndData)
{
    sim.expect(reply(sdtReply(SdtForm::Serial, 0x90)));
    sim.expect(reply(sdtReply(SdtForm::Serial, 0x9F, {0, 0, 0, 0})));
    sim.expect(reply(sdtReply(SdtForm::Serial, 0x90, pattern(8, 1))));
    sim.expect(reply(sdtReply(SdtForm::Serial, 0x90, messageData({{0x41, 0x42}, {0xFF}}))));
    const CliRun run = cli("-p 7 -n 4 open sam-status find select read-base close");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "open: 144 (0x90)\n"
                       "sam-status: 144 (0x90)\n"
                       "find: 159 (0x9F)\n"
                       "  data (4): 00 00 00 00\n"
                       "select: 144 (0x90)\n"
                       "  data (4): 01 02 03 04\n"
                       "read-base: 144 (0x90)\n"
                       "  text (2): 41 42\n"
                       "  photo (1): FF\n"
                       "close: 144 (0x90)\n");
}

TEST_F(PernixCli, RawSendAndReceive)
{
    sim.expect(reply(sdtReply(SdtForm::Serial, 0x90)));
    // The quoted frame is sent as given; sleep lets the simulator answer before recv takes the 11
    // queued bytes. The raw commands print 1 for success and recv prints the count it read.
    const CliRun run = cli("-p 7 raw-open send 'AA AA AA 96 69 00 03 11 FF ED' sleep 300 recv 64 raw-close");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "raw-open: 1 (0x01)\n"
                       "send: 1 (0x01)\n"
                       "sleep: 0 (0x00)\n"
                       "recv: 11 (0x0B)\n"
                       "  data (11): AA AA AA 96 69 00 04 00 00 90 94\n"
                       "raw-close: 1 (0x01)\n");
}

// The card type 4 comes from the bytes 04 00, and the serial number 44332211 from 11 22 33 44
// printed lowest byte last. read-blocks shows the serial and then the data after it. The 0x0A
// error makes halt print -10, and one failed command makes the exit status 1.
TEST_F(PernixCli, IcCardSequence)
{
    sim.expect(reply(icFrame(0x00, {0x04, 0x00})));
    sim.expect(reply(icFrame(0x00, {0x08, 0x11, 0x22, 0x33, 0x44})));
    sim.expect(reply(icFrame(0x00, {0x11, 0x22, 0x33, 0x44, 0xA0, 0xA1})));
    sim.expect(reply(icError(0x0A)));
    const CliRun run = cli("-p 7 find-card 0x52 anticoll read-blocks 0 0 1 4 FFFFFFFFFFFF halt");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "find-card: 0 (0x00)\n"
                       "  card type: 4\n"
                       "anticoll: 0 (0x00)\n"
                       "  serial number: 44332211\n"
                       "read-blocks: 0 (0x00)\n"
                       "  serial number: 44332211\n"
                       "  data (2): A0 A1\n"
                       "halt: -10 failed\n");
}

// The count asked for is larger than the output the CLI shows, which stops at 8186 bytes: the 8
// sent and then zeros.
TEST_F(PernixCli, ShowingMoreThanTheBufferHoldsStopsAtTheBuffer)
{
    sim.expect(reply(sdtReply(SdtForm::Serial, 0x90, pattern(8, 1))));
    const CliRun run = cli("-p 7 -n 8192 sam-id");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("sam-id: 144 (0x90)\n  data (8186): 01 02 03 04 05 06 07 08 00 ", 0), 0u);
}

// A failing command exits 1 and prints its code with "failed". An unknown command, send without
// its bytes or a port that is not a number exits 2, and none of them sends anything to the reader.
TEST_F(PernixCli, FailuresAndBadUsage)
{
    const CliRun closed = cli("-p 7 -a 0 sam-status");
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.out, "sam-status: 1 (0x01) failed\n");
    EXPECT_EQ(cli("-p 7 no-such-command").status, 2);
    EXPECT_EQ(cli("-p 7 send").status, 2);
    EXPECT_EQ(cli("-p seven sam-status").status, 2);
    EXPECT_TRUE(sim.received().empty()) << "bad usage runs nothing";
}

} // namespace
} // namespace pernix::test
