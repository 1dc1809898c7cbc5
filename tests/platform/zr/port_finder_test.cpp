// Finding the reader's port: the configured one, or HID, USB, then the serial ports that exist,
// with the result kept for five seconds. The library's calls are scripted here.
#include "Pernix.h"
#include "port_finder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using zr::PortFinder;

// Ports that open, ports whose reader answers, and the calls made, in order.
class ScriptedPorts : public zr::PortCalls {
public:
    std::map<int, int> openResults;  // missing: 1 (serial), 9 (USB), 1 (HID)
    std::set<int> answering;         // open ports whose security module answers 0x90
    std::vector<int> serial;         // COMn that exist
    std::vector<std::string> calls;

    int open(int port) override
    {
        calls.push_back("open " + std::to_string(port));
        const auto it = openResults.find(port);
        if (it != openResults.end())
            return it->second;
        return port >= zr::kFirstUsbPort && port <= zr::kLastUsbPort ? PERNIX_SDT_USB_NOT_FOUND : PERNIX_SDT_PORT_ERROR;
    }
    int close(int port) override
    {
        calls.push_back("close " + std::to_string(port));
        return PERNIX_SDT_OK;
    }
    int samStatus(int port) override
    {
        calls.push_back("sam " + std::to_string(port));
        return answering.count(port) ? PERNIX_SDT_OK : PERNIX_SDT_NO_REPLY;
    }
    std::vector<int> serialPorts() override { return serial; }
};

class Finder : public ::testing::Test {
protected:
    int open(int configured)
    {
        std::string report;
        return finder.open(configured, report);
    }

    ScriptedPorts ports;
    PortFinder::Clock::time_point now{};
    PortFinder finder{ports, [this] { return now; }};
};

TEST_F(Finder, SearchesHidThenUsbUntilNoneIsPresentThenTheSerialPortsThatExist)
{
    ports.openResults = {{1001, PERNIX_SDT_OK}, {1002, PERNIX_SDT_OK}, {2, PERNIX_SDT_OK}, {7, PERNIX_SDT_OK}};
    ports.answering = {7};
    ports.serial = {2, 5, 7, 9};
    EXPECT_EQ(open(0), 7);
    const std::vector<std::string> expected = {
        "open 11001",                                   // HID: not there
        "open 1001", "sam 1001", "close 1001",          // a USB reader that does not answer
        "open 1002", "sam 1002", "close 1002", "open 1003", // the third is not present: no more
        "open 2", "sam 2", "close 2",                   // a silent serial port
        "open 5",                                       // in use or gone
        "open 7", "sam 7",                              // the reader, kept open
    };
    EXPECT_EQ(ports.calls, expected);
}

TEST_F(Finder, TakesTheHidReaderFirst)
{
    ports.openResults = {{11001, PERNIX_SDT_OK}};
    ports.answering = {11001};
    ports.serial = {1};
    EXPECT_EQ(open(0), 11001);
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"open 11001", "sam 11001"}));
}

TEST_F(Finder, AConfiguredPortIsTheOnlyOneTried)
{
    ports.openResults = {{3, PERNIX_SDT_OK}, {11001, PERNIX_SDT_OK}};
    ports.answering = {11001};
    ports.serial = {3};
    EXPECT_EQ(open(3), 0);
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"open 3", "sam 3", "close 3"}));
}

TEST_F(Finder, NoReaderIsKeptForFiveSecondsSoTheStationsSixStartsSearchOnce)
{
    ports.openResults = {{4, PERNIX_SDT_OK}};
    ports.serial = {4};
    EXPECT_EQ(open(0), 0);
    const std::size_t searched = ports.calls.size();
    for (int start = 0; start < 5; ++start) {
        now += std::chrono::milliseconds(900);
        EXPECT_EQ(open(0), 0);
    }
    EXPECT_EQ(ports.calls.size(), searched);
    now += std::chrono::milliseconds(600); // 5.1 s after the search
    ports.answering = {4};
    EXPECT_EQ(open(0), 4);
}

TEST_F(Finder, AFoundPortIsOpenedAgainWithoutASearchAndSearchedAgainWhenItFellSilent)
{
    ports.openResults = {{2, PERNIX_SDT_OK}, {6, PERNIX_SDT_OK}};
    ports.answering = {6};
    ports.serial = {2, 6};
    ASSERT_EQ(open(0), 6);
    ports.calls.clear();
    now += std::chrono::seconds(1);
    EXPECT_EQ(open(0), 6);
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"open 6", "sam 6"}));

    ports.calls.clear();
    ports.answering = {2};
    EXPECT_EQ(open(0), 2);
    EXPECT_EQ(ports.calls.front(), "open 6");
    EXPECT_EQ(ports.calls.back(), "sam 2");
}

TEST_F(Finder, AConfiguredPortThatFellSilentIsTriedOnceNotTwice)
{
    ports.openResults = {{3, PERNIX_SDT_OK}};
    ports.answering = {3};
    ASSERT_EQ(open(3), 3);
    ports.calls.clear();
    ports.answering.clear();
    now += std::chrono::seconds(1);
    EXPECT_EQ(open(3), 0);
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"open 3", "sam 3", "close 3"}));
}

TEST_F(Finder, AnotherSettingIsNotAnsweredFromTheKeptResult)
{
    ports.openResults = {{5, PERNIX_SDT_OK}};
    ports.answering = {5};
    EXPECT_EQ(open(0), 0); // no serial port exists for the search
    ports.calls.clear();
    EXPECT_EQ(open(5), 5);
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"open 5", "sam 5"}));
}

TEST_F(Finder, TheReportSaysWhatWasTried)
{
    ports.openResults = {{3, PERNIX_SDT_OK}};
    ports.serial = {3};
    std::string report;
    EXPECT_EQ(finder.open(0, report), 0);
    EXPECT_EQ(report, "port 11001: not opened (1); port 1001: not opened (9); port 3: no reader (status 2)");
}

} // namespace
