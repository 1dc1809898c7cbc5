/*
 * Shows one camera's live video in a widget through a zd view and keeps the floating toolbar's
 * subtype and resolution lists in step with the bound device. setDevice fills the subtype list,
 * whose change handler fills the resolution list, whose change handler closes the old video and
 * creates the new one; saved choices per camera role are read and written along the way. m_mutex
 * guards the video, the device, the open subtype and resolution, the overlay text and the flip
 * flag, which video callbacks also read, and each zdReleaseVideo call is made after the lock is
 * dropped. The overlay text and flip state are kept so they are applied again whenever a video
 * starts.
 */
#include "CameraView.h"

#include "CaVideoToolBar.h"
#include "Log.h"
#include "Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPushButton>
#include <QTimer>

namespace {

// Pairs a subtype bit with the name the list shows; subtypeNames tests value as a bit, subtypeName
// and subtypeValue compare it whole.
struct Subtype {
    int value;
    const char *name;
};

// The subtypes the view knows, in list order.
const Subtype subtypes[] = {
    {ZV_SUBTYPE_YUY2, "YUY2"}, {ZV_SUBTYPE_MJPG, "MJPG"}, {ZV_SUBTYPE_UYVY, "UYVY"},
    {ZV_SUBTYPE_RGB24, "RGB24"}, {ZV_SUBTYPE_H264, "H264"},
};

// YUY2 is never opened; its resolutions and video come from MJPG.
int openableSubtype(int value)
{
    // Every place that turns the list text into a value to open or save goes through here, so a
    // YUY2 choice is also saved as MJPG.
    return value == ZV_SUBTYPE_YUY2 ? ZV_SUBTYPE_MJPG : value;
}

// Main camera default: the first entry above 1280 x 720 pixels and below 2592 x 1944 pixels.
constexpr qint64 mainMinPixels = 921600;
constexpr qint64 mainMaxPixels = 5038848;

// The entry non-main cameras take when no saved index fits; when the list lacks it, the first
// entry is taken.
const QString assistDefaultEntry = QStringLiteral("640 * 480");

// A stream the driver ended while the camera is still there is opened again this long after,
// up to this many times within a minute; a camera that keeps failing is left closed.
constexpr int reopenDelayMs = 1000;
constexpr int maxReopens = 3;
constexpr qint64 reopenWindowMs = 60000;

constexpr COLORREF overlayGreen = 0x00FF00;
// COLORREF keeps red in the low byte, so 0x0000FF is red and 0x00FF00 green.
constexpr COLORREF overlayRed = 0x0000FF;

// Where the main camera's picture of interest lies in its frame.
constexpr RECT mainDisplayRect = {167, 238, 638, 610};

} // namespace

HFONT createOverlayFont(int height)
{
    // Heavy-weight font of the given cell height; the caller owns the handle and deletes it with
    // DeleteObject, as setOverlayText does.
    return CreateFontW(height, 0, 0, 0, FW_HEAVY, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, 0, L"宋体");
}

CameraView::CameraView(QWidget *parent) : QWidget(parent)
{
    // The view filters its own events and the toolbar's: Enter starts the show timer and Leave
    // hides the bar, see eventFilter.
    installEventFilter(this);
    m_pToolBar = new CaVideoToolBar(this);
    m_pToolBar->installEventFilter(this);
    connect(m_pToolBar->subtypeBox(), SIGNAL(currentIndexChanged(int)), this, SLOT(onSubtypeChanged(int)));
    connect(m_pToolBar->resolutionBox(), SIGNAL(currentIndexChanged(int)), this, SLOT(onResolutionChanged(int)));
    connect(m_pToolBar->propertyButton(), SIGNAL(clicked()), this, SLOT(onPropertyDialogShow()));
    connect(m_pToolBar->flipBox(), SIGNAL(clicked()), this, SLOT(onFlipHorizontal()));
    m_pToolBar->hide();

    m_pToolBarTimer = new QTimer(this);
    // Started with 100 ms and not single-shot, so it fires repeatedly and each timeout checks the
    // cursor again until the bar is shown or the timer is stopped.
    connect(m_pToolBarTimer, SIGNAL(timeout()), this, SLOT(onShowToolBar()));

    // zd paints into this window through a child widget of its own, so Qt updates stay on.
    m_view = zdCreateView(reinterpret_cast<HWND>(winId()), 0);
    zdEnableFullScreen(m_view, 0);
    zdSetColor(m_view, 0xF4EEE9);
    m_video = nullptr;
}

