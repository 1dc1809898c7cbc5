// State of the simulated devices and the journal; one lock guards both.
#include "zsim.h"
#include "zsim/sim.hpp"

#include "Log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace zsim {

namespace {

using Clock = std::chrono::steady_clock;
// At most this many entries stay in memory. Past it the oldest entry is dropped, so each new entry
// shifts the indices that zsimJournalEntry sees down by one.
constexpr std::size_t kJournalLimit = 100000;

// All simulator state. Every member is read or written only with `mutex` held.
struct State {
    std::mutex mutex;
    // Set by the first startOver, so the scenario is read once unless zsimReset reads it again.
    bool loaded = false;
    bool active = false;
    std::shared_ptr<const Scenario> scenario;
    // The message of the last failed load. It is empty when the scenario was read or no scenario
    // is in use.
    std::string error;

    // One flag per scenario camera, indexed by camera number.
    std::vector<bool> attached;
    // Calls made so far, each being the position of the next scripted answer. faceCalls keeps one
    // counter per camera.
    std::size_t scoreCalls = 0;
    std::size_t livenessCalls = 0;
    std::vector<std::size_t> faceCalls;

    // The score of the last card handed out. It is -1 until a card is handed out, and from then on
    // it overrides the score script.
    int cardScore = -1;
    std::size_t nextCard = 0;
    // Polls and time counted since the reader started or the last card was handed out. takeCard
    // compares them with the next card's waits.
    int pollsWaited = 0;
    Clock::time_point cardClock = Clock::now();

    std::deque<std::string> journal;
    std::FILE *journalFile = nullptr;
    // Set on the first record so the journal file is opened, or its failure reported, once per
    // process. startOver leaves both this flag and the open file as they are.
    bool journalFileTried = false;
};

// Start time for the timestamps written to the journal file.
const Clock::time_point processStart = Clock::now();

// Built on first use, and it lives for the rest of the process.
State &state()
{
    static State s;
    return s;
}

// A scenario that could not be read: no devices, and nothing starts.
std::shared_ptr<Scenario> brokenScenario()
{
    auto s = std::make_shared<Scenario>();
    s->faceInit = -1;
    s->pluginDefault = -2;
    return s;
}

// Must be called with the mutex held. A null or empty path turns the simulator off and leaves no
// scenario. A path that fails to load still turns it on, with the broken scenario and with the
// error kept for zsimScenarioError. Every counter and the in-memory journal start over, and each
// camera's attached flag starts from its "present" value.
void startOver(State &s, const char *path)
{
    s.loaded = true;
    s.error.clear();
    s.active = path && *path;
    s.scenario.reset();
    if (s.active) {
        std::string error;
        std::shared_ptr<Scenario> scenario = loadScenario(path, error);
        if (!scenario) {
            s.error = error;
            scenario = brokenScenario();
            // A load failure is reported both to the log and to standard error.
            log_OutputEx(LOG_LEVEL_ERROR, "(%s)  %s\r\n", "zsim", error.c_str());
            std::fprintf(stderr, "simulated devices: %s\n", error.c_str());
        }
        s.scenario = scenario;
    }
    const std::size_t cameras = s.scenario ? s.scenario->cameras.size() : 0;
    s.attached.assign(cameras, false);
    for (std::size_t i = 0; i < cameras; ++i)
        s.attached[i] = s.scenario->cameras[i].present;
    s.scoreCalls = 0;
    s.livenessCalls = 0;
    s.faceCalls.assign(cameras, 0);
    s.cardScore = -1;
    s.nextCard = 0;
    s.pollsWaited = 0;
    s.cardClock = Clock::now();
    s.journal.clear();
}

// Must be called with the mutex held. The first call reads the scenario named by ORVIDA_SIM.
State &loaded()
{
    State &s = state();
    if (!s.loaded)
        startOver(s, std::getenv("ORVIDA_SIM"));
    return s;
}

// Quotes text for the journal. A quote or backslash gets a backslash before it, and control bytes
// and 0x7F become \xHH, so a tab is written as \x09 and an entry stays on one line. Every other
// byte, UTF-8 included, passes unchanged.
void escapeInto(std::string &out, const char *text, std::size_t length)
{
    out += '"';
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

} // namespace

bool active()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return loaded().active;
}

std::shared_ptr<const Scenario> scenario()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return loaded().scenario;
}

bool isAttached(int camera)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    loaded();
    // A camera number outside the scenario's range counts as detached.
    return camera >= 0 && static_cast<std::size_t>(camera) < s.attached.size() && s.attached[camera];
}

void setAttached(int camera, bool attached)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    loaded();
    // Camera numbers outside the scenario's range are ignored.
    if (camera >= 0 && static_cast<std::size_t>(camera) < s.attached.size())
        s.attached[camera] = attached;
}

std::vector<int> attachedCameras()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    loaded();
    std::vector<int> out;
    for (std::size_t i = 0; i < s.attached.size(); ++i) {
        if (s.attached[i])
            out.push_back(static_cast<int>(i));
    }
    return out;
}

// Without a scenario, which means the real backend, the answer is -1. Once a card has been handed
// out, its score answers every later call and the score script does not advance. Otherwise the
// call count picks the next scripted value, with 80 passed as the fallback.
int nextScore()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    loaded();
    if (!s.scenario)
        return -1;
    if (s.cardScore >= 0)
        return s.cardScore;
    return s.scenario->scores.at(s.scoreCalls++, 80);
}

int nextLiveness()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    loaded();
    // Works like nextScore: -1 without a scenario, otherwise the next scripted value with 1 as the
    // fallback.
    return s.scenario ? s.scenario->liveness.at(s.livenessCalls++, 1) : -1;
}

