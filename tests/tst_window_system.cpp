// Which Qt platform the game starts on in each kind of desktop session.

#include "app/window_system.h"

#include <QObject>
#include <QTest>

class WindowSystemTest : public QObject
{
    Q_OBJECT

private slots:
    void platformForSession_data();
    void platformForSession();
};

void WindowSystemTest::platformForSession_data()
{
    QTest::addColumn<QByteArray>("chosen");
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<bool>("x11");
    QTest::addColumn<bool>("drawsFrames");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("asksCompositor");

    const QByteArray qtChooses;
    const QByteArray xwayland = QByteArrayLiteral("xcb;wayland");
    QTest::newRow("X11 session") << QByteArray() << false << true << false << qtChooses << false;
    QTest::newRow("Wayland, compositor frames (sway)")
        << QByteArray() << true << true << true << qtChooses << true;
    QTest::newRow("Wayland, program frames (weston), XWayland")
        << QByteArray() << true << true << false << xwayland << true;
    QTest::newRow("Wayland, program frames, no XWayland")
        << QByteArray() << true << false << false << qtChooses << false;
    QTest::newRow("user chose wayland")
        << QByteArrayLiteral("wayland") << true << true << false << qtChooses << false;
    QTest::newRow("user chose xcb") << QByteArrayLiteral("xcb") << true << true << true << qtChooses
                                    << false;
    QTest::newRow("no window system (tests, offscreen)")
        << QByteArrayLiteral("offscreen") << false << false << false << qtChooses << false;
}

void WindowSystemTest::platformForSession()
{
    QFETCH(QByteArray, chosen);
    QFETCH(bool, wayland);
    QFETCH(bool, x11);
    QFETCH(bool, drawsFrames);
    QFETCH(QByteArray, expected);
    QFETCH(bool, asksCompositor);

    bool asked = false;
    const QByteArray platform = QtPlatformFor({chosen, wayland, x11}, [&] {
        asked = true;
        return drawsFrames;
    });
    QCOMPARE(platform, expected);
    QCOMPARE(asked, asksCompositor);
}

QTEST_APPLESS_MAIN(WindowSystemTest)
#include "tst_window_system.moc"
