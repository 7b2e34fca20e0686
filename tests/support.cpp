#include "support.h"

#include "game/opponent.h"
#include "game/player.h"
#include "ui/title_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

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

Ending PlayOut(PlayWindow &window, const QList<Click> &clicks, int steps)
{
    std::map<int, int> barAt;
    for (const Click &click : clicks)
        barAt[click.step] = click.bar;
    for (int step = 1; step <= steps; ++step) {
        if (auto click = barAt.find(step); click != barAt.end()) {
            window.VScroll1()->setValue(click->second);
            Command1_Click();
        }
        if (window.Timer1()->isActive())
            Timer1_Timer();
        if (step % 2 == 0 && window.TekiTimer()->isActive())
            TekiTimer_Timer();
        if (!window.printed().isEmpty())
            return {window.printed().first().text, step};
    }
    return {QString(), steps};
}

Ending Replay(int rivalSpeed, const QList<Click> &clicks, int steps)
{
    PlayWindow &window = StartGame();
    Vars.RivalSpeed = std::int16_t(rivalSpeed);
    return PlayOut(window, clicks, steps);
}

QList<Click> Hammering(int from, int bar, int until)
{
    QList<Click> clicks;
    for (int step = from; step < until; ++step)
        clicks.append({step, bar});
    return clicks;
}

namespace {

bool underWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// Wine lacks the per-monitor DPI calls that Qt's Windows platform makes at
// start-up and for each window, and Qt says so on stderr; Windows itself gives
// no cause for these lines. Under Wine they are left out of what a child
// printed, and every other line still counts.
QString withoutWineDpiComplaints(const QString &err)
{
    if (!underWine())
        return err;
    QStringList kept;
    for (const QString &line : err.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("qt.qpa.windows: SetProcessDpiAwarenessContext("))
            && !line.startsWith(QLatin1String("EnableNonClientDpiScaling() failed for HWND ")))
            kept.append(line);
    }
    return kept.isEmpty() ? QString() : kept.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

} // namespace

ChildRun RunChild(const QString &scenario, const QList<std::pair<QString, QString>> &environment)
{
    // A desktop session provides a runtime folder; without one Qt warns.
    QTemporaryDir runtime;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    for (const auto &[name, value] : environment)
        variables.insert(name, value);
    QProcess child;
    child.setProcessEnvironment(variables);
    child.start(QStringLiteral(CLOSE_PATHS_CHILD), {scenario});
    ChildRun run;
    run.finished = child.waitForFinished(60000);
    run.crashed = child.exitStatus() != QProcess::NormalExit;
    run.exitCode = child.exitCode();
    run.out = QString::fromLocal8Bit(child.readAllStandardOutput());
    run.err = withoutWineDpiComplaints(QString::fromLocal8Bit(child.readAllStandardError()));
    return run;
}
