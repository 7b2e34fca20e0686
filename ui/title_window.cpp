#include "ui/title_window.h"

#include "game/state.h"
#include "ui/focus_frame.h"
#include "ui/pictures.h"
#include "ui/window_placement.h"
#if QT_CONFIG(accessibility)
#include "ui/accessibility.h"
#endif
#ifdef Q_OS_WASM
#include "ui/web_page.h"
#endif

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <chrono>
#include <utility>

TitleWindow *Form2 = nullptr;

namespace {

#ifdef Q_OS_WASM
// A call posted with no delay would run in this same task: this loop, nested
// in the one that runs the page's tasks, takes posted calls before it gives
// the browser its turn. A timer's call comes in a task of its own.
constexpr std::chrono::milliseconds kNextTask{1};
#endif

QPixmap titlePicture()
{
    return LoadPicture(QStringLiteral(":/assets/title.png"));
}

} // namespace

void ReadWindowIconAhead()
{
    WindowIcon();
}

void ReadTitlePictureAhead()
{
    titlePicture();
}

TitleWindow::TitleWindow()
    : QWidget(nullptr, FixedWindowFlags())
    , m_picture(titlePicture())
{
#if QT_CONFIG(accessibility)
    // First: Qt 6.8's setWindowTitle already asks for the window's interface.
    UseWindowRoles();
#endif
    setWindowTitle(QStringLiteral("Quillaby"));
    setWindowIcon(WindowIcon());
    setFixedSize(kClientWidth, kClientHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Its own focus, which it shows, once it is active: without it the title
    // takes the keys all the same, but has the focus only if no other
    // widget had it before.
    setFocus();
#if QT_CONFIG(accessibility)
    setAccessibleName(QStringLiteral("Quillaby"));
    setAccessibleDescription(QStringLiteral("タイトル画面。クリックするか、Enter キーかスペースキーを押すとゲームが始まります。"));
#endif
    FollowScreenChanges(this);
}

bool TitleWindow::exec()
{
    QEventLoop loop;
    connect(this, &TitleWindow::closed, &loop, &QEventLoop::quit);
#ifdef Q_OS_WASM
    // A page paints and answers nothing while the program works: from the
    // loop, the window is made in one task and shown in the next.
    QTimer::singleShot(kNextTask, this, &TitleWindow::createThenShow);
    loop.exec();
#else
    show();
    if (isVisible())
        loop.exec();
#endif
    return m_startsGame;
}

#ifdef Q_OS_WASM
void TitleWindow::createThenShow()
{
    create();
    QTimer::singleShot(kNextTask, this, &QWidget::show);
}
#endif

void TitleWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
    DrawFocusFrame(*this, painter);
}

void TitleWindow::showEvent(QShowEvent *)
{
    CentreWhenShown(this);
#ifdef Q_OS_WASM
    // A page has no window manager to activate a window that is shown, and
    // Qt gives the page's keys only to the active window: without this the
    // keys would reach the title only once it had been clicked.
    activateWindow();
#endif
}

#ifdef Q_OS_WASM
// The page is told once the title is active, when its keys reach the title:
// Qt activates it a while after it is shown, and a key pressed in between,
// once the page had been told, was lost.
void TitleWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !std::exchange(m_pageTold, true))
        TellPageTitleShown();
    QWidget::changeEvent(event);
}
#endif

void TitleWindow::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_fingerOnCloseBox = FingerOnCloseBox(this, event);
}

void TitleWindow::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (std::exchange(m_fingerOnCloseBox, false) && FingerOnCloseBox(this, event)) {
        close();
        return;
    }
    if (click)
        startGame();
}

// On the key's press, as a default button takes Enter. The key's release
// then goes to the play window, whose power bar has the focus and takes
// neither key.
void TitleWindow::keyPressEvent(QKeyEvent *event)
{
#ifdef Q_OS_WASM
    if (ClosedByPageKey(*this, *event))
        return;
#endif
    const int key = event->key();
    const bool starts = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    if (!starts || event->isAutoRepeat()
        || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    startGame();
}

void TitleWindow::startGame()
{
    m_startsGame = true;
    close();
}

void TitleWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (!m_startsGame)
        EndProgram();
    emit closed();
}
