#include "app/window_system.h"
#include "game/state.h"
#include "ui/title_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

int main(int argc, char *argv[])
{
    ChooseWindowSystem();
    UseWholeDevicePixelRatios();
    QApplication app(argc, argv);
    // Between two windows none is open; that must not end the program.
    app.setQuitOnLastWindowClosed(false);
    // Lets the desktop match the windows to the installed launcher and icon.
    // No display name is set: Qt would append it to every window caption.
    QCoreApplication::setApplicationName(QStringLiteral("quillaby"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillaby.Quillaby"));

    Main();
    if (ProgramEnded())
        return 0;
    return app.exec();
}
