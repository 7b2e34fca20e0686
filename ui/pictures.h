#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The game's pictures, PNG files among its resources, read by Qt's own PNG
// reader. Left to guess the format, Qt would first load every image-format
// plugin it has (GIF, ICO, JPEG with libjpeg, ...) to ask each whether it
// reads the file: milliseconds of the start-up and memory the game never
// uses. Each picture is decoded once and kept (QPixmapCache): the title is
// shown again after every game, and a page reads the title's pictures
// ahead of the title (ReadWindowIconAhead, ReadTitlePictureAhead).
QPixmap LoadPicture(const QString &resource);

// The windows' icon, :/assets/icon.png, read the same way.
QIcon WindowIcon();
