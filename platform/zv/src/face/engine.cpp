// The face engine of the real backend: face crops, face boxes, the comparison score and the
// liveness test over the detection, feature and liveness libraries.
//
// The libraries' rules: a channel serves one caller at a time, and creating or releasing the
// channels must not overlap any other call of the same library. So every call enters the engine
// and borrows one channel from the pool for its whole work; start and end run only while no call
// is inside. All work runs on the caller's thread.
#include "zv/internal.hpp"

#include "../image.hpp"
#include "calibration.hpp"
#include "channel_pool.hpp"
#include "crop_area.hpp"
#include "feature_cache.hpp"
#include "network_checks.hpp"
#include "provenance.hpp"
#include "sample_size.hpp"

#include "Log.h"
#include "QJFaceImage.h"
#include "QJFaceLive.h"
#include "QJFeature.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zv::face {

namespace {

// Two channels: the verification thread is the one caller in the station; a second lets another
// thread ask for a face box meanwhile without waiting.
constexpr short kChannels = 2;
constexpr int kMaxFaces = 4;
// OpenCV would spread each network over every core, and the verification loop retries for
// seconds at a time: on one thread the face work takes at most one core, and the window and the
// cameras keep the rest. OpenCV's thread count is the process's, and changing it while another
// thread runs OpenCV work can crash that work (the thread pool is replaced under it), so it is
// set once, as the process starts and loads this library, before any thread of it runs.
[[maybe_unused]] const bool g_openCvOnOneThread = [] {
    cv::setNumThreads(1);
    return true;
}();

void logLine(int level, const char *source, const std::string &message)
{
    log_OutputEx(level, "(%s)  %s\r\n", source, message.c_str());
}

// What a technician starting the station from a terminal must see at once, besides the log.
void logLoudly(const char *source, const std::string &message)
{
    logLine(LOG_LEVEL_ERROR, source, message);
    std::fprintf(stderr, "%s: %s\n", source, message.c_str());
}

std::string joined(const std::vector<std::string> &parts)
{
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

bool syntheticNetworksAllowed()
{
    const char *value = std::getenv("ORVIDA_FACE_ALLOW_SYNTHETIC");
    return value && std::strcmp(value, "1") == 0;
}

// The libraries take rows packed with no padding; zv images pad theirs to 4 bytes (a 102-pixel
// row holds 306 bytes of pixels in 308). Grey and alpha images become blue, green, red.
cv::Mat packedBgr(const cv::Mat &pixels)
{
    cv::Mat bgr = convertChannels(pixels, 3);
    return bgr.isContinuous() ? bgr : bgr.clone();
}

FaceRect rectOf(const FaceRecord &face)
{
    return {face.left, face.top, face.right, face.bottom};
}

// The largest face of a packed image; none when it holds none or the detector fails.
std::optional<FaceRecord> largestFace(short channel, const cv::Mat &packed)
{
    FaceRecord faces[kMaxFaces];
    const int found =
        QJFI_DetectFace(channel, packed.data, 24, packed.cols, packed.rows, faces, kMaxFaces, kSampleSize);
    if (found < 0) {
        logLine(LOG_LEVEL_ERROR, "zv::face", "QJFI_DetectFace failed with " + std::to_string(found));
        return std::nullopt;
    }
    // The records come largest first as detected; a box cut at the frame's edges may have shrunk
    // or, lying outside, come out empty.
    const FaceRecord *largest = nullptr;
    long long largestArea = 0;
    for (int i = 0; i < found; ++i) {
        const FaceRecord &f = faces[i];
        const long long area = static_cast<long long>(f.right - f.left) * (f.bottom - f.top);
        if (f.right > f.left && f.bottom > f.top && area > largestArea) {
            largest = &f;
            largestArea = area;
        }
    }
    return largest ? std::optional<FaceRecord>(*largest) : std::nullopt;
}

// An image's face and the frame it stands in: a crop's own source, else the largest face found
// in the image itself.
struct FaceView {
    cv::Mat frame; // packed
    FaceRecord face;
};

std::optional<FaceView> faceView(short channel, Image &image)
{
    if (image.source)
        return FaceView{image.source->frame, image.source->face};
    cv::Mat packed = packedBgr(image.mat());
    std::optional<FaceRecord> face = largestFace(channel, packed);
    if (!face)
        return std::nullopt;
    return FaceView{std::move(packed), *face};
}

// The feature blob of a face in its packed frame; none when the extraction fails.
std::optional<std::vector<std::uint8_t>> extract(short channel, const FaceView &view)
{
    std::vector<std::uint8_t> blob(static_cast<std::size_t>(EF_Size()));
    const int result =
        EF_Extract(channel, view.frame.data, view.frame.cols, view.frame.rows, 3, &view.face, blob.data());
    if (result != EF_OK) {
        logLine(LOG_LEVEL_ERROR, "zv::face::score", "EF_Extract failed with " + std::to_string(result));
        return std::nullopt;
    }
    return blob;
}

// The feature blob of an image's face; none when it holds none. A crop's face was found in its
// frame already; any other image (a card's chip photo) is answered from `cache` when its pixels
// were extracted before.
std::optional<std::vector<std::uint8_t>> featureOf(short channel, Image &image, FeatureCache &cache)
{
    if (image.source)
        return extract(channel, FaceView{image.source->frame, image.source->face});
    cv::Mat packed = packedBgr(image.mat());
    if (std::optional<std::vector<std::uint8_t>> known = cache.find(packed))
        return known;
    const std::optional<FaceRecord> face = largestFace(channel, packed);
    if (!face)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> blob = extract(channel, FaceView{packed, *face});
    if (blob)
        cache.store(packed, *blob);
    return blob;
}

// The station's answer for a failed QJFL_Detect: no live face. A face box that leaves nothing to
// score is an ordinary outcome; anything else is a fault worth a log line.
int livenessFailure(int result)
{
    if (result != QJFL_EMPTY_FACE && result != QJFL_NO_VIEW)
        logLine(LOG_LEVEL_ERROR, "zv::face::liveness", "QJFL_Detect failed with " + std::to_string(result));
    return -1;
}

// The libraries the engine starts, in order, each with kChannels channels.
struct Library {
    const char *name;
    const char *startCall; // for the log
    int (*start)();        // the channels made, or an error
    void (*end)();
};

const Library kLibraries[] = {
    {"the face detection library", "QJFI_Create", [] { return QJFI_Create(kChannels, 0); }, [] { QJFI_Release(); }},
    {"the face feature library", "EF_Init", [] { return int(EF_Init(kChannels)); }, [] { EF_Release(); }},
    {"the liveness library", "QJFL_Create", [] { return QJFL_Create(kChannels); }, [] { QJFL_Release(); }},
};

constexpr std::size_t kLibraryCount = std::size(kLibraries);

void endLibraries(std::size_t count = kLibraryCount)
{
    while (count > 0)
        kLibraries[--count].end();
}

// Starts every library; on a failure ends those it started and says which failed.
bool startLibraries(std::string *failure)
{
    for (std::size_t i = 0; i < kLibraryCount; ++i) {
        const Library &library = kLibraries[i];
        const int channels = library.start();
        if (channels != kChannels) {
            *failure = std::string(library.name) + " did not start (" + library.startCall + " " +
                       std::to_string(channels) + ")";
            endLibraries(channels > 0 ? i + 1 : i);
            return false;
        }
    }
    return true;
}

// The engine's life: calls come in only while it is started and not ending; start and end run
// alone. Ending refuses new calls at once and waits for those in progress, so a caller polling
// in a loop cannot hold it off (a shared mutex would let a stream of readers starve it).
class Engine {
public:
    // One call's hold on the engine and the channel lent to it. The channel goes back before the
    // hold ends (members end in reverse order).
    class Call {
    public:
        Call(Engine *engine, ChannelPool::Lease lease) : m_hold(engine), m_lease(std::move(lease)) {}
        short channel() const { return m_lease.channel(); }

    private:
        struct Hold {
            explicit Hold(Engine *e) : engine(e) {}
            Hold(Hold &&other) noexcept : engine(std::exchange(other.engine, nullptr)) {}
            Hold(const Hold &) = delete;
            Hold &operator=(const Hold &) = delete;
            ~Hold()
            {
                if (engine)
                    engine->leave();
            }
            Engine *engine;
        };

        Hold m_hold;
        ChannelPool::Lease m_lease;
    };

    // Empty when the face functions are not started.
    std::optional<Call> call()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_started || m_ending)
                return std::nullopt;
            ++m_calls;
        }
        return Call(this, m_pool.borrow());
    }

    // Chip photos' blobs, kept while the libraries run.
    FeatureCache &features() { return m_features; }

    bool started()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_started && !m_ending;
    }

    // The liveness networks were found synthetic at start and not allowed: the test answers
    // "no live face" without asking them.
    bool livenessRefused()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_livenessRefused;
    }

    // What the start found about the liveness networks is said at the first liveness test of
    // the start, not at the start itself: a station with liveness detection off never runs one
    // and has nothing to be told.
    void sayLivenessFindings()
    {
        std::string notice;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            notice = std::exchange(m_livenessNotice, std::string());
        }
        if (!notice.empty())
            logLoudly("zv::face::liveness", notice);
    }

    int init()
    {
        static const char *const source = "zv::face::init";
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ending; });
        if (m_started)
            return 0;
        std::string failure;
        if (!startLibraries(&failure)) {
            logLine(LOG_LEVEL_ERROR, source, failure);
            return -1;
        }
        const NetworkFindings findings = syntheticNetworkFindings(0);
        const bool allowed = syntheticNetworksAllowed();
        if (!findings.faceFunctions.empty() && !allowed) {
            logLoudly(source, "face networks are synthetic; real face functions refused (" +
                                  joined(findings.faceFunctions) +
                                  "). ORVIDA_FACE_ALLOW_SYNTHETIC=1 runs them anyway, for trying the devices only.");
            endLibraries();
            return -1;
        }
        m_livenessRefused = !findings.liveness.empty() && !allowed;
        m_livenessNotice.clear();
        if (m_livenessRefused)
            m_livenessNotice = "liveness networks are synthetic; the liveness test is refused (" +
                               joined(findings.liveness) +
                               "): it answers that no live face was detected, and the face is scored all the "
                               "same. ORVIDA_FACE_ALLOW_SYNTHETIC=1 runs them anyway.";
        else if (!findings.liveness.empty())
            m_livenessNotice = "ORVIDA_FACE_ALLOW_SYNTHETIC=1: the liveness test runs on SYNTHETIC networks (" +
                               joined(findings.liveness) + "). Its answers mean nothing.";
        if (allowed && !findings.faceFunctions.empty())
            logLoudly(source, "ORVIDA_FACE_ALLOW_SYNTHETIC=1: running on SYNTHETIC face networks (" +
                                  joined(findings.faceFunctions) +
                                  "). Face crops and scores mean nothing; never verify people with this station.");
        m_pool.reset(kChannels);
        m_started = true;
        logLine(LOG_LEVEL_INFO, source, "face functions started, " + std::to_string(kChannels) + " channels");
        return 0;
    }

    void deinit()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ending; });
        if (!m_started)
            return;
        m_ending = true;
        m_changed.wait(lock, [this] { return m_calls == 0; });
        endLibraries();
        m_features.clear();
        m_started = false;
        m_ending = false;
        m_changed.notify_all();
        logLine(LOG_LEVEL_INFO, "zv::face::deinit", "face functions ended");
    }