CameraView::~CameraView()
{
    ZdVideo video = nullptr;
    {
        // A callback that starts from now on finds no current video and does nothing.
        QMutexLocker lock(&m_mutex);
        video = m_video;
        m_video = nullptr;
    }
    if (video)
        zdReleaseVideo(video);
    if (m_view)
        zdReleaseView(m_view);
}

QStringList CameraView::subtypeNames(int bits)
{
    QStringList names;
    for (const Subtype &s : subtypes) {
        if (bits & s.value)
            names << s.name;
    }
    return names;
}

QString CameraView::subtypeName(int value)
{
    for (const Subtype &s : subtypes) {
        if (s.value == value)
            return s.name;
    }
    // Unknown values, such as the -1 used when nothing is saved, give an empty name.
    return QString();
}

int CameraView::subtypeValue(const QString &name)
{
    for (const Subtype &s : subtypes) {
        if (name == QLatin1String(s.name))
            return s.value;
    }
    // 0 for an unknown name; callers take 0 as nothing to open.
    return 0;
}

QStringList CameraView::resolutionEntries(ZvDevice device, int value)
{
    QStringList entries;
    const int count = zvGetResolutionCountEx(device, value);
    for (int i = 0; i < count; ++i) {
        // The list index equals the device's resolution index, which the change handlers rely on
        // when they pass the list index to the device.
        entries << QString("%1 * %2")
                       .arg(zvGetResolutionWidthEx(device, value, i))
                       .arg(zvGetResolutionHeightEx(device, value, i));
    }
    return entries;
}

ZvDevice CameraView::device()
{
    QMutexLocker lock(&m_mutex);
    return m_pDevice;
}

int CameraView::role()
{
    return zvGetDevVantrelType(device());
}

ZdVideo CameraView::takeVideoLocked()
{
    // Caller holds m_mutex. The view's text is cleared, the video is handed out for release
    // outside the lock, and m_openResolution = -1 stops overlayFontHeight reading a resolution.
    zdSetText(m_view, "", 0);
    ZdVideo video = m_video;
    m_video = nullptr;
    m_openResolution = -1;
    return video;
}

void CameraView::closeVideo()
{
    ZdVideo video = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        video = takeVideoLocked();
    }
    // Outside the lock: the release waits for a running callback, which takes the lock.
    if (video)
        zdReleaseVideo(video);
}

bool CameraView::setDevice(ZvDevice device)
{
    ZdVideo video = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        video = takeVideoLocked();
        m_pDevice = device;
    }
    // Outside the lock, as in closeVideo.
    if (video)
        zdReleaseVideo(video);
    // A null device leaves no video and the lists untouched.
    if (!device)
        return false;

    QComboBox *list = m_pToolBar->subtypeBox();
    // Disconnected while refilling so clear and insertItems do not run onSubtypeChanged on a
    // half-filled list; the -1 index makes the later setCurrentIndex a change.
    disconnect(list, SIGNAL(currentIndexChanged(int)), this, SLOT(onSubtypeChanged(int)));
    list->clear();
    list->insertItems(0, subtypeNames(zvGetSubtype(device)));
    list->setCurrentIndex(-1);
    connect(list, SIGNAL(currentIndexChanged(int)), this, SLOT(onSubtypeChanged(int)));

    const int cameraRole = zvGetDevVantrelType(device);
    int saved = -1;
    if (cameraRole == ZV_ROLE_MAIN)
        saved = getMainSubtype();
    else if (cameraRole == ZV_ROLE_ASSIST)
        saved = getAssistSubtype();
    const QString savedName = subtypeName(saved);

    // Choice order: the saved subtype when the list has it, else MJPG for non-main cameras when
    // offered, else the first entry.
    int index = savedName.isEmpty() ? -1 : list->findText(savedName);
    if (index < 0) {
        index = 0;
        if (cameraRole != ZV_ROLE_MAIN) {
            const int mjpg = list->findText(subtypeName(ZV_SUBTYPE_MJPG));
            if (mjpg >= 0)
                index = mjpg;
        }
    }
    // Infrared cameras take the second entry whatever was saved.
    if (cameraRole == ZV_ROLE_INFRARED)
        index = 1;
    // From -1, this runs onSubtypeChanged whenever the entry exists.
    list->setCurrentIndex(index);
    return true;
}

