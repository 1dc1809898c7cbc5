#include "Screenshot.h"

#include "Settings.h"

#include <QDir>
#include <QImage>
#include <QSaveFile>

QString screenshotFilePath(const QString &folder, const QString &name)
{
    QString fileName = name;
    fileName.remove(QLatin1Char('/'));
    fileName.remove(QLatin1Char('\\'));
    fileName.remove(QChar(0));
    return folder + QLatin1Char('/') + fileName + QStringLiteral(".jpg");
}

bool saveScreenshot(QPixmap picture, QString name)
{
    const QString folder = getScreenshotPath();
    // An empty setting would put the file at the root of the file system.
    if (folder.isEmpty() || picture.isNull())
        return false;
    if (!QDir(folder).exists())
        QDir().mkdir(folder);

    // Through a temporary file, so a failed write never leaves half a picture behind.
    QSaveFile file(screenshotFilePath(folder, name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!picture.toImage().save(&file, "JPG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