bool nextFacePresent(int camera)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    loaded();
    // An unknown camera, or no scenario, gives false. Otherwise that camera's own counter picks
    // its next scripted value, with true as the fallback.
    const Camera *c = s.scenario ? s.scenario->camera(camera) : nullptr;
    if (!c)
        return false;
    return c->face.at(s.faceCalls[camera]++, true);
}

// Restarts both waits of the next card, so its afterPolls and afterMs count from the reader's
// start.
void readerStarted()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    loaded();
    s.cardClock = Clock::now();
    s.pollsWaited = 0;
}

// Hands out the cards in order, each once its waits are over. After the last card it gives
// nothing, unless repeatCards is set, in which case it starts again from the first. For example, a
// card with afterPolls 2 and afterMs 0 is refused on the first two calls, which raise pollsWaited
// to 1 and 2, and is returned on the third.
std::optional<Card> takeCard()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    loaded();
    if (!s.scenario || s.scenario->cards.empty())
        return std::nullopt;
    const std::vector<Card> &cards = s.scenario->cards;
    if (s.nextCard >= cards.size()) {
        if (!s.scenario->repeatCards)
            return std::nullopt;
        s.nextCard = 0;
    }
    const Card &card = cards[s.nextCard];
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.cardClock).count();
    // Both waits must be over before the card is handed out. Each refused call counts as one poll.
    if (s.pollsWaited < card.afterPolls || waited < card.afterMs) {
        ++s.pollsWaited;
        return std::nullopt;
    }
    // Handing out a card moves on to the next one, makes its score the answer of nextScore, and
    // restarts both waits for the card after it.
    ++s.nextCard;
    s.cardScore = card.score;
    s.pollsWaited = 0;
    s.cardClock = Clock::now();
    return card;
}

std::string describe(long long value)
{
    return std::to_string(value);
}

std::string describe(const char *text)
{
    if (!text)
        return "NULL";
    std::string out;
    escapeInto(out, text, std::strlen(text));
    return out;
}

std::string describe(const std::string &text)
{
    std::string out;
    escapeInto(out, text.data(), text.size());
    return out;
}

// Shows a handle as its kind and the low 48 bits of its value, or NULL when the value is zero.
std::string describe(const Handle &h)
{
    if (!h.value)
        return "NULL";
    return std::string(h.kind) + "#" + std::to_string(h.value & ((std::uintptr_t(1) << 48) - 1));
}

// The entry is built before the lock is taken. The journal file is opened on the first record, for
// appending, from ORVIDA_SIM_JOURNAL when that is set and not empty.
void record(const char *function, const std::string &arguments, const std::string &result)
{
    std::string entry = function;
    entry += '(';
    entry += arguments;
    entry += ") = ";
    entry += result;

    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    loaded();
    if (!s.journalFileTried) {
        s.journalFileTried = true;
        if (const char *path = std::getenv("ORVIDA_SIM_JOURNAL"); path && *path) {
            s.journalFile = std::fopen(path, "ae");
            if (!s.journalFile)
                std::fprintf(stderr, "simulated devices: cannot write the journal file \"%s\"\n", path);
        }
    }
    // Each file line starts with the milliseconds since process start and is flushed at once, so
    // the file holds every call up to the last one even if the process ends abruptly.
    if (s.journalFile) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - processStart).count();
        std::fprintf(s.journalFile, "%lld %s\n", static_cast<long long>(ms), entry.c_str());
        std::fflush(s.journalFile);
    }
    s.journal.push_back(std::move(entry));
    if (s.journal.size() > kJournalLimit)
        s.journal.pop_front();
}

} // namespace zsim

using namespace zsim;

extern "C" {

int zsimActive(void)
{
    return zsim::active() ? 1 : 0;
}

// A null path falls back to ORVIDA_SIM, and an empty one turns the simulator off. Returns -1 only
// when the named scenario failed to load.
int zsimReset(const char *path)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    startOver(s, path ? path : std::getenv("ORVIDA_SIM"));
    return s.error.empty() ? 0 : -1;
}

// Checks a scenario file without touching the state in use. The message, or "" on success, is
// written cut to `size` bytes.
int zsimCheckScenario(const char *path, char *error, int size)
{
    std::string message;
    const bool ok = path && loadScenario(path, message);
    if (!path)
        message = "no scenario file given";
    if (error && size > 0) {
        std::snprintf(error, static_cast<std::size_t>(size), "%s", ok ? "" : message.c_str());
    }
    return ok ? 0 : -1;
}

int zsimScenarioError(char *buffer, int size)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    loaded();
    if (buffer && size > 0)
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", s.error.c_str());
    // Returns the full length of the message, which exceeds size - 1 when the copy was cut.
    return static_cast<int>(s.error.size());
}

// The journal calls read the journal as it is, without loading a scenario first.
int zsimJournalCount(void)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.journal.size());
}

// Index 0 is the oldest entry still kept. Returns the entry's full length, or -1 for an index out
// of range.
int zsimJournalEntry(int index, char *buffer, int size)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= s.journal.size())
        return -1;
    const std::string &entry = s.journal[static_cast<std::size_t>(index)];
    if (buffer && size > 0)
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", entry.c_str());
    return static_cast<int>(entry.size());
}

int zsimJournalCountOf(const char *name)
{
    if (!name)
        return 0;
    const std::size_t length = std::strlen(name);
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    int count = 0;
    for (const std::string &entry : s.journal) {
        // Counts entries whose function name equals `name` exactly. The '(' test keeps "open" from
        // matching an entry for "opened".
        if (entry.size() > length && entry.compare(0, length, name) == 0 && entry[length] == '(')
            ++count;
    }
    return count;
}

void zsimJournalClear(void)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.journal.clear();
}

} // extern "C"
