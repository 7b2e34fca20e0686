#include "ui/focus_frame.h"

#include <QRegion>
#include <QWidget>

namespace {

// Wide enough to be seen at a glance beside the bar's own edges.
constexpr int kFrameWidth = 2;

} // namespace

void DrawFocusFrame(QWidget &widget, QPainter &painter)
{
    if (!widget.hasFocus())
        return;
    // A control's last columns or rows may lie past its window's edge.
    const QRect inWindow = widget.rect().intersected(
        QRect(widget.mapFrom(widget.window(), QPoint(0, 0)), widget.window()->size()));
    const QRect inner = inWindow.adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth);
    painter.save();
    painter.setClipRegion(QRegion(inWindow).subtracted(QRegion(inner)));
    painter.fillRect(inWindow, widget.palette().highlight());
    painter.restore();
}
