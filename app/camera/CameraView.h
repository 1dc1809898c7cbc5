// One live camera of the station. The view hands its native window to zd, which draws the
// video, a placeholder and an overlay text into it; the view chooses subtype and resolution,
// opens the video, keeps the overlay text, grabs face crops, mirrors, and switches zd's full
// screen (main view only). A floating CaVideoToolBar shows over the bottom strip while the
// pointer rests there.
//
// Threads: the GUI thread makes, destroys and drives the view. setOverlayText, grabFaceAfter,
// currentFrame and device come from the verification loop too, cameraRemoved from zd's device
// thread, and the video's events from its thread (an ended stream is handed to the GUI thread,
// which opens it again). m_mutex guards the members
// those threads share and every zd call on the video, the opening (zdCreateVideo) and the face
// search of a grab included: the order is view mutex, then zd's own locks, and zd never calls
// back into the view while it holds one of them. It is never held while a widget is touched or
// zdReleaseVideo runs (that call waits for the video's callback, which takes the lock).
#pragma once

#include "winshim.h"
#include "zd.h"
#include "zv.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

class CaVideoToolBar;
class QTimer;

// A GDI font for overlay texts of `height` (GDI's height; 0 picks the default size). The
// caller deletes it with DeleteObject.
HFONT createOverlayFont(int height);

class CameraView : public QWidget {
    Q_OBJECT

public:
    explicit CameraView(QWidget *parent);
    ~CameraView() override;

    // Binds a zv device (not owned) and opens its video; nullptr closes the video. False only
    // for nullptr. With a device, GUI thread only.
    bool setDevice(ZvDevice device);

    // The bound camera was unplugged: the video closes and the view says that the camera is not
    // connected; the lists, the flip and the overlay text stay for its return. Any thread.
    void cameraRemoved();
    // The camera is back as `device`: its video opens again with the subtype and resolution the
    // lists show when the camera still offers exactly those lists, else as setDevice chooses.
    // The flip and the overlay text are applied when the video starts. GUI thread.
    bool resumeDevice(ZvDevice device);

    // The bound device, null when none. Any thread.
    ZvDevice device();

    // Only the main view switches full screen on double-click.
    void setMainView(bool isMainView);

    // Remembers `text` and draws it over the video, green when `ok`, red otherwise; "" removes
    // it. True when zd took it, false when zd failed or no video is open (the text is then
    // drawn, in red, when the next video starts). Any thread.
    bool setOverlayText(QString text, bool ok);

    // A 102 x 126 face crop of the current frame, owned by the caller (zvReleaseImage), for a
    // caller that looks at each frame once: only when the current frame is newer than the one
    // numbered `frame` (zdCreateImageAfter; 0: any), which then becomes its number. nullptr when
    // there is no video or the frame holds no face; at once, `frame` unchanged, when no newer
    // frame has come. Any thread.
    ZvImage grabFaceAfter(quint64 &frame);
    // The number of the open video's current frame (zdGetFrameNumber), 0 without one: given to
    // grabFaceAfter, only a frame still to come is looked at. Any thread.
    quint64 currentFrame();

    // The font height the next overlay text gets: a fifteenth of the frame height the video
    // opened at, 80 when zv gives none, 0 (default size) without a device or an opened video.
    int overlayFontHeight();

    CaVideoToolBar *toolBar() const { return m_pToolBar; }
    // The bottom strip over which the toolbar shows: 50 px high, 70 px below 600 px of width.
    QRect toolBarRect() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private slots:
    void onSubtypeChanged(int index);
    void onResolutionChanged(int index);
    void onPropertyDialogShow();
    void onFlipHorizontal();
    void onShowToolBar();

private:
    friend void videoEventCallback(ZdVideo video, int event, void *user);

    static QStringList subtypeNames(int bits);
    static QString subtypeName(int value);
    static int subtypeValue(const QString &name);
    // The resolution list's entries for a subtype value, "%1 * %2" in zv's order.
    static QStringList resolutionEntries(ZvDevice device, int value);

    bool isCursorInToolBarRect() const;
    // The image's face crop at 102 x 126, or nullptr (the image released) when it holds none.
    static ZvImage faceCrop(ZvImage image);
    int role();
    // Clears the placeholder and takes the open video out; the caller holds m_mutex and releases
    // the video after unlocking.
    ZdVideo takeVideoLocked();
    void closeVideo();
    void onVideoStarted(ZdVideo video);
    // GUI thread: the stream of `video` ended while its camera is still there.
    void onVideoEnded(ZdVideo video);

    QMutex m_mutex;
    CaVideoToolBar *m_pToolBar = nullptr;
    QTimer *m_pToolBarTimer = nullptr;
    ZvDevice m_pDevice = nullptr;
    ZdView m_view = nullptr;
    ZdVideo m_video = nullptr;
    QString m_overlayText;
    bool m_isMainView = false;
    int m_fullScreenState = 0;
    // The list entry and subtype of the open video; entry -1 while none is open.
    int m_openResolution = -1;
    int m_openSubtype = 0;
    bool m_flipChecked = false;
    // GUI thread: how long the open video has been open, and the reopens of ended streams
    // within a minute of each other.
    QElapsedTimer m_videoAge;
    int m_reopens = 0;
};

// zd's video-event callback; `user` is the view. Acts only on the view's current video.
void videoEventCallback(ZdVideo video, int event, void *user);