void CameraView::cameraRemoved()
{
    // Converted before locking so the lock covers only the swap and the view text.
    const QByteArray missing = tr("The camera is not connected!").toUtf8();
    ZdVideo video = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        video = takeVideoLocked();
        m_pDevice = nullptr;
        // Set after takeVideoLocked, which clears the text, so this message stays shown.
        zdSetText(m_view, missing.constData(), 0);
    }
    // Outside the lock, as in closeVideo.
    if (video)
        zdReleaseVideo(video);
}

bool CameraView::resumeDevice(ZvDevice device)
{
    QComboBox *subtypeList = m_pToolBar->subtypeBox();
    QComboBox *resolutionList = m_pToolBar->resolutionBox();
    const int shown = resolutionList->currentIndex();
    // The current choice is kept only when the returning device offers the same subtype names and
    // the same resolution entries for this subtype; a null device, no shown entry or an unknown
    // subtype also goes through setDevice.
    const int value = openableSubtype(subtypeValue(subtypeList->currentText()));
    auto items = [](const QComboBox *list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        return texts;
    };
    // A camera that comes back on another port may offer other formats or sizes: then it is
    // bound afresh.
    if (!device || shown < 0 || value == 0 || subtypeNames(zvGetSubtype(device)) != items(subtypeList) ||
        resolutionEntries(device, value) != items(resolutionList))
        return setDevice(device);
    {
        QMutexLocker lock(&m_mutex);
        m_pDevice = device;
    }
    // Reopens through the usual path, which closes any video still open and, for non-main cameras,
    // opens their preferred entry.
    onResolutionChanged(shown);
    return true;
}

void CameraView::setMainView(bool isMainView)
{
    m_isMainView = isMainView;
}

void CameraView::onSubtypeChanged(int index)
{
    // -1 comes from clearing or resetting the list; there is nothing to fill.
    if (index == -1)
        return;
    QComboBox *list = m_pToolBar->resolutionBox();
    disconnect(list, SIGNAL(currentIndexChanged(int)), this, SLOT(onResolutionChanged(int)));
    list->clear();

    const int value = openableSubtype(subtypeValue(m_pToolBar->subtypeBox()->itemText(index)));
    const ZvDevice dev = device();
    // Only main and assist roles save a subtype; other roles such as infrared save nothing.
    const int cameraRole = zvGetDevVantrelType(dev);
    if (cameraRole == ZV_ROLE_MAIN)
        setMainSubtype(value);
    else if (cameraRole == ZV_ROLE_ASSIST)
        setAssistSubtype(value);

    const QStringList entries = resolutionEntries(dev, value);
    list->insertItems(0, entries);
    list->setCurrentIndex(-1);
    connect(list, SIGNAL(currentIndexChanged(int)), this, SLOT(onResolutionChanged(int)));
    // With no resolutions no video is opened from here.
    if (entries.isEmpty())
        return;

    int saved = -1;
    if (cameraRole == ZV_ROLE_MAIN)
        saved = getMainResolution();
    else if (cameraRole == ZV_ROLE_ASSIST)
        saved = getAssistResolution();

    // Example for a main camera with no saved index and entries 640 * 480, 1280 * 720, 1920 *
    // 1080: 1280 * 720 gives 921600, not above the lower limit, 1920 * 1080 gives 2073600, so
    // index 2 is chosen.
    int result = 0;
    if (saved >= 0 && saved < entries.size()) {
        result = saved;
    } else if (cameraRole == ZV_ROLE_MAIN) {
        for (int i = 0; i < entries.size(); ++i) {
            const qint64 pixels =
                qint64(zvGetResolutionWidthEx(dev, value, i)) * zvGetResolutionHeightEx(dev, value, i);
            if (pixels > mainMinPixels && pixels < mainMaxPixels) {
                result = i;
                break;
            }
        }
        // Result 0 here means no entry in range or a match at index 0; either way, lists of more
        // than two entries take their last entry.
        if (result == 0 && entries.size() > 2)
            result = entries.size() - 1;
    } else {
        result = qMax(0, entries.indexOf(assistDefaultEntry));
    }
    // The list sits at -1, so any index here runs onResolutionChanged, which opens the video.
    list->setCurrentIndex(result);
}

