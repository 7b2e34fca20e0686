#include "game/state.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Between two windows none is open; that must not end the program.
    app.setQuitOnLastWindowClosed(false);

    Main();
    if (ProgramEnded())
        return 0;
    return app.exec();
}
