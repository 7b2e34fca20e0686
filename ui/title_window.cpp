#include "ui/title_window.h"

#include "game/state.h"
#include "ui/frame_request.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

TitleWindow *Form2 = nullptr;

Qt::WindowFlags FixedWindowFlags()
{
    return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

void UseWholeDevicePixelRatios()
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    // A scale factor asked for by hand is taken to the nearest whole ratio
    // as well: at 1.5 every art pixel would come out 1 or 2 pixels wide.
    bool ok = false;
    const double asked = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (ok && asked > 0 && asked != std::floor(asked))
        qputenv("QT_SCALE_FACTOR", QByteArray::number(std::max(1.0, std::floor(asked + 0.5))));
}

QPoint CenteredPosition(const QRect &screen, const QSize &frame)
{
    // Integer division truncates towards zero, negative differences included.
    return screen.topLeft()
        + QPoint((screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / 2);
}

void CenterForm(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint frameTopLeft = CenteredPosition(screen->geometry(), window->frameGeometry().size());
    // move() places the outer frame of a top-level window.
    window->move(frameTopLeft);
}

namespace {

constexpr int kSettleInterval = 40;   // ms between two looks at the frame
constexpr int kSettledLooks = 3;      // looks in a row with the frame centred
constexpr int kNudgeEvery = 10;       // looks without a frame before a nudge
constexpr int kUnframedLooks = 50;    // looks to wait for a frame that may never come
constexpr int kMostLooks = 250;       // then it stops looking, centred or not

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The frame last seen around a window of each kind (by class), under X11:
// the next window of that kind most likely gets the same one.
QHash<QByteArray, QMargins> lastFrames;

QByteArray kindOf(const QWidget *window)
{
    return window->metaObject()->className();
}

// The frame the window manager is going to put around the window, before it
// is mapped: its own answer, else the frame of the last window of the kind.
std::optional<QMargins> expectedFrame(QWidget *window)
{
    if (!onX11())
        return std::nullopt;
    if (const std::optional<QMargins> asked = RequestFrameMargins(window)) {
        lastFrames.insert(kindOf(window), *asked);
        return asked;
    }
    const auto last = lastFrames.constFind(kindOf(window));
    if (last == lastFrames.constEnd())
        return std::nullopt;
    return *last;
}

// Places the client area so that the frame to come stands centred. Until Qt
// knows the frame, move() would place the client where the frame belongs;
// setGeometry() always places the client.
void placeWithFrame(QWidget *window, const QMargins &frame)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint frameTopLeft = CenteredPosition(screen->geometry(), window->size().grownBy(frame));
    window->setGeometry(QRect(frameTopLeft + QPoint(frame.left(), frame.top()), window->size()));
}

void rememberFrame(const QWidget *window, const QRect &client, const QRect &frame)
{
    if (onX11()) {
        lastFrames.insert(kindOf(window), QMargins(client.left() - frame.left(), client.top() - frame.top(),
                                                   frame.right() - client.right(), frame.bottom() - client.bottom()));
    }
}

// Under X11, Qt learns the frame's size only from the window's next
// configure event; one that came before the window manager had finished
// framing leaves it believing there is no frame. Moving the window a pixel
// brings a fresh one.
bool mayNeedNudge()
{
    return onX11();
}

// What the settling step has seen of one window so far.
struct Settling {
    bool placedWithFrame = false;
    int look = 0;
    int centredLooks = 0;
};

// One look: moves the frame to the centre if it is not there. True once it
// has stood there long enough to count as settled. A window placed with its
// frame already stands where it belongs; as long as Qt does not know the
// frame, that is all there is to know, and moving it would be the very jump
// the placement avoided.
bool settleCentring(QWidget *window, Settling &seen)
{
    const QRect client = window->geometry();
    QRect frame = window->frameGeometry();
    // While the window manager is still framing, Qt may report a frame that
    // does not even hold the client, or one of the right size that starts at
    // the client's own corner (it knows the frame's size a moment before its
    // offset); go by the client alone then.
    if (!frame.contains(client) || frame.topLeft() == client.topLeft())
        frame = client;
    const bool framed = frame != client;
    if (!framed && seen.placedWithFrame)
        return seen.look >= kUnframedLooks;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QPoint target = screen ? CenteredPosition(screen->geometry(), frame.size()) : frame.topLeft();
    if (!framed && seen.look < kUnframedLooks && seen.look % kNudgeEvery == 0 && mayNeedNudge()) {
        window->move(target + QPoint(1, 0));
        seen.centredLooks = 0;
        return false;
    }
    if (frame.topLeft() != target) {
        window->move(target);
        seen.centredLooks = 0;
        return false;
    }
    // Only a frame that stands where it belongs is worth remembering.
    if (framed)
        rememberFrame(window, client, frame);
    if (framed || seen.look >= kUnframedLooks)
        ++seen.centredLooks;
    return seen.centredLooks >= kSettledLooks;
}

} // namespace

void CentreWhenShown(QWidget *window)
{
    const std::optional<QMargins> frame = expectedFrame(window);
    if (frame)
        placeWithFrame(window, *frame);
    else
        CenterForm(window);
    auto *timer = new QTimer(window);
    timer->setInterval(kSettleInterval);
    QObject::connect(timer, &QTimer::timeout, window,
                     [window, timer, seen = Settling{frame.has_value()}]() mutable {
        ++seen.look;
        if (settleCentring(window, seen) || seen.look >= kMostLooks)
            timer->deleteLater();
    });
    timer->start();
}

TitleWindow::TitleWindow()
    : QWidget(nullptr, FixedWindowFlags())
    , m_picture(QStringLiteral(":/assets/title.png"))
{
    setWindowTitle(QStringLiteral("Quillaby"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/icon.png")));
    setFixedSize(kClientWidth, kClientHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Quillaby"));
    setAccessibleDescription(QStringLiteral("タイトル画面。クリックするとゲームが始まります。"));
}

bool TitleWindow::exec()
{
    QEventLoop loop;
    connect(this, &TitleWindow::closed, &loop, &QEventLoop::quit);
    show();
    if (isVisible())
        loop.exec();
    return m_clickedAway;
}

void TitleWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void TitleWindow::showEvent(QShowEvent *)
{
    CentreWhenShown(this);
}

void TitleWindow::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void TitleWindow::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (!click)
        return;
    m_clickedAway = true;
    close();
}

void TitleWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (!m_clickedAway)
        EndProgram();
    emit closed();
}
