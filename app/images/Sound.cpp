#include "Helper.h"

#include "Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>

namespace {

// Owns one sound effect per file, on the application's thread, and lives as long as the
// application (its child), so no effect outlives the audio back end.
class SoundPlayer : public QObject {
public:
    explicit SoundPlayer(QObject *parent) : QObject(parent) {}

    void play(const QString &file)
    {
        // A new sound stops the one playing, so result sounds never overlap.
        for (QSoundEffect *effect : qAsConst(m_effects))
            effect->stop();
        QSoundEffect *&effect = m_effects[file];
        if (!effect) {
            effect = new QSoundEffect(this);
            effect->setSource(QUrl::fromLocalFile(file));
        }
        effect->play();
    }

private:
    QHash<QString, QSoundEffect *> m_effects;
};

SoundPlayer *player()
{
    static QPointer<SoundPlayer> instance;
    if (!instance)
        instance = new SoundPlayer(QCoreApplication::instance());
    return instance;
}

void playNow(const QString &file)
{
    if (!QFileInfo(file).isFile()) {
        const QByteArray message = "sound file not found: " + file.toUtf8();
        log_OutputEx(LOG_LEVEL_ERROR, "(%s)  %s\r\n", "Helper::playSound", message.constData());
        return;
    }
    player()->play(file);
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
        playNow(file);
    else
        QMetaObject::invokeMethod(app, [file] { playNow(file); }, Qt::QueuedConnection);
}

} // namespace Helper
