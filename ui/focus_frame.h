#pragma once

#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

// Where the keyboard focus is, shown to the player in every build, whatever
// the style draws: a frame in the palette's highlight colour along the inner
// edge of the part of the widget that lies inside its window, drawn only
// while the widget has the focus. Without the focus the widget's picture is
// left exactly as it is.
void DrawFocusFrame(QWidget &widget, QPainter &painter);

// A control that shows its focus with the frame, over what the style draws.
template <class Control>
class FocusShown : public Control
{
public:
    using Control::Control;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        Control::paintEvent(event);
        QPainter painter(this);
        DrawFocusFrame(*this, painter);
    }
};

using FocusShownScrollBar = FocusShown<QScrollBar>;
using FocusShownButton = FocusShown<QPushButton>;