private:
    void leave()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_calls == 0)
            m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false; // the libraries run; set and cleared with m_mutex held throughout
    bool m_ending = false;  // deinit waits for the calls in progress
    bool m_livenessRefused = false;
    std::string m_livenessNotice; // said at the first liveness test, then emptied
    int m_calls = 0;        // calls inside the engine
    ChannelPool m_pool;
    FeatureCache m_features;
};

Engine &engine()
{
    // Never destroyed: a thread may still be inside a call while the process ends.
    static Engine &instance = *new Engine;
    return instance;
}

} // namespace

int init()
{
    return engine().init();
}

void deinit()
{
    engine().deinit();
}

bool started()
{
    return engine().started();
}

std::optional<FaceCrop> crop(const cv::Mat &frame)
{
    const int channels = frame.channels();
    if (frame.empty() || frame.depth() != CV_8U || (channels != 1 && channels != 3 && channels != 4))
        return std::nullopt;
    std::optional<Engine::Call> call = engine().call();
    if (!call)
        return std::nullopt;
    try {
        // The crop keeps the frame: shared when it owns its pixels, else copied.
        cv::Mat packed = packedBgr(frame);
        if (!packed.u)
            packed = packed.clone();
        const std::optional<FaceRecord> face = largestFace(call->channel(), packed);
        if (!face)
            return std::nullopt;
        const cv::Rect box(face->left, face->top, face->right - face->left, face->bottom - face->top);
        const cv::Rect area = cropArea(box, packed.size());
        const cv::Rect mark = (box & area) - area.tl();
        if (mark.empty())
            return std::nullopt;
        return FaceCrop{packed(area), {mark.x, mark.y, mark.x + mark.width, mark.y + mark.height},
                        std::make_shared<const FaceSource>(FaceSource{packed, *face})};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

int faceRect(ZvImage handle, int *rect)
{
    const std::shared_ptr<Image> image = images().get(handle);
    if (!image || !rect)
        return -1;
    std::array<int, 4> box {};
    if (image->face) {
        box = *image->face;
    } else {
        std::optional<Engine::Call> call = engine().call();
        if (!call)
            return -1;
        try {
            const std::optional<FaceRecord> face = largestFace(call->channel(), packedBgr(image->mat()));
            if (!face)
                return -1;
            box = {face->left, face->top, face->right, face->bottom};
        } catch (const std::exception &) {
            return -1;
        }
    }
    std::copy(box.begin(), box.end(), rect);
    return 0;
}

int score(ZvImage card, ZvImage face)
{
    const std::shared_ptr<Image> a = images().get(card);
    const std::shared_ptr<Image> b = images().get(face);
    if (!a || !b)
        return -1;
    std::optional<Engine::Call> call = engine().call();
    if (!call)
        return -1;
    try {
        FeatureCache &cache = engine().features();
        const auto featureA = featureOf(call->channel(), *a, cache);
        const auto featureB = featureA ? featureOf(call->channel(), *b, cache) : std::nullopt;
        if (!featureB)
            return 0;
        return Calibration::networks().score(EF_Compare(featureA->data(), featureB->data()));
    } catch (const std::exception &) {
        return -1;
    }
}

int liveness(ZvImage colour, ZvImage infrared, int threshold)
{
    const std::shared_ptr<Image> c = images().get(colour);
    const std::shared_ptr<Image> i = images().get(infrared);
    if (!c || !i)
        return -2;
    std::optional<Engine::Call> call = engine().call();
    if (!call)
        return -2;
    engine().sayLivenessFindings();
    if (engine().livenessRefused())
        return -1;
    const short channel = call->channel();
    try {
        const std::optional<FaceView> colourView = faceView(channel, *c);
        const std::optional<FaceView> infraredView = colourView ? faceView(channel, *i) : std::nullopt;
        if (!infraredView)
            return -1;
        // One view per call: the two cameras' frames differ in size and often in shape, and a
        // view left out counts as fully live, so two calls judge exactly as one call on frames of
        // one size would, without scaling either frame.
        float scores[2] = {0, 0};
        const FaceRect colourFace = rectOf(colourView->face);
        const FaceRect infraredFace = rectOf(infraredView->face);
        const cv::Mat &cf = colourView->frame;
        const cv::Mat &irf = infraredView->frame;
        const int colourResult =
            QJFL_Detect(channel, cf.data, nullptr, cf.cols, cf.rows, &colourFace, nullptr, threshold, &scores[0]);
        const int infraredResult =
            QJFL_Detect(channel, nullptr, irf.data, irf.cols, irf.rows, nullptr, &infraredFace, threshold, &scores[1]);
        if (colourResult < 0)
            return livenessFailure(colourResult);
        if (infraredResult < 0)
            return livenessFailure(infraredResult);
        const int result = colourResult == QJFL_LIVE && infraredResult == QJFL_LIVE ? 1 : 0;
        char line[96];
        std::snprintf(line, sizeof line, "colour %.2f, infrared %.2f, threshold %d: %d", scores[0], scores[1],
                      threshold, result);
        logLine(LOG_LEVEL_DEBUG, "zv::face::liveness", line);
        return result;
    } catch (const std::exception &) {
        return -1;
    }
}

} // namespace zv::face