void CameraView::onResolutionChanged(int index)
{
    if (index < 0)
        return;

    // Cameras other than the main one open their sharpest usual entry whatever the list shows.
    QComboBox *list = m_pToolBar->resolutionBox();
    const int cameraRole = role();
    int openIndex = index;
    if (cameraRole != ZV_ROLE_MAIN) {
        // The last entry unless an entry reading 1600 * 1200 or 1920 * 1080 is found; the first
        // such match wins.
        openIndex = list->count() - 1;
        for (int i = 0; i < list->count(); ++i) {
            const QString text = list->itemText(i);
            if (text == QLatin1String("1600 * 1200") || text == QLatin1String("1920 * 1080")) {
                openIndex = i;
                break;
            }
        }
    }
    // The index actually opened is saved, not the shown one, so a later onSubtypeChanged selects
    // the opened entry.
    if (cameraRole == ZV_ROLE_MAIN)
        setMainResolution(openIndex);
    else if (cameraRole == ZV_ROLE_ASSIST)
        setAssistResolution(openIndex);

    // The old video closes before the subtype is checked, so an unknown subtype leaves the view
    // with no video.
    closeVideo();

    const int value = openableSubtype(subtypeValue(m_pToolBar->subtypeBox()->currentText()));
    if (value == 0)
        return;
    const QByteArray opening = tr("Opening video, please wait...").toUtf8();
    // Held until the function returns, so anything else taking m_mutex sees the new video only
    // with its open resolution and subtype already recorded.
    QMutexLocker lock(&m_mutex);
    m_video = zdCreateVideo(m_pDevice, openIndex, value, videoEventCallback, this, 0, 0, 0, 2);
    if (!m_video)
        return;
    // The age onVideoEnded uses to reset the reopen count.
    m_videoAge.start();
    m_openResolution = openIndex;
    m_openSubtype = value;
    zdSetFaceRectCropState(m_video, 1);
    zdSelectVideo(m_view, m_video, 0, 0);
    zdSetText(m_view, opening.constData(), 0);
}

int CameraView::overlayFontHeight()
{
    int height = 10;
    {
        // zd draws the text into the frames, which the view then scales to its size: sized by the
        // frame height the video really runs at (not the entry the list shows, which may be
        // smaller), the text covers the same share of the picture at every camera resolution.
        QMutexLocker lock(&m_mutex);
        if (m_pDevice && m_openResolution >= 0)
            height = zvGetResolutionHeightEx(m_pDevice, m_openSubtype, m_openResolution);
    }
    // Example: a video opened at 1080 lines gives 1080 / 15 = 72; a zero or negative height from
    // the device gives 80.
    return height > 0 ? height / 15 : 80;
}

bool CameraView::setOverlayText(QString text, bool ok)
{
    {
        QMutexLocker lock(&m_mutex);
        // Stored even without a video, so onVideoStarted draws it again on the next video.
        m_overlayText = text;
    }
    const COLORREF colour = ok ? overlayGreen : overlayRed;
    const ZvPoint position{5, 5};
    const bool empty = text.isEmpty();
    // Made before locking because its height comes from overlayFontHeight, which takes m_mutex
    // itself; empty text needs no font and turns the overlay off.
    HFONT font = empty ? nullptr : createOverlayFont(overlayFontHeight());
    const QByteArray bytes = text.toUtf8();

    int result = -1;
    {
        QMutexLocker lock(&m_mutex);
        if (m_video) {
            result = empty ? zdDisableAddText(m_video)
                           : zdEnableAddText(m_video, bytes.constData(), &position, font, colour, 0);
        }
    }
    // The handle is deleted once the call has returned, whether or not a video was there.
    if (font)
        DeleteObject(font);
    // False when no video exists or the call returns a negative value.
    return result >= 0;
}

