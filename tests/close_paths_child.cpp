// Runs the game's start-up in a process of its own and closes its windows
// from outside as a window manager would, so that a test can watch how the
// process ends. The scenario is the first argument:
//   title-at-start      close the first title
//   title-after-game    click the title, close the play window, close the
//                       title that comes back
//   title-after-banner  the same, with the game ended by a banner first
//   ratio               print the title's device pixel ratio, then close it
// It prints what it saw on standard output.

#include "app/startup.h"
#include "game/banner.h"
#include "game/state.h"
#include "ui/play_window.h"
#include "ui/title_window.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <cstdio>

namespace {

class Player : public QObject
{
public:
    explicit Player(QString scenario) : m_scenario(std::move(scenario)) {}
    int titles = 0;
    int games = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (watched == Form2) {
            ++titles;
            QTimer::singleShot(0, Form2, [this] { onTitle(); });
        } else if (watched == Form1) {
            ++games;
            QTimer::singleShot(0, Form1, [] {
                if (QCoreApplication::arguments().value(1) == QLatin1String("title-after-banner"))
                    ShowBanner(kRivalBanner);
                Form1->close();
            });
        }
        return false;
    }

private:
    void onTitle()
    {
        if (m_scenario == QLatin1String("ratio"))
            std::printf("ratio=%g\n", Form2->devicePixelRatioF());
        if (m_scenario == QLatin1String("title-at-start") || m_scenario == QLatin1String("ratio")
            || titles > 1) {
            Form2->close();
            return;
        }
        const QPointF at(100, 100);
        QMouseEvent press(QEvent::MouseButtonPress, at, Form2->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, Form2->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Form2, &press);
        QCoreApplication::sendEvent(Form2, &release);
    }

    QString m_scenario;
};

} // namespace

int main(int argc, char *argv[])
{
    Player player(QString::fromLocal8Bit(argc > 1 ? argv[1] : ""));
    return RunProgram(
        argc, argv, [&player] { QCoreApplication::instance()->installEventFilter(&player); },
        [&player] {
            std::printf("titles=%d games=%d windows=%d\n", player.titles, player.games,
                        int(QApplication::topLevelWidgets().size()));
        });
}
