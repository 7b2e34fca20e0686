#include "app/startup.h"

#include "app/window_system.h"
#include "game/state.h"
#include "ui/banner_fonts.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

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
    UseCarriedFontsWhereMissing();
}

int RunProgram(int argc, char *argv[], const std::function<void()> &started, const std::function<void()> &ended)
{
    PrepareProcess();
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
}
