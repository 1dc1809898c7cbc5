// A card reader on the far side of a pseudo-terminal. The library under test opens the
// terminal's slave end as its serial port (or through the fake HID helper or the test USB
// driver); the simulator reads each request frame from the master end and answers it as the
// test scripted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pernix::test {

using Bytes = std::vector<uint8_t>;

// One piece of an answer: bytes written after a pause.
struct Piece {
    int delayMs = 0;
    Bytes bytes;
};

// What the reader does with one request; no pieces means it stays silent.
struct Answer {
    std::vector<Piece> pieces;
};

Answer reply(Bytes bytes, int delayMs = 0);
// The bytes cut at the given offsets, each piece after `gapMs`.
Answer splitReply(const Bytes& bytes, const std::vector<size_t>& cuts, int gapMs);
Answer silence();

// How requests are told apart in the byte stream: Serial knows both serial frames (identity
// card "AA AA AA 96 69 LEN(2) ..." and IC card "AA 00 LEN ..."); Hid the identity-card frame
// without preamble; Raw records bytes and never answers.
enum class Framing { Serial, Hid, Raw };

class ReaderSim {
public:
    explicit ReaderSim(Framing framing = Framing::Serial);
    ~ReaderSim();
    ReaderSim(const ReaderSim&) = delete;
    ReaderSim& operator=(const ReaderSim&) = delete;

    const std::string& devicePath() const { return m_slavePath; }

    // Queues the answer to the next request (answers are used in order).
    void expect(Answer answer);
    // Writes bytes to the library now.
    void send(const Bytes& bytes);

    std::vector<Bytes> requests() const;
    Bytes received() const;
    bool waitForRequests(size_t count, int timeoutMs) const;
    bool waitForReceived(size_t count, int timeoutMs) const;
    // Waits until `count` bytes sent to the library are queued on its side of the terminal.
    bool waitUntilQueued(int count, int timeoutMs) const;

private:
    void run();
    std::vector<Answer> extractRequests();
    void answer(const Answer& answer);
    void writeAll(const Bytes& bytes);

    Framing m_framing;
    int m_master = -1;
    int m_slave = -1; // kept open so the master never sees a hang-up between opens
    std::string m_slavePath;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<Answer> m_answers;
    std::vector<Bytes> m_requests;
    Bytes m_received;
    Bytes m_pending;
    std::mutex m_writeMutex;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace pernix::test
