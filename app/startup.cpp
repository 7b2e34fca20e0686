#include "app/startup.h"

#include "app/window_system.h"
#include "game/state.h"
#include "ui/banner_fonts.h"
#ifdef Q_OS_WASM
#include "ui/title_window.h"
#include "ui/web_page.h"
#endif

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

#ifdef Q_OS_WASM
#include <emscripten.h>
#endif

namespace {

void useWholeDevicePixelRatios()
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    // A scale factor asked for by hand is taken to the nearest whole ratio
    // as well: at 1.5 every art pixel would come out 1 or 2 pixels wide.
    bool ok = false;
    const double asked = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (ok && asked > 0 && asked != std::floor(asked))
        qputenv("QT_SCALE_FACTOR", QByteArray::number(std::max(1.0, std::floor(asked + 0.5))));
}

#ifdef Q_OS_WASM
// A browser does nothing else, neither paint nor take a tap, while the
// program works: after the application object the start goes on in these
// steps, in this order, each in a task of its own. The captions' face comes
// before its first use, and the pictures are decoded for the title.
constexpr std::array<void (*)(), 6> kStartSteps{&UseCaptionFont, &MeasureCaptionAhead, &DrawCaptionAhead,
                                                &UseCarriedFontsWhereMissing, &ReadWindowIconAhead,
                                                &ReadTitlePictureAhead};

// Main() comes last, posted as a plain function: the title's wait inside it
// must start from the event loop, on the stack that the link instruments for
// it.
template <std::size_t Step>
void runStartStep()
{
    kStartSteps[Step]();
    if constexpr (Step + 1 < kStartSteps.size())
        QTimer::singleShot(0, qApp, &runStartStep<Step + 1>);
    else
        QTimer::singleShot(0, qApp, &Main);
}

// What main() was given, for the application object it no longer makes
// itself.
struct {
    int argc;
    char **argv;
} browserArguments;

void makeApplicationAndGoOn(void *)
{
    // Never deleted: its event loop hands control back to the page and never
    // returns, and the program lasts as long as the page.
    auto *app = new QApplication(browserArguments.argc, browserArguments.argv);
    SetUpApplication();
    QTimer::singleShot(0, app, &runStartStep<0>);
    app->exec();
}

// Qt's logging reads its rules where it is first used, which would otherwise
// be inside the application object's constructor, the start's longest task.
void startLoggingAndGoOn(void *)
{
    QLoggingCategory::defaultCategory();
    emscripten_async_call(&makeApplicationAndGoOn, nullptr, 0);
}

// Qt's library settings, and with them its resources' and the locale's first
// use, which would otherwise come with the logging's.
void readLibrarySettingsAndGoOn(void *)
{
    QLibraryInfo::path(QLibraryInfo::PrefixPath);
    emscripten_async_call(&startLoggingAndGoOn, nullptr, 0);
}
#endif

} // namespace

void PrepareProcess()
{
    ChooseWindowSystem();
    useWholeDevicePixelRatios();
}

void SetUpApplication()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // No display name is set: Qt would append it to every window caption.
    QCoreApplication::setApplicationName(QStringLiteral("quillaby"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillaby.Quillaby"));
#ifndef Q_OS_WASM
    UseCarriedFontsWhereMissing();
#endif
}

int RunProgram(int argc, char *argv[], const std::function<void()> &started, const std::function<void()> &ended)
{
    PrepareProcess();
#ifdef Q_OS_WASM
    // What Qt reads on its first use, which would otherwise be inside the
    // application object's constructor, comes ahead in tasks of its own, the
    // first after the module's own start, which main() ends: its library
    // settings, then its logging. The page's runtime outlives main(), which
    // returns once it has posted the rest.
    Q_UNUSED(started);
    Q_UNUSED(ended);
    browserArguments = {argc, argv};
    emscripten_async_call(&readLibrarySettingsAndGoOn, nullptr, 0);
    return 0;
#else
    QApplication app(argc, argv);
    SetUpApplication();
    if (started)
        started();
    Main();
    // The title closed from outside while Main() waited on it has ended the
    // program already.
    const int status = ProgramEnded() ? 0 : app.exec();
    if (ended)
        ended();
    return status;
#endif
}
