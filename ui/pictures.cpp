#include "ui/pictures.h"

#include <QImage>
#include <QImageReader>
#include <QPixmapCache>

QPixmap LoadPicture(const QString &resource)
{
    QPixmap picture;
    if (QPixmapCache::find(resource, &picture))
        return picture;
    QImageReader reader(resource, "png");
    reader.setAutoDetectImageFormat(false);
    picture = QPixmap::fromImage(reader.read());
    QPixmapCache::insert(resource, picture);
    return picture;
}

QIcon WindowIcon()
{
    return QIcon(LoadPicture(QStringLiteral(":/assets/icon.png")));
}