ZvImage CameraView::grabFaceAfter(quint64 &frame)
{
    ZvImage image = nullptr;
    // frame is in and out: the number given is passed on and the number written back is returned,
    // unchanged when there is no video.
    unsigned long long number = frame;
    {
        QMutexLocker lock(&m_mutex);
        if (m_video)
            image = zdCreateImageAfter(m_video, m_view, 8, &number);
    }
    frame = number;
    return faceCrop(image);
}

quint64 CameraView::currentFrame()
{
    QMutexLocker lock(&m_mutex);
    return m_video ? zdGetFrameNumber(m_video) : 0;
}

ZvImage CameraView::faceCrop(ZvImage image)
{
    if (!image)
        return nullptr;
    int rect[4];
    // An image for which zvGetFaceRect returns nonzero is released here and null returned; the
    // caller owns what comes back.
    if (zvGetFaceRect(image, rect) != 0) {
        zvReleaseImage(image);
        return nullptr;
    }
    const ZvSize size{102, 126};
    // The found rect only decides whether the image is kept; the whole image is then resized to
    // 102 x 126.
    zvResizeImage(image, &size, 0);
    return image;
}

void videoEventCallback(ZdVideo video, int event, void *user)
{
    if (!user)
        return;
    auto *view = static_cast<CameraView *>(user);
    // Started runs on the calling thread, so onVideoStarted locks around each use of the video;
    // ended is posted to the view's thread.
    if (event == ZD_VIDEO_STARTED)
        view->onVideoStarted(video);
    else if (event == ZD_VIDEO_ENDED)
        // Reopening goes through the lists: the GUI thread's work. A view destroyed meanwhile
        // drops the call.
        QMetaObject::invokeMethod(view, [view, video] { view->onVideoEnded(video); }, Qt::QueuedConnection);
}

void CameraView::onVideoEnded(ZdVideo video)
{
    ZvDevice device = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        if (video != m_video) // closed or replaced meanwhile
            return;
        device = m_pDevice;
    }
    const int camera = zvGetDevIndex(device);
    // Without this, the view would stay dark and count as a working camera until a restart.
    if (m_videoAge.elapsed() >= reopenWindowMs)
        m_reopens = 0;
    if (m_reopens >= maxReopens) {
        log_OutputEx(LOG_LEVEL_ERROR, "(%s)  camera %d: its video ended again; it stays closed until the camera is "
                                      "plugged in again\r\n",
                     "CameraView", camera);
        return;
    }
    // Example: three ends within a minute of their video opening use up maxReopens and the fourth
    // is only logged; an end at least a minute after its video opened resets the count first.
    ++m_reopens;
    log_OutputEx(LOG_LEVEL_ERROR, "(%s)  camera %d: its video ended while the camera is still there; opening it "
                                  "again (%d of %d)\r\n",
                 "CameraView", camera, m_reopens, maxReopens);
    // The timer belongs to this view, so it is dropped with it; the check skips the reopen when
    // the video was closed or replaced during the delay.
    QTimer::singleShot(reopenDelayMs, this, [this, video] {
        {
            QMutexLocker lock(&m_mutex);
            if (video != m_video)
                return;
        }
        // The list's current index; for non-main cameras onResolutionChanged again opens their
        // preferred entry.
        onResolutionChanged(m_pToolBar->resolutionBox()->currentIndex());
    });
}

