/*
 * Plays long random games and checks after each step that a set of rules still holds; a second
 * test checks that a burst of clicks starts a single throw. RandomPlayer makes one random move in
 * act, check compares the game with the player's own record of the score, and run stops at the
 * first broken rule. One seed goes both to StartGame and to the player's choices, which is what
 * makes a failing run repeatable.
 */
#include "support.h"

#include "game/opponent.h"
#include "game/player.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <random>

namespace {

constexpr int kStepsPerSeed = 5000;
constexpr int kSeeds = 20;

// Drives games at random: the two timers' ticks in random interleaving at
// their 2:1 rates, throws at random bar values, closes at random moments,
// and checks after every step what must always hold. QUILLABY_SEED=N replays
// one seed.
class RandomPlayer
{
public:
    explicit RandomPlayer(std::uint32_t seed) : m_random(seed), m_seed(seed) {}

    // Returns an empty string while all holds, else what broke.
    QString run(int steps)
    {
        m_window = &StartGame(m_seed);
        startedGame();
        for (m_step = 1; m_step <= steps; ++m_step) {
            act();
            if (QString broken = check(); !broken.isEmpty())
                return QStringLiteral("seed %1, step %2: %3").arg(m_seed).arg(m_step).arg(broken);
        }
        return {};
    }

private:
    // Gives 0 to sides - 1. The standard fixes the numbers of mt19937 but not the distribution's
    // method, so a seed may play out differently with another standard library.
    int roll(int sides) { return std::uniform_int_distribution<int>(0, sides - 1)(m_random); }

    void startedGame()
    {
        m_score = Vars.Score;
    }

    void act()
    {
        // Both timers stand still once a banner has ended the game.
        const bool frozen = !m_window->Timer1()->isActive() && !m_window->TekiTimer()->isActive();
        const int what = roll(1000);
        // Of 1000 rolls 3 close a running game, 57 click, 660 tick the player's timer and 280 the
        // opponent's. In a frozen game the first 100 all close it, so no click happens there and
        // the next game follows after about ten steps on average.
        if (what < 3 || (frozen && what < 100)) {
            m_window = &CloseAndStartNext();
            startedGame();
        } else if (what < 60) {
            click();
        } else if (what < 720) {
            // A stopped timer would not fire in real play, so its handler is not called either.
            if (m_window->Timer1()->isActive())
                Timer1_Timer();
        } else if (m_window->TekiTimer()->isActive()) {
            TekiTimer_Timer();
        }
    }

    void click()
    {
        // Has to be read before the click, which itself takes the pillow out of the ready state.
        const bool throws = Vars.MyState == state::kMyReady;
        const int bar = roll(1001);
        m_window->VScroll1()->setValue(bar);
        m_window->Command1()->click();
        // Power is 1000 - bar. Bar 990 gives power 10 and costs points; bar 991 gives 9 and only
        // readies the pillow.
        if (throws && 1000 - bar >= 10)
            m_score = ScoreAfterThrow(m_score);
    }

    QString check()
    {
        const int my = Vars.MyState;
        // The lists name the allowed states by value, so a new state has to be added here as well.
        if (my != 1 && my != 2 && my != 4 && my != 5)
            return QStringLiteral("MyState %1").arg(my);
        const int teki = Vars.TekiState;
        if (teki != 1 && teki != 2 && teki != 3 && teki != -1)
            return QStringLiteral("TekiState %1").arg(teki);
        if (Vars.Score != m_score)
            return QStringLiteral("Score %1, expected %2").arg(Vars.Score).arg(m_score);

        const qsizetype banners = countBanners();
        if (banners > 1)
            return QStringLiteral("%1 banners in one game").arg(banners);
        if (banners == 1 && (m_window->Timer1()->isActive() || m_window->TekiTimer()->isActive()))
            return QStringLiteral("a timer still runs after the banner");

        for (Sprite *sprite : {&m_window->Image1(0), &m_window->Image1(1), &m_window->Image1(2),
                               &m_window->Image1(3), &m_window->Image2(0), &m_window->Image2(1)}) {
            if (!std::isfinite(sprite->Left()) || !std::isfinite(sprite->Top()))
                return QStringLiteral("a sprite left the numbers");
        }
        const Sprite &beloved = m_window->Image1(2);
        // The comparison is exact, since no step may touch this sprite. The quotient, about
        // 243.24, is computed as a double and then narrowed to float.
        if (beloved.Left() != float(1800 / 7.4) || beloved.Top() != 84.0f || !beloved.Visible())
            return QStringLiteral("the beloved moved");
        return {};
    }

