// Identity cards through a reader plug-in named in the station's settings file. The names map
// to built-in backends; nothing is ever loaded from the name.
#include "zr.h"

#include "backend.hpp"
#include "settings.hpp"
#include "zsim/sim.hpp"

#include <cstring>
#include <mutex>
#include <string>

using zsim::arguments;
using zsim::describe;
using zsim::record;

namespace {

struct Reader {
    std::mutex mutex;
    zr::Backend *backend = nullptr; // the started one
    std::shared_ptr<const zr::Card> card; // the card read last
};

Reader &reader()
{
    static Reader r;
    return r;
}

// The configured plug-in's canonical name, or "" when it names none of the six (compared
// without case, as file names were).
std::string knownPlugin(const std::string &configured)
{
    for (const std::string &known : zsim::pluginNames()) {
        if (zr::lowerAscii(known) == zr::lowerAscii(configured))
            return known;
    }
    return {};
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

} // namespace

extern "C" {

int zrInitIdCard(void)
{
    Reader &r = reader();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.backend)
        r.backend->stop();
    r.backend = nullptr;
    r.card.reset();
    const std::string configured = zr::setting("idcard");
    const std::string plugin = knownPlugin(configured);
    int result = -1;
    if (!plugin.empty()) {
        zr::Backend &backend = zr::chooseBackend();
        result = backend.start(plugin);
        if (result == 0)
            r.backend = &backend;
    }
    record("zrInitIdCard", "", describe(result) + " {plugin " + describe(configured) + "}");
    return result;
}

int zrDeinitIdCard(void)
{
    Reader &r = reader();
    std::lock_guard<std::mutex> lock(r.mutex);
    const int result = r.backend ? 0 : -1;
    if (r.backend)
        r.backend->stop();
    r.backend = nullptr;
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
    if (r.backend) {
        r.card = r.backend->read();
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
    std::shared_ptr<const zr::Card> card;
    {
        Reader &r = reader();
        std::lock_guard<std::mutex> lock(r.mutex);
        card = r.card;
    }
    // Drawn or read outside the lock: the card is not changed by a read meanwhile.
    HBITMAP result = card ? card->image(kind) : nullptr;
    record("zrGetIdCardImage", arguments(kind), describe(zsim::handle("bitmap", result)));
    return result;
}

} // extern "C"
