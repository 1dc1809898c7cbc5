// Identity cards through a reader plug-in named in the station's settings file. The names map
// to built-in backends; nothing is ever loaded from the name.
#include "zr.h"

#include "zsim/sim.hpp"

#include <chrono>
#include <cstring>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <thread>

using zsim::arguments;
using zsim::describe;
using zsim::record;

namespace {

struct Reader {
    std::mutex mutex;
    bool started = false;
    std::optional<zsim::Card> card; // the card read last
};

Reader &reader()
{
    static Reader r;
    return r;
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// The settings file the station keeps: the same folder and name it uses.
std::string settingsFile()
{
    char folder[MAX_PATH];
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_APPDATA, FALSE))
        return {};
    return std::string(folder) + "/Vantrel/Orvida/Orvida.ini";
}

// The configured plug-in's canonical name, or "" when it names none of the known ones.
std::string configuredPlugin(std::string &configured)
{
    char name[MAX_PATH] = "";
    const std::string file = settingsFile();
    if (!file.empty())
        GetPrivateProfileStringA("ZR", "idcard", "", name, sizeof name, file.c_str());
    configured = name;
    for (const std::string &known : zsim::pluginNames()) {
        if (lower(known) == lower(configured))
            return known;
    }
    return {};
}

int startPlugin(const std::string &plugin)
{
    if (!zsim::active()) {
        zsim::noteRealBackend();
        return -2;
    }
    const auto scenario = zsim::scenario();
    if (!scenario)
        return -2;
    const auto it = scenario->plugins.find(lower(plugin));
    const int scripted = it != scenario->plugins.end() ? it->second : scenario->pluginDefault;
    return scripted == 0 ? 0 : -2;
}

// Copies UTF-8 text into a 1024-byte buffer, cut before a character that would not fit.
void copyField(const std::string &text, char *buffer)
{
    std::size_t n = text.size();
    if (n > ZR_FIELD_BUFFER_SIZE - 1) {
        n = ZR_FIELD_BUFFER_SIZE - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

HBITMAP bitmapFromFile(const std::string &file)
{
    if (file.empty())
        return nullptr;
    try {
        const cv::Mat image = cv::imread(file, cv::IMREAD_COLOR);
        if (image.empty())
            return nullptr;
        return winCreateBitmap(image.cols, image.rows, 24, image.data, static_cast<int>(image.step));
    } catch (const cv::Exception &) {
        return nullptr;
    }
}

} // namespace

extern "C" {

int zrInitIdCard(void)
{
    Reader &r = reader();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.started = false;
    r.card.reset();
    std::string configured;
    const std::string plugin = configuredPlugin(configured);
    const int result = plugin.empty() ? -1 : startPlugin(plugin);
    if (result == 0) {
        r.started = true;
        zsim::readerStarted();
    }
    record("zrInitIdCard", "", describe(result) + " {plugin " + describe(configured) + "}");
    return result;
}

int zrDeinitIdCard(void)
{
    Reader &r = reader();
    std::lock_guard<std::mutex> lock(r.mutex);
    const int result = r.started ? 0 : -1;
    r.started = false;
    r.card.reset();
    record("zrDeinitIdCard", "", describe(result));
    return result;
}

int zrReadIdCard(void)
{
    Reader &r = reader();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.card.reset();
    int result = -1;
    if (r.started) {
        const auto scenario = zsim::scenario();
        if (scenario && scenario->readMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(scenario->readMs));
        r.card = zsim::takeCard();
        result = r.card ? 0 : -2;
    }
    record("zrReadIdCard", "", describe(result));
    return result;
}

int zrGetIdCardData(int index, char *buffer)
{
    int result = -1;
    if (buffer) {
        buffer[0] = '\0';
        Reader &r = reader();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.card && ((index >= 1 && index <= 15) || index == 21)) {
            const auto it = r.card->fields.find(index);
            copyField(it == r.card->fields.end() ? std::string() : it->second, buffer);
            result = 0;
        }
    }
    record("zrGetIdCardData", arguments(index, zsim::Raw{buffer ? "buffer" : "NULL"}),
           describe(result) + (result == 0 ? " {" + describe(buffer) + "}" : ""));
    return result;
}

HBITMAP zrGetIdCardImage(int kind)
{
    std::string file;
    {
        Reader &r = reader();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.card) {
            if (kind == ZR_IMAGE_PHOTO)
                file = r.card->photo;
            else if (kind == ZR_IMAGE_CARD)
                file = r.card->cardImage;
            else if (kind == ZR_IMAGE_CARD_SECOND)
                file = r.card->secondImage;
        }
    }
    HBITMAP result = bitmapFromFile(file);
    record("zrGetIdCardImage", arguments(kind), describe(zsim::handle("bitmap", result)));
    return result;
}

} // extern "C"