    // Every banner ends with its small line, which alone is printed in 12 points.
    qsizetype countBanners() const
    {
        qsizetype small = 0;
        for (const PrintedRun &run : m_window->printed())
            small += run.pointSize == 12 && (run.text == "Game Over." || run.text == "Score=");
        return small;
    }

    std::mt19937 m_random;
    std::uint32_t m_seed;
    PlayWindow *m_window = nullptr;
    int m_step = 0;
    std::int16_t m_score = 0;
};

} // namespace

class RandomPlayTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ClosePlayWindow(); }
    void invariantsHold_data();
    void invariantsHold();
    void aBurstOfClicksStartsOneThrow_data();
    void aBurstOfClicksStartsOneThrow();
};

void RandomPlayTest::invariantsHold_data()
{
    QTest::addColumn<std::uint32_t>("seed");
    if (qEnvironmentVariableIsSet("QUILLABY_SEED")) {
        // Text that does not parse as an int yields 0 and so runs seed 0.
        const auto seed = std::uint32_t(qEnvironmentVariableIntValue("QUILLABY_SEED"));
        QTest::addRow("seed %u", seed) << seed;
        return;
    }
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

void RandomPlayTest::invariantsHold()
{
    QFETCH(std::uint32_t, seed);
    RandomPlayer player(seed);
    // The player reports through a string because QVERIFY returns only from the function it stands
    // in.
    const QString broken = player.run(kStepsPerSeed);
    QVERIFY2(broken.isEmpty(),
             qPrintable(broken + QStringLiteral(" (replay: QUILLABY_SEED=%1)").arg(seed)));
}

void RandomPlayTest::aBurstOfClicksStartsOneThrow_data()
{
    QTest::addColumn<bool>("keyboard");
    QTest::newRow("mouse") << false;
    QTest::newRow("Space on the focused button") << true;
}

void RandomPlayTest::aBurstOfClicksStartsOneThrow()
{
    QFETCH(bool, keyboard);
    PlayWindow &window = StartGame();
    window.VScroll1()->setValue(600);
    // Keys go to the window and from there to the focused widget, so the window must be active
    // first; mouse clicks go straight to the button.
    if (keyboard)
        QVERIFY(QTest::qWaitForWindowActive(&window));
    window.Command1()->setFocus();
    // With both timers stopped no tick can slip in between the clicks, so MyCount must still be 0
    // after all 25.
    SetTimerInterval(window.Timer1(), 0);
    SetTimerInterval(window.TekiTimer(), 0);
    for (int click = 0; click < 25; ++click) {
        if (keyboard)
            QTest::keyClick(window.windowHandle(), Qt::Key_Space);
        else
            QTest::mouseClick(window.Command1(), Qt::LeftButton);
    }
    QCOMPARE(Vars.MyState, state::kMyInFlight);
    // One throw takes 10 from the starting 120; 25 throws would have left -130.
    QCOMPARE(Vars.Score, std::int16_t(110));
    QCOMPARE(Vars.MyCount, std::int16_t(0));
    Timer1_Timer();
    // Bar 600 is power 400, which moves the pillow 7 a tick.
    QCOMPARE(Vars.MyMakuraX, std::int16_t(1050 - 7));
}

QUILLABY_TEST_MAIN(RandomPlayTest)
#include "tst_random_play.moc"
