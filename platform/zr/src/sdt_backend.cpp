// The real reader: every plug-in name starts one backend over the card-reader library, which
// speaks the reader's protocol on a serial port, a USB reader or the HID reader.
#include "backend.hpp"

#include "Log.h"
#include "Pernix.h"
#include "base_message.hpp"
#include "card_images.hpp"
#include "photo_module.hpp"
#include "port_finder.hpp"
#include "settings.hpp"
#include "zr.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace zr {
namespace {

// The select reply's data, which field 21 shows.
constexpr int kSelectDataSize = 8;

// A reader that stopped answering is looked for again at most this often: a search can cost a
// second per silent port, which a station without its reader must not spend at every poll. As
// long as the finder keeps a result, so that each look asks the ports, not the kept result.
constexpr std::chrono::seconds kFindAgainEvery = PortFinder::kKeep;

// Statuses that say the reader is not there to answer (unplugged, or its port gone), unlike
// its own answers such as "no card".
bool readerGone(int status)
{
    return status == PERNIX_SDT_PORT_ERROR || status == PERNIX_SDT_NO_REPLY || status == PERNIX_SDT_SEND_FAILED;
}

void logLine(int level, const std::string &message)
{
    log_OutputEx(level, "(%s)  %s\r\n", "zr", message.c_str());
}

std::string hex(const unsigned char *bytes, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

// What a status of the library means, where it is more than the reader's own byte.
std::string describeStatus(int status)
{
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(status) & 0xFFu);
    switch (status) {
    case PERNIX_SDT_PORT_ERROR:
        return "1 (port not open)";
    case PERNIX_SDT_NO_REPLY:
        return "2 (no reply)";
    case PERNIX_SDT_SEND_FAILED:
        return "3 (request not sent)";
    case PERNIX_SDT_BAD_REPLY:
        return "33 (malformed reply)";
    case 0x80:
        return std::string(code) + " (no card)";
    default:
        return code;
    }
}

class PernixPorts : public PortCalls {
public:
    int open(int port) override { return SDT_OpenPort(port); }
    int close(int port) override { return SDT_ClosePort(port); }
    int samStatus(int port) override { return SDT_GetSAMStatus(port, 0); }

    // The serial ports as the library names them: COMn in $PERNIX_COM_DIR, default /dev.
    std::vector<int> serialPorts() override
    {
        const char *dir = std::getenv("PERNIX_COM_DIR");
        const std::string folder = dir && *dir ? dir : "/dev";
        std::vector<int> ports;
        for (int port = kFirstSerialPort; port <= kLastSerialPort; ++port) {
            struct stat st {};
            if (::stat((folder + "/COM" + std::to_string(port)).c_str(), &st) == 0)
                ports.push_back(port);
        }
        return ports;
    }
};

class ReadCard : public Card {
public:
    ReadCard(BaseMessage message, std::optional<Photo> photo)
        : m_message(std::move(message)), m_photo(std::move(photo))
    {
        fields = fieldsOf(m_message);
    }

    HBITMAP image(int kind) const override
    {
        switch (kind) {
        case ZR_IMAGE_PHOTO:
            return m_photo ? winCreateBitmap(m_photo->width, m_photo->height, 24, m_photo->bgr.data(), m_photo->stride)
                           : nullptr;
        case ZR_IMAGE_CARD:
            return drawCardFront(m_message, m_photo ? &*m_photo : nullptr);
        case ZR_IMAGE_CARD_SECOND:
            return drawCardBack(m_message);
        default:
            return nullptr;
        }
    }

private:
    BaseMessage m_message;
    std::optional<Photo> m_photo;
};

class SdtReader : public Backend {
public:
    SdtReader() : m_finder(m_ports), m_data(PERNIX_SDT_MAX_DATA), m_text(PERNIX_SDT_MAX_DATA), m_photo(PERNIX_SDT_MAX_DATA) {}

    int start(const std::string &plugin) override
    {
        stop();
        int configured = 0;
        if (!configuredPort(configured))
            return -2;
        std::string report;
        m_port = m_finder.open(configured, report);
        if (m_port == 0) {
            logLine(LOG_LEVEL_ERROR, "No card reader for " + plugin + ": " + report);
            return -2;
        }
        logLine(LOG_LEVEL_INFO, "Card reader for " + plugin + " on port " + std::to_string(m_port) + " (" + report + ")");
        m_plugin = plugin;
        m_configured = configured;
        m_lost = false;
        m_lastFailure.clear();
        return 0;
    }

    void stop() override
    {
        if (m_port != 0)
            SDT_ClosePort(m_port);
        m_port = 0;
        m_lost = false;
    }

