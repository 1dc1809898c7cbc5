// The view, video and face calls of zd: handles, arguments and the journal here; the devices
// behind them are the backend's.
#include "backend.hpp"
#include "view.hpp"

#include "zsim/sim.hpp"
#include "zv/internal.hpp"

#include <QApplication>
#include <QThread>
#include <array>
#include <atomic>
#include <chrono>
#include <opencv2/core.hpp>
#include <optional>

namespace zd {
// Defined with device enumeration: it keeps a released video whose callback outlived the wait, so
// that zdDeinitDevs joins its thread later.
void linger(std::shared_ptr<Video> video);
}

using namespace zd;
using zsim::arguments;
using zsim::describe;
using zsim::record;

namespace {

// True only between a successful zdInitFaceDetect and the next deinit or restart. zdDetectFaceLive
// reads it so the backend is asked only while the face functions run, and the exchange in both
// calls ends each start at most once.
std::atomic<bool> faceStarted{false};

zsim::Handle viewHandle(ZdView view)
{
    return zsim::handle("view", view);
}

zsim::Handle videoHandle(ZdVideo video)
{
    return zsim::handle("video", video);
}

// For a widget, this is the GUI thread, where it may be changed directly rather than through a
// queued call.
bool onThreadOf(const QObject *object)
{
    return QThread::currentThread() == object->thread();
}

// Runs `work` with the view's widget on the GUI thread: at once when called there, queued
// otherwise. False when the view has no widget.
template <class F>
bool withWidget(const std::shared_ptr<ViewState> &state, F work)
{
    // The lock keeps zdReleaseView from clearing and scheduling the widget's deletion between this
    // read and the queuing. A queued call whose widget is deleted before it runs is dropped by Qt,
    // because the widget is its context object.
    std::unique_lock<std::mutex> lock(state->mutex);
    ViewWidget *widget = state->widget;
    if (!widget)
        return false;
    if (onThreadOf(widget)) {
        lock.unlock(); // the widget only goes away on this thread
        work(widget);
    } else {
        QMetaObject::invokeMethod(widget, [widget, work] { work(widget); }, Qt::QueuedConnection);
    }
    return true;
}

// The view's video is taken out under the view's lock, but the video is told to drop the view only
// after that lock is released.
void detach(const std::shared_ptr<ViewState> &state)
{
    std::shared_ptr<Video> old;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        old.swap(state->video);
    }
    if (old)
        old->removeView(state.get());
}

// The current frame, or with face crops on the face in it, mirrored with the video. A crop's
// source stays the frame as the camera took it: the face is compared and judged unmirrored, as
// the card's photo shows it.
int grab(const std::shared_ptr<Video> &video, const std::shared_ptr<const Frame> &frame, ZvImage &out)
{
    // No frame has arrived yet, so the result is NULL.
    if (!frame)
        return -1;
    cv::Mat picture = frame->bgr;
    std::optional<std::array<int, 4>> face;
    std::shared_ptr<const zv::face::FaceSource> source;
    // With crops on, a frame without a face, or a crop with no pixels, gives a NULL image rather
    // than the whole frame.
    if (video->cropsFaces()) {
        std::optional<FaceCrop> crop = video->source().faceCrop(*frame);
        if (!crop || crop->picture.empty())
            return -1;
        picture = crop->picture;
        face = crop->box;
        source = std::move(crop->source);
    }
    cv::Mat shot;
    if (video->mirrored()) {
        // The box is left, top, right, bottom in crop pixels, so flipping swaps and reflects the x
        // edges. In a 200-wide crop, {30, 10, 90, 80} becomes {110, 10, 170, 80}.
        cv::flip(picture, shot, 1);
        if (face)
            *face = {shot.cols - (*face)[2], (*face)[1], shot.cols - (*face)[0], (*face)[3]};
    } else {
        // A matrix that is a view into a larger one is copied into its own buffer; a continuous
        // one is passed as it is.
        shot = picture.isContinuous() ? picture : picture.clone();
    }
    // The face box pointer is null when crops are off.
    out = zv::imageFromBgr(shot.data, shot.cols, shot.rows, shot.step, face ? face->data() : nullptr,
                           std::move(source));
    return out ? 0 : -1;
}

} // namespace

