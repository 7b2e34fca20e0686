#include "ui/title_window.h"

#include "game/state.h"
#include "ui/pictures.h"
#include "ui/window_placement.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

TitleWindow *Form2 = nullptr;

TitleWindow::TitleWindow()
    : QWidget(nullptr, FixedWindowFlags())
    , m_picture(LoadPicture(QStringLiteral(":/assets/title.png")))
{
    setWindowTitle(QStringLiteral("Quillaby"));
    setWindowIcon(WindowIcon());
    setFixedSize(kClientWidth, kClientHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
#if QT_CONFIG(accessibility)
    setAccessibleName(QStringLiteral("Quillaby"));
    setAccessibleDescription(QStringLiteral("タイトル画面。クリックするとゲームが始まります。"));
#endif
    FollowScreenChanges(this);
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
