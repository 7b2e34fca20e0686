#include "ui/title_window.h"

#include "game/state.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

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

void KeepCentredWhileDecorated(QWidget *window, QSize &centredFrame)
{
    const QSize frame = window->frameGeometry().size();
    if (frame == centredFrame)
        return;
    centredFrame = frame;
    CenterForm(window);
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
    // The first paint comes after the window manager has framed the window.
    KeepCentredWhileDecorated(this, m_centredFrame);
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void TitleWindow::showEvent(QShowEvent *)
{
    KeepCentredWhileDecorated(this, m_centredFrame);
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
