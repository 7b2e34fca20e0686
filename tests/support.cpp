#include "support.h"

#include "ui/title_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

TitleClicker::TitleClicker()
{
    QCoreApplication::instance()->installEventFilter(this);
}

TitleClicker::~TitleClicker()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool TitleClicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched == Form2) {
        ++m_seen;
        TitleWindow *title = Form2;
        QTimer::singleShot(0, title, [this, title] {
            m_frames.append(title->frameGeometry());
            QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(150, 120));
        });
    }
    return false;
}

PlayWindow &StartGame(std::uint32_t seed)
{
    TitleClicker clicker;
    SeedRandom(seed);
    NewGame();
    return *Form1;
}

PlayWindow &CloseAndStartNext()
{
    TitleClicker clicker;
    const QPointer<PlayWindow> old = Form1;
    old->close();
    while (old || !Form1)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return *Form1;
}

void CloseGame()
{
    if (!Form1)
        return;
    PlayWindow *window = Form1;
    Form1 = nullptr;
    window->closeByProgram();
    delete window;
}

void RemoveRival(PlayWindow &window)
{
    Vars.RivalSpeed = 0;
    window.Image1(1).SetVisible(false);
    window.Image1(1).SetLeft(-1000);
}

int BarValueFor(int power)
{
    return 1000 - power;
}
