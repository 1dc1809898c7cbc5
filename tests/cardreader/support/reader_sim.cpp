/*
 * Runs a scripted card reader on the master end of a pseudo-terminal. A background thread reads
 * whatever the library writes and logs it. It cuts the stream into request frames by the
 * configured framing, and for each whole request takes the next queued answer and writes its
 * pieces back after their delays. The test thread queues answers with expect, may inject bytes
 * with send, and observes through requests, received and the wait methods. m_mutex guards the
 * shared lists, and m_changed wakes waiters whenever they grow or the simulator stops.
 */
#include "reader_sim.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace pernix::test {

Answer reply(Bytes bytes, int delayMs)
{
    return Answer{{Piece{delayMs, std::move(bytes)}}};
}

// Cuts must ascend and lie within the bytes. With 8 bytes and cuts {2, 5}, the piece [0,2) goes at
// once, then [2,5) and [5,8) each follow after gapMs.
Answer splitReply(const Bytes& bytes, const std::vector<size_t>& cuts, int gapMs)
{
    Answer answer;
    size_t from = 0;
    for (size_t cut : cuts) {
        answer.pieces.push_back(Piece{from == 0 ? 0 : gapMs, Bytes(bytes.begin() + from, bytes.begin() + cut)});
        from = cut;
    }
    answer.pieces.push_back(Piece{from == 0 ? 0 : gapMs, Bytes(bytes.begin() + from, bytes.end())});
    return answer;
}

Answer silence()
{
    return Answer{};
}

ReaderSim::ReaderSim(Framing framing) : m_framing(framing)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    m_slavePath = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        throw std::runtime_error("cannot open pseudo-terminal slave");
    // Only the slave side is made raw, and the master is made non-blocking so that a full buffer
    // sends writeAll to poll. The thread starts last, once both descriptors are ready.
    termios tio{};
    ::tcgetattr(m_slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slave, TCSANOW, &tio);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

ReaderSim::~ReaderSim()
{
    // Setting the stop flag wakes an answer that is waiting out a delay. The thread is joined
    // before the descriptors it uses are closed.
    m_stop = true;
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_slave);
    ::close(m_master);
}

void ReaderSim::expect(Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back(std::move(answer));
}

void ReaderSim::send(const Bytes& bytes)
{
    writeAll(bytes);
}

std::vector<Bytes> ReaderSim::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

Bytes ReaderSim::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool ReaderSim::waitForRequests(size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= count; });
}

bool ReaderSim::waitForReceived(size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_received.size() >= count; });
}

bool ReaderSim::waitUntilQueued(int count, int timeoutMs) const
{
    // FIONREAD on the slave counts bytes written to the library that it has not read yet; the
    // count is checked every millisecond until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int queued = 0;
        ::ioctl(m_slave, FIONREAD, &queued);
        if (queued >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ReaderSim::writeAll(const Bytes& bytes)
{
    // The lock is shared by send on the test thread and by answers on the simulator thread, so
    // their bytes do not interleave within one write. On EAGAIN it waits up to 10 ms for room; any
    // other error drops the rest.
    std::lock_guard lock(m_writeMutex);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{m_master, POLLOUT, 0};
            ::poll(&pfd, 1, 10);
        } else {
            return;
        }
    }
}

void ReaderSim::answer(const Answer& answer)
{
    for (const Piece& piece : answer.pieces) {
        // Waiting on m_changed instead of sleeping lets the destructor cut a long delay short.
        if (piece.delayMs > 0) {
            std::unique_lock lock(m_mutex);
            if (m_changed.wait_for(lock, std::chrono::milliseconds(piece.delayMs), [&] { return m_stop.load(); }))
                return;
        }
        writeAll(piece.bytes);
    }
}

// Moves the whole requests of m_pending into m_requests and gives their answers; called with
// m_mutex held.
std::vector<Answer> ReaderSim::extractRequests()
{
    std::vector<Answer> due;
    for (;;) {
        size_t total = 0;
        // Raw framing keeps only m_received, so pending bytes are discarded and no request is
        // recorded or answered.
        if (m_framing == Framing::Raw) {
            m_pending.clear();
            return due;
        }
        if (m_framing == Framing::Hid) {
            if (m_pending.size() < 2)
                return due;
            // In HID form the two length bytes open the frame, so a frame is LEN + 2 bytes in all.
            total = static_cast<size_t>(m_pending[0] << 8 | m_pending[1]) + 2;
        } else {
            if (m_pending.empty())
                return due;
            if (m_pending[0] != 0xAA) { // not a frame start: skip noise
                m_pending.erase(m_pending.begin());
                continue;
            }
            if (m_pending.size() < 3)
                return due;
            // A 00 after AA marks an IC-card frame: AA 00 LEN, then LEN bytes, BCC and BB, so LEN
            // + 5 in all. Otherwise it is an identity-card frame whose length follows the five
            // preamble bytes, LEN + 7 in all.
            if (m_pending[1] == 0x00) {
                total = static_cast<size_t>(m_pending[2]) + 5;
            } else {
                if (m_pending.size() < 7)
                    return due;
                total = static_cast<size_t>(m_pending[5] << 8 | m_pending[6]) + 7;
            }
        }
        if (m_pending.size() < total)
            return due;
        m_requests.emplace_back(m_pending.begin(), m_pending.begin() + static_cast<long>(total));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(total));
        // A request with no queued answer is still recorded but gets no reply.
        if (!m_answers.empty()) {
            due.push_back(std::move(m_answers.front()));
            m_answers.pop_front();
        }
        m_changed.notify_all();
    }
}

void ReaderSim::run()
{
    uint8_t buffer[4096];
    while (!m_stop) {
        pollfd pfd{m_master, POLLIN, 0};
        // The short poll lets the loop notice m_stop within about 5 ms.
        if (::poll(&pfd, 1, 5) <= 0)
            continue;
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        std::vector<Answer> due;
        {
            std::lock_guard lock(m_mutex);
            m_received.insert(m_received.end(), buffer, buffer + n);
            m_pending.insert(m_pending.end(), buffer, buffer + n);
            m_changed.notify_all();
            due = extractRequests();
        }
        for (const Answer& a : due) // outside the lock: the test may read state meanwhile
            answer(a);
    }
}

} // namespace pernix::test