extern "C" {

int zdInitFaceDetect(void)
{
    // A previous successful start is ended before starting again. Meanwhile faceStarted is false,
    // so zdDetectFaceLive answers -2 until initFace succeeds.
    if (faceStarted.exchange(false))
        backend().deinitFace();
    const int result = backend().initFace() == 0 ? 0 : -1;
    faceStarted = result == 0;
    record("zdInitFaceDetect", "", describe(result));
    return result;
}

int zdDeinitFaceDetect(void)
{
    if (faceStarted.exchange(false))
        backend().deinitFace();
    record("zdDeinitFaceDetect", "", "0");
    return 0;
}

int zdDetectFaceLive(ZvImage colourFace, ZvImage infraredFace, int threshold, int flags)
{
    // The answer is -2 unless the face functions run and both images report a positive width; a
    // bad image handle fails that test.
    int result = -2;
    if (faceStarted && zvGetImageProperty(colourFace, ZV_IMAGE_WIDTH) > 0 &&
        zvGetImageProperty(infraredFace, ZV_IMAGE_WIDTH) > 0)
        result = backend().detectLive(colourFace, infraredFace, threshold, flags);
    record("zdDetectFaceLive",
           arguments(zsim::handle("img", colourFace), zsim::handle("img", infraredFace), threshold, flags),
           describe(result));
    return result;
}

ZdView zdCreateView(HWND window, int flags)
{
    ZdView result = nullptr;
    QWidget *host = nullptr;
    // This needs a QApplication (widgets), a non-null window and flags 0. QWidget::find maps the
    // winId back to a widget of this process, or gives null.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) && window && flags == 0)
        host = QWidget::find(reinterpret_cast<WId>(window));
    // Called off the host's thread, no widget is made and the result is NULL.
    if (host && onThreadOf(host)) {
        auto state = std::make_shared<ViewState>();
        auto *widget = new ViewWidget(host, state);
        {
            // The widget is stored before views().add publishes the handle, so any call that finds
            // the handle also finds its widget.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->widget = widget;
        }
        result = reinterpret_cast<ZdView>(views().add(state));
    }
    record("zdCreateView", arguments(zsim::handle("hwnd", window), flags), describe(viewHandle(result)));
    return result;
}

int zdReleaseView(ZdView view)
{
    // The handle is removed first, so no other call can reach the state while the view is torn
    // down.
    const auto state = views().remove(view);
    if (state) {
        detach(state);
        ViewWidget *mine = nullptr;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            ViewWidget *widget = state->widget;
            state->widget = nullptr;
            // On the GUI thread the widget is deleted at once, outside the lock. From other
            // threads deleteLater defers it to the widget's own thread. Either way the cleared
            // pointer makes later withWidget calls do nothing.
            if (widget && onThreadOf(widget))
                mine = widget;
            else if (widget)
                widget->deleteLater();
        }
        delete mine;
    }
    record("zdReleaseView", arguments(viewHandle(view)), state ? "0" : "-1");
    return state ? 0 : -1;
}

int zdEnableFullScreen(ZdView view, int enable)
{
    const auto state = views().get(view);
    if (state)
        withWidget(state, [enable](ViewWidget *w) { w->setSelfFullScreen(enable != 0); });
    record("zdEnableFullScreen", arguments(viewHandle(view), enable), state ? "0" : "-1");
    return state ? 0 : -1;
}

int zdSetColor(ZdView view, COLORREF colour)
{
    const auto state = views().get(view);
    if (state) {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            // Only the low 24 bits are kept: 0xFF0000FF is stored as 0x0000FF.
            state->colour = colour & 0xFFFFFF;
        }
        state->requestRepaint();
    }
    record("zdSetColor", arguments(viewHandle(view), zsim::Raw{QString::asprintf("0x%06X", colour).toStdString()}),
           state ? "0" : "-1");
    return state ? 0 : -1;
}