void CameraView::onVideoStarted(ZdVideo video)
{
    QString text;
    bool flip = false;
    ZvDevice dev = nullptr;
    {
        // A video released or replaced since it started is no business of this view any more.
        QMutexLocker lock(&m_mutex);
        if (video != m_video)
            return;
        text = m_overlayText;
        flip = m_flipChecked;
        dev = m_pDevice;
    }

    // Redrawn in the red colour whatever colour it was last set with.
    if (!text.isEmpty())
        setOverlayText(text, false);

    // Reapplies the mirror the box asks for; a -1 result clears the stored flag and unchecks the
    // box through a queued call, since this runs on the callback's thread.
    if (flip) {
        int mirrored = 0;
        {
            QMutexLocker lock(&m_mutex);
            if (video != m_video)
                return;
            mirrored = zdMirror(video);
            if (mirrored == -1)
                m_flipChecked = false;
        }
        if (mirrored == -1)
            QMetaObject::invokeMethod(m_pToolBar->flipBox(), "setChecked", Qt::QueuedConnection, Q_ARG(bool, false));
    }

    // Main cameras get the fixed display rect under the lock; other roles get a camera-control
    // call with no lock held.
    if (zvGetDevVantrelType(dev) == ZV_ROLE_MAIN) {
        QMutexLocker lock(&m_mutex);
        if (video == m_video)
            zdSetDisplayRect(video, mainDisplayRect, 1);
    } else {
        zvSetCameraControl(dev, 1, 0, 1);
    }
}

void CameraView::onFlipHorizontal()
{
    int mirrored = 0;
    {
        QMutexLocker lock(&m_mutex);
        mirrored = zdMirror(m_video);
    }
    QCheckBox *box = m_pToolBar->flipBox();
    // The click has already toggled the box; a -1 from zdMirror toggles it back, so the box and
    // m_flipChecked follow only mirrors that worked.
    if (mirrored == -1)
        box->setChecked(!box->isChecked());
    const bool checked = box->isChecked();
    QMutexLocker lock(&m_mutex);
    m_flipChecked = checked;
}

void CameraView::onPropertyDialogShow()
{
    const HWND owner = reinterpret_cast<HWND>(winId());
    QMutexLocker lock(&m_mutex);
    // Does nothing when no device is bound.
    if (m_pDevice)
        zvShowProperty(m_pDevice, owner);
}

void CameraView::mouseDoubleClickEvent(QMouseEvent *event)
{
    bool hasVideo = false;
    {
        QMutexLocker lock(&m_mutex);
        hasVideo = m_video != nullptr;
    }
    if (m_isMainView && hasVideo && m_view) {
        // m_fullScreenState holds the argument the next qualifying double-click passes to
        // zdSetFullScreen, and then flips between 0 and 1.
        if (m_fullScreenState == 1) {
            zdSetFullScreen(m_view, 1);
            m_fullScreenState = 0;
        } else {
            zdSetFullScreen(m_view, 0);
            m_fullScreenState = 1;
        }
    }
    // Passed on in every case so the base handling still runs.
    QWidget::mouseDoubleClickEvent(event);
}

QRect CameraView::toolBarRect() const
{
    const int w = width();
    const int h = height();
    // Example: a 500-wide view gets a 70-high strip for the two-row bar and a 600-wide view a
    // 50-high strip for one row, the same 600 threshold CaVideoToolBar::setSize uses.
    const int strip = w < 600 ? 70 : 50;
    return QRect(0, h - strip, w, strip);
}

bool CameraView::isCursorInToolBarRect() const
{
    return toolBarRect().contains(mapFromGlobal(QCursor::pos()));
}

bool CameraView::eventFilter(QObject *watched, QEvent *event)
{
    // Leave from either widget hides the bar only when the cursor is outside the strip, since
    // moving from the view onto the floating bar also sends Leave to the view.
    if (watched == this && event->type() == QEvent::Enter) {
        m_pToolBarTimer->start(100);
    } else if ((watched == this || watched == m_pToolBar) && event->type() == QEvent::Leave &&
               !isCursorInToolBarRect()) {
        m_pToolBar->hide();
        m_pToolBarTimer->stop();
    }
    // Events are never consumed here.
    return QWidget::eventFilter(watched, event);
}

void CameraView::onShowToolBar()
{
    // Keeps waiting while the cursor is outside the strip; a bar already shown is not moved.
    if (!isCursorInToolBarRect() || !m_pToolBar->isHidden())
        return;
    const QRect strip = toolBarRect();
    // The bar is a top-level window, so it is placed in global coordinates over the strip.
    m_pToolBar->move(mapToGlobal(strip.topLeft()));
    m_pToolBar->setSize(strip.width(), strip.height());
    m_pToolBar->show();
}