    // Find, select, read the base message. The buffers hold the most a reply can carry: the
    // library's calls take no capacity.
    std::shared_ptr<const Card> read() override
    {
        if (m_lost && !findAgain())
            return nullptr;
        if (m_port == 0)
            return nullptr;
        int status = SDT_StartFindIDCard(m_port, m_data.data(), 0);
        if (status != PERNIX_SDT_CARD_FOUND)
            return failed("finding a card gave ", status);
        std::fill(m_data.begin(), m_data.end(), 0);
        status = SDT_SelectIDCard(m_port, m_data.data(), 0);
        if (status != PERNIX_SDT_OK)
            return failed("selecting the card gave ", status);
        const std::string selectData = hex(m_data.data(), kSelectDataSize);
        int textLength = 0;
        int photoLength = 0;
        status = SDT_ReadBaseMsg(m_port, m_text.data(), &textLength, m_photo.data(), &photoLength, 0);
        if (status != PERNIX_SDT_OK)
            return failed("reading the card gave ", status);
        if (textLength != static_cast<int>(kTextBlockSize))
            return failed("the card's text has " + std::to_string(textLength) + " bytes, not "
                          + std::to_string(kTextBlockSize));
        m_lastFailure.clear();

        BaseMessage message = parseTextBlock(m_text.data());
        std::string why;
        std::optional<Photo> photo = photoModule()->decode(m_photo.data(), photoLength, why);
        // Once per card, not per read: the station reads a card on the reader again and again.
        const std::string cardKey = message.number + "/" + selectData;
        if (!photo && cardKey != m_lastPhotoless) {
            logLine(LOG_LEVEL_WARNING, "Card read without its chip photo: " + why);
            m_lastPhotoless = cardKey;
        } else if (photo) {
            m_lastPhotoless.clear();
        }
        auto card = std::make_shared<ReadCard>(std::move(message), std::move(photo));
        card->fields[ZR_FIELD_CHIP_SERIAL] = selectData;
        return card;
    }

private:
    // [ZR] Port: a port number of the library, or 0 or nothing for a search.
    static bool configuredPort(int &port)
    {
        const std::string value = setting("Port");
        char *end = nullptr;
        const long number = value.empty() ? 0 : std::strtol(value.c_str(), &end, 10);
        const bool whole = end && *end == '\0' && number >= 0 && number <= kHidPort;
        if (value.empty() || (whole && (number == 0 || isReaderPort(static_cast<int>(number))))) {
            port = static_cast<int>(number);
            return true;
        }
        logLine(LOG_LEVEL_ERROR, "The setting [ZR] Port = \"" + value
                                     + "\" is no port of the card reader (1..64 serial, 1001..1016 USB, 11001 HID; "
                                       "0 or none: search)");
        return false;
    }

    // A step of a read gave `status`: no card, or a reader that is gone, whose port is closed
    // then and looked for again (the configured port, or the search) on later reads. A reader
    // unplugged and plugged in again comes back so, without a new start of the station.
    std::shared_ptr<const Card> failed(const std::string &step, int status)
    {
        if (!readerGone(status))
            return failed(step + describeStatus(status));
        logLine(LOG_LEVEL_ERROR, "The card reader on port " + std::to_string(m_port) + " stopped answering (" + step
                                     + describeStatus(status) + "): its port is closed and the reader looked for "
                                     + "again every " + std::to_string(kFindAgainEvery.count()) + " s");
        SDT_ClosePort(m_port);
        m_port = 0;
        m_lost = true;
        m_nextFind = Clock::now(); // at once, for a reader that only hiccupped
        m_notFoundLogged = false;
        m_lastFailure.clear();
        return nullptr;
    }

    // Looks for the lost reader when it is time: true when it answers again.
    bool findAgain()
    {
        if (Clock::now() < m_nextFind)
            return false;
        std::string report;
        m_port = m_finder.open(m_configured, report);
        if (m_port == 0) {
            m_nextFind = Clock::now() + kFindAgainEvery;
            if (!m_notFoundLogged)
                logLine(LOG_LEVEL_INFO, "The card reader is not back yet: " + report);
            m_notFoundLogged = true;
            return false;
        }
        logLine(LOG_LEVEL_INFO, "Card reader for " + m_plugin + " found again on port " + std::to_string(m_port) + " ("
                                    + report + ")");
        m_lost = false;
        return true;
    }

    // No card: logged when the reason changes, since the station polls all the time.
    std::shared_ptr<const Card> failed(const std::string &reason)
    {
        const std::string failure = "No card read: " + reason;
        if (failure != m_lastFailure) {
            logLine(LOG_LEVEL_INFO, failure);
            m_lastFailure = failure;
        }
        return nullptr;
    }

    using Clock = std::chrono::steady_clock;

    PernixPorts m_ports;
    PortFinder m_finder;
    int m_port = 0;
    std::string m_plugin;
    int m_configured = 0;     // as started: a port, or 0 for the search
    bool m_lost = false;      // the reader stopped answering; m_port is closed
    Clock::time_point m_nextFind;
    bool m_notFoundLogged = false;
    std::vector<unsigned char> m_data;
    std::vector<unsigned char> m_text;
    std::vector<unsigned char> m_photo;
    std::string m_lastFailure;
    std::string m_lastPhotoless;
};

} // namespace

Backend &realBackend()
{
    static SdtReader reader;
    return reader;
}

} // namespace zr