int zdSetText(ZdView view, const char *text, int flags)
{
    const auto state = views().get(view);
    if (state) {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            // NULL is stored as an empty text, which clears the placeholder.
            state->text = text ? text : "";
        }
        state->requestRepaint();
    }
    record("zdSetText", arguments(viewHandle(view), text, flags), state ? "0" : "-1");
    return state ? 0 : -1;
}

int zdSetFullScreen(ZdView view, int on)
{
    const auto state = views().get(view);
    if (state)
        withWidget(state, [on](ViewWidget *w) { w->setFullScreenView(on != 0); });
    record("zdSetFullScreen", arguments(viewHandle(view), on), state ? "0" : "-1");
    return state ? 0 : -1;
}

ZdVideo zdCreateVideo(ZvDevice device, int resolutionIndex, int subtype, ZdVideoEventCallback callback, void *user,
                      int width, int height, int frameRate, int buffers)
{
    ZdVideo result = nullptr;
    const int camera = zv::deviceCamera(device);
    std::unique_ptr<FrameSource> source;
    // Width and height must be 0..16384, frame rate 0..240 and buffers 0..8, with 0 meaning the
    // default. Any value outside these ranges skips the backend and gives NULL.
    if (camera >= 0 && width >= 0 && height >= 0 && width <= 16384 && height <= 16384 && frameRate >= 0 &&
        frameRate <= 240 && buffers >= 0 && buffers <= 8)
        source = backend().openVideo(camera, resolutionIndex, subtype, width, height, frameRate, buffers);
    if (source) {
        // The subtype is recorded on the device only once the camera has accepted it.
        zv::setCurrentSubtype(device, subtype);
        auto video = std::make_shared<Video>(device, camera, std::move(source), callback, user);
        // The video is registered before its thread starts, so the handle passed to its callbacks
        // already resolves in videos().
        const std::uintptr_t handle = videos().add(video);
        video->start(handle);
        result = reinterpret_cast<ZdVideo>(handle);
    }
    record("zdCreateVideo",
           arguments(zsim::handle("dev", device), resolutionIndex, subtype, zsim::Raw{callback ? "callback" : "NULL"},
                     zsim::handle("user", user), width, height, frameRate, buffers),
           describe(videoHandle(result)));
    return result;
}

int zdSelectVideo(ZdView view, ZdVideo video, int slot, int flags)
{
    const auto state = views().get(view);
    const auto v = videos().get(video);
    // Both handles must be live, and slot and flags must be 0.
    const bool ok = state && v && slot == 0 && flags == 0;
    if (ok) {
        // The view leaves its previous video before the new one is stored and told about the view.
        // Selecting the same video again therefore removes the view and adds it back.
        detach(state);
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->video = v;
        }
        v->addView(state);
        state->requestRepaint();
    }
    record("zdSelectVideo", arguments(viewHandle(view), videoHandle(video), slot, flags), ok ? "0" : "-1");
    return ok ? 0 : -1;
}

int zdReleaseVideo(ZdVideo video)
{
    // Removing first makes every other call treat the handle as bad while the video stops.
    const auto v = videos().remove(video);
    if (v) {
        // The video leaves its views whether or not the callback ended in time. When it did not,
        // the thread is not joined here; zdDeinitDevs joins it, so this call never blocks on a
        // callback waiting for a lock the caller holds.
        const bool callbackEnded = v->stop(std::chrono::milliseconds(500));
        v->leaveViews();
        if (callbackEnded)
            v->join();
        else
            zd::linger(v);
    }
    record("zdReleaseVideo", arguments(videoHandle(video)), v ? "0" : "-1");
    return v ? 0 : -1;
}

int zdSetFaceRectCropState(ZdVideo video, int on)
{
    const auto v = videos().get(video);
    if (v)
        v->setCropFaces(on != 0);
    record("zdSetFaceRectCropState", arguments(videoHandle(video), on), v ? "0" : "-1");
    return v ? 0 : -1;
}

ZvImage zdCreateImage(ZdVideo video, ZdView view, int depth)
{
    const auto v = videos().get(video);
    ZvImage result = nullptr;
    // A view is optional, but a given one must still be live; only depth 8 is accepted.
    if (v && (!view || views().get(view)) && depth == 8)
        grab(v, v->frame(), result);
    record("zdCreateImage", arguments(videoHandle(video), viewHandle(view), depth),
           describe(zsim::handle("img", result)));
    return result;
}

