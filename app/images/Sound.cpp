#include "Helper.h"
#include "WavFile.h"

#include "Log.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThread>

namespace {

// Result sounds are short; anything far larger is not one.
constexpr qint64 kMaxSoundFileSize = 64 * 1024 * 1024;

void logError(const QString &message)
{
    log_OutputEx(LOG_LEVEL_ERROR, "(%s)  %s\r\n", "Helper::playSound", message.toUtf8().constData());
}

// Plays one sound at a time on the application's thread, and lives as long as the application
// (its child). Samples go straight to an audio output: no loader thread is involved, so the
// application can end at any moment without waiting on one.
class SoundPlayer : public QObject {
    Q_OBJECT

public:
    explicit SoundPlayer(QObject *parent) : QObject(parent) {}

    void play(const QString &file)
    {
        stop(); // a new sound stops the one playing, so result sounds never overlap

        QFile in(file);
        if (!in.open(QIODevice::ReadOnly) || in.size() > kMaxSoundFileSize) {
            logError(QStringLiteral("cannot read sound file: %1").arg(file));
            return;
        }
        WavSound sound;
        QString error;
        if (!parseWav(in.readAll(), sound, error)) {
            logError(QStringLiteral("%1: %2").arg(error, file));
            return;
        }
        // A machine without an audio device (or one that cannot take this format) plays nothing.
        const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
        if (device.isNull() || !device.isFormatSupported(sound.format))
            return;

        m_pBuffer = new QBuffer(this);
        m_pBuffer->setData(sound.samples);
        m_pBuffer->open(QIODevice::ReadOnly);
        m_pOutput = new QAudioOutput(device, sound.format, this);
        connect(m_pOutput, SIGNAL(stateChanged(QAudio::State)), this, SLOT(onStateChanged(QAudio::State)));
        m_pOutput->start(m_pBuffer);
    }

private slots:
    void onStateChanged(QAudio::State state)
    {
        // Idle: every sample was played; Stopped: the device failed or the sound was stopped.
        if (state == QAudio::IdleState || state == QAudio::StoppedState)
            stop();
    }

private:
    void stop()
    {
        if (m_pOutput) {
            m_pOutput->disconnect(this);
            m_pOutput->stop();
            m_pOutput->deleteLater();
        }
        if (m_pBuffer)
            m_pBuffer->deleteLater();
        m_pOutput = nullptr;
        m_pBuffer = nullptr;
    }

    QPointer<QAudioOutput> m_pOutput;
    QPointer<QBuffer> m_pBuffer;
};

SoundPlayer *player()
{
    static QPointer<SoundPlayer> instance;
    if (!instance)
        instance = new SoundPlayer(QCoreApplication::instance());
    return instance;
}

} // namespace

namespace Helper {

void playSound(const char *path)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!path || !app)
        return;
    const QString file = QString::fromUtf8(path);
    if (QThread::currentThread() == app->thread())
        player()->play(file);
    else
        QMetaObject::invokeMethod(app, [file] { player()->play(file); }, Qt::QueuedConnection);
}

} // namespace Helper

#include "Sound.moc"
