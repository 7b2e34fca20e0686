#pragma once

#include "app/startup.h"
#include "game/state.h"
#include "ui/play_window.h"

#include <QApplication>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTest>

#include <cstdint>

// Clicks every title window away as soon as it is shown, the way a player
// would, so that NewGame() can run inside a test. Counts the titles it saw.
class TitleClicker : public QObject
{
public:
    TitleClicker();
    ~TitleClicker() override;
    int titlesSeen() const { return m_seen; }
    // Each title's outer frame as it stood when it was clicked.
    const QList<QRect> &titleFrames() const { return m_frames; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_seen = 0;
    QList<QRect> m_frames;
};

// Starts a game as Main() would, with a fixed seed, and returns its window.
// The timers of the window run, but no test spins the event loop while it
// drives ticks by hand, so only the handlers a test calls ever run.
PlayWindow &StartGame(std::uint32_t seed = 1);

// Closes the game's window as the player would (from outside) and lets the
// event loop run the new game that follows. Returns the new window.
PlayWindow &CloseAndStartNext();

// Takes the rival off the field, as a knock-out would.
void RemoveRival(PlayWindow &window);

// The power bar value that gives a throw of `power`.
int BarValueFor(int power);

// A click of the throw button with the power bar at `bar`, just before the
// ticks of a step.
struct Click {
    int step;
    int bar;
};

struct Ending {
    QString banner; // the first large line, empty when no banner came
    int step = 0;   // the step that showed it
};

// Plays the game in `window` as the two timers would drive it: a step is one
// player tick (50 ms); every second step the opponent tick (100 ms) follows.
// Stops at the first banner or after `steps` steps.
Ending PlayOut(PlayWindow &window, const QList<Click> &clicks, int steps = 600);

// Starts a game against a rival of the given speed and plays it out.
Ending Replay(int rivalSpeed, const QList<Click> &clicks, int steps = 600);

// The player keeps pressing the button from step `from` on; presses during
// a throw are ignored.
QList<Click> Hammering(int from, int bar, int until = 600);

// What a run of the start-up child program (close_paths_child) left.
struct ChildRun {
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the child program with one scenario, in a desktop-like environment
// plus the variables in `environment`, and waits for it to end.
ChildRun RunChild(const QString &scenario, const QList<std::pair<QString, QString>> &environment = {});

// A test's main(): like QTEST_MAIN, with the program's own start-up but for
// Main() and the event loop, which the tests run themselves.
#define QUILLABY_TEST_MAIN(TestObject)                                    \
    int main(int argc, char *argv[])                                      \
    {                                                                     \
        PrepareProcess();                                                 \
        QApplication app(argc, argv);                                     \
        SetUpApplication();                                               \
        TestObject test;                                                  \
        const int result = QTest::qExec(&test, argc, argv);               \
        ClosePlayWindow();                                                \
        return result;                                                    \
    }

Q_DECLARE_METATYPE(Click)
