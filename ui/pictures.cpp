#include "ui/pictures.h"

#include <QImage>
#include <QImageReader>

QPixmap LoadPicture(const QString &resource)
{
    QImageReader reader(resource, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QIcon WindowIcon()
{
    return QIcon(LoadPicture(QStringLiteral(":/assets/icon.png")));
}
