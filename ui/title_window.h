#pragma once

#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QWidget>

// The title window: the title picture, clicked away to start a game.
//
// Call order: NewGame() constructs it and calls exec(), which shows it
// (centring it) and handles events until it has closed. A click with the
// primary button closes it as the program's own close and exec() returns
// true; any other close request ends the program and exec() returns false.
class TitleWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kClientWidth = 318;
    static constexpr int kClientHeight = 239;

    TitleWindow();

    bool exec();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPixmap m_picture;
    bool m_pressed = false;
    bool m_clickedAway = false;
};

// The title window while NewGame() waits on it, or null.
extern TitleWindow *Form2;

// Where a window's outer frame goes to stand centred on a screen: half the
// difference of the sizes, truncated towards zero, so that a window larger
// than the screen gets negative coordinates and overhangs both sides evenly.
QPoint CenteredPosition(const QRect &screen, const QSize &frame);

// Centres the window's outer frame on the full primary screen.
void CenterForm(QWidget *window);

// Makes every device pixel ratio a whole number, so that the pixel art is
// scaled by whole pixels on every screen. Call before the application object
// exists.
void UseWholeDevicePixelRatios();

// The window flags both windows share: a fixed single border with a caption
// and the close box only.
Qt::WindowFlags FixedWindowFlags();

// Centres the window's outer frame when it is shown. Under X11 the window
// manager frames a window only after it is mapped, so Qt does not know the
// frame's size at first. The window therefore asks the window manager for its
// frame before the map (RequestFrameMargins), or else takes the frame of the
// last window of its kind, and is placed so that it is mapped where it stays;
// a frame that then turns out off centre is moved once Qt sees it. When
// nothing is known, and on every other platform, it is centred by CenterForm,
// which may place the client where the frame was meant to go, and a short
// timer checks the frame again until it has stood centred a few times in a
// row.
void CentreWhenShown(QWidget *window);