ZvImage zdCreateImageAfter(ZdVideo video, ZdView view, int depth, unsigned long long *frame)
{
    const auto v = videos().get(video);
    ZvImage result = nullptr;
    // The number starts at the caller's value, so the journal shows a new number only when one was
    // taken.
    const std::uint64_t after = frame ? *frame : 0;
    std::uint64_t number = after;
    if (v && frame && (!view || views().get(view)) && depth == 8) {
        // *frame is updated before the crop is tried, so a frame without a face still counts as
        // seen. Passing 41 while frame 43 is current sets *frame to 43; passing 43 again gives
        // NULL until a later frame arrives.
        if (const std::shared_ptr<const Frame> current = v->frameAfter(after, &number)) {
            *frame = number;
            grab(v, current, result);
        }
    }
    const zsim::Raw seen{frame ? "{" + std::to_string(after) + "}" : "NULL"};
    record("zdCreateImageAfter", arguments(videoHandle(video), viewHandle(view), depth, seen),
           describe(zsim::handle("img", result)) + (number != after ? " {" + std::to_string(number) + "}" : ""));
    return result;
}

unsigned long long zdGetFrameNumber(ZdVideo video)
{
    const auto v = videos().get(video);
    const std::uint64_t number = v ? v->frameNumber() : 0;
    record("zdGetFrameNumber", arguments(videoHandle(video)), std::to_string(number));
    return number;
}

int zdEnableAddText(ZdVideo video, const char *text, const ZvPoint *position, HFONT font, COLORREF colour, int flags)
{
    const auto v = videos().get(video);
    int result = -1;
    Overlay overlay;
    // Font details are copied into the overlay, so the caller's font may be deleted afterwards. A
    // NULL text or position, non-zero flags or an unreadable font gives -2 for a live video and -1
    // for a bad handle.
    if (v && text && position && flags == 0 && winGetFontInfo(font, &overlay.font)) {
        overlay.text = text;
        overlay.x = position->x;
        overlay.y = position->y;
        overlay.colour = colour & 0xFFFFFF;
        v->setOverlay(overlay);
        result = 0;
    } else if (v) {
        result = -2;
    }
    record("zdEnableAddText",
           arguments(videoHandle(video), text,
                     zsim::Raw{position ? "{" + std::to_string(position->x) + ", " + std::to_string(position->y) + "}"
                                        : "NULL"},
                     zsim::handle("font", font), zsim::Raw{QString::asprintf("0x%06X", colour).toStdString()}, flags),
           describe(result));
    return result;
}

int zdDisableAddText(ZdVideo video)
{
    const auto v = videos().get(video);
    if (v)
        v->setOverlay(std::nullopt);
    record("zdDisableAddText", arguments(videoHandle(video)), v ? "0" : "-1");
    return v ? 0 : -1;
}

int zdMirror(ZdVideo video)
{
    const auto v = videos().get(video);
    if (v)
        v->toggleMirror();
    record("zdMirror", arguments(videoHandle(video)), v ? "0" : "-1");
    return v ? 0 : -1;
}

int zdSetDisplayRect(ZdVideo video, RECT rect, int on)
{
    const auto v = videos().get(video);
    if (v) {
        // RECT's right and bottom edges are exclusive while QRect's corner points are inclusive,
        // hence the -1. {10, 20, 110, 70} becomes a 100 by 50 rectangle at (10, 20). When turned
        // off, or for an empty or inverted rectangle, the whole frame is shown.
        if (on && rect.right > rect.left && rect.bottom > rect.top)
            v->setDisplayRect(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)));
        else
            v->setDisplayRect(std::nullopt);
    }
    record("zdSetDisplayRect",
           arguments(videoHandle(video),
                     zsim::Raw{"{" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ", " +
                               std::to_string(rect.right) + ", " + std::to_string(rect.bottom) + "}"},
                     on),
           v ? "0" : "-1");
    return v ? 0 : -1;
}

} // extern "C"
