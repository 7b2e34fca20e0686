#include "ui/window_placement.h"

#include <QTest>

#include <optional>

// Where the windows' outer frames go, and what the settling step does on each
// look at a shown window. The windows themselves are placed for real in
// tst_windows and tst_close_paths, and under real window managers by the
// end-to-end placement tests.
class WindowPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void centredPosition_data();
    void centredPosition();
    void settlingStep_data();
    void settlingStep();
    void settlingStopsLooking();
};

void WindowPlacementTest::centredPosition_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("title on 800x800") << QRect(0, 0, 800, 800) << QSize(318, 239) << QPoint(241, 280);
    QTest::newRow("play on 1920x1080, decorated") << QRect(0, 0, 1920, 1080) << QSize(594, 266)
                                                  << QPoint(663, 407);
    QTest::newRow("odd difference truncates") << QRect(0, 0, 1025, 769) << QSize(592, 240)
                                              << QPoint(216, 264);
    QTest::newRow("screen smaller than the window") << QRect(0, 0, 200, 100) << QSize(318, 239)
                                                    << QPoint(-59, -69);
    QTest::newRow("exactly as large") << QRect(0, 0, 592, 240) << QSize(592, 240) << QPoint(0, 0);
    QTest::newRow("primary screen not at the origin") << QRect(1920, 0, 1280, 1024)
                                                      << QSize(318, 239) << QPoint(2401, 392);
}

void WindowPlacementTest::centredPosition()
{
    QFETCH(QRect, screen);
    QFETCH(QSize, frame);
    QFETCH(QPoint, expected);
    const QPoint at = CenteredPosition(screen, frame);
    QCOMPARE(at, expected);
    // Overhangs (or margins) on opposite sides differ by at most one pixel.
    const int leftMargin = at.x() - screen.left();
    const int rightMargin = screen.right() - (at.x() + frame.width() - 1);
    QVERIFY(std::abs(leftMargin - rightMargin) <= 1);
}

namespace {

// The title's client area, 318 x 239, with a frame 1 px on three sides and a
// 20 px caption, on a 1280 x 1024 screen: the frame centred is at (480, 382).
const QRect kScreen(0, 0, 1280, 1024);
const QSize kClient(318, 239);
const QMargins kFrame(1, 20, 1, 1);

QRect clientWithFrameAt(QPoint frameTopLeft)
{
    return QRect(frameTopLeft + QPoint(kFrame.left(), kFrame.top()), kClient);
}

QRect frameAround(const QRect &client)
{
    return client.marginsAdded(kFrame);
}

const QRect kCentredClient = clientWithFrameAt(QPoint(480, 382));
// Unframed, the client itself stands centred at (481, 392).
const QRect kCentredBare(QPoint(481, 392), kClient);

} // namespace

Q_DECLARE_METATYPE(std::optional<QPoint>)

void WindowPlacementTest::settlingStep_data()
{
    QTest::addColumn<bool>("placedWithFrame");
    QTest::addColumn<int>("look");          // looks taken before this one
    QTest::addColumn<int>("centredLooks");  // of them, centred in a row
    QTest::addColumn<QRect>("client");
    QTest::addColumn<QRect>("frame");       // as Qt reports it
    QTest::addColumn<bool>("canNudge");
    QTest::addColumn<std::optional<QPoint>>("moveTo");
    QTest::addColumn<int>("centredAfter");
    QTest::addColumn<bool>("frameCentred");
    QTest::addColumn<bool>("done");

    const std::optional<QPoint> stay;
    const QPoint centredFrame(480, 382);

    QTest::newRow("centred frame, first look") << false << 0 << 0 << kCentredClient << frameAround(kCentredClient)
                                               << true << stay << 1 << true << false;
    QTest::newRow("centred frame, third look in a row") << false << 4 << 2 << kCentredClient
                                                        << frameAround(kCentredClient) << true << stay << 3 << true
                                                        << true;
    QTest::newRow("frame off centre is moved")
        << false << 3 << 2 << clientWithFrameAt(QPoint(470, 372)) << frameAround(clientWithFrameAt(QPoint(470, 372)))
        << true << std::optional<QPoint>(centredFrame) << 0 << false << false;
    // Qt centred the client where the frame belongs before it knew the frame.
    QTest::newRow("client where the frame belongs")
        << false << 1 << 0 << QRect(centredFrame, kClient) << frameAround(QRect(centredFrame, kClient)) << true
        << std::optional<QPoint>(centredFrame) << 0 << false << false;
    QTest::newRow("frame at the client's own corner counts as none")
        << false << 1 << 0 << kCentredBare << QRect(kCentredBare.topLeft(), kClient.grownBy(kFrame)) << true << stay
        << 0 << false << false;
    QTest::newRow("frame that does not hold the client counts as none")
        << false << 1 << 0 << kCentredBare << QRect(0, 0, 10, 10) << true << stay << 0 << false << false;
    QTest::newRow("no frame yet: every tenth look nudges")
        << false << 9 << 0 << kCentredBare << kCentredBare << true
        << std::optional<QPoint>(kCentredBare.topLeft() + QPoint(1, 0)) << 0 << false << false;
    QTest::newRow("no frame yet, nothing to nudge") << false << 9 << 0 << kCentredBare << kCentredBare << false << stay
                                                    << 0 << false << false;
    QTest::newRow("no frame yet, off centre") << false << 2 << 0 << QRect(QPoint(0, 0), kClient)
                                              << QRect(QPoint(0, 0), kClient) << true
                                              << std::optional<QPoint>(kCentredBare.topLeft()) << 0 << false << false;
    QTest::newRow("no frame after fifty looks: the client alone counts")
        << false << 50 << 2 << kCentredBare << kCentredBare << true << stay << 3 << false << true;
    QTest::newRow("placed with its frame, frame not seen yet")
        << true << 5 << 0 << kCentredClient << kCentredClient << true << stay << 0 << false << false;
    QTest::newRow("placed with its frame, never framed: stops after fifty looks")
        << true << 49 << 0 << kCentredClient << kCentredClient << true << stay << 0 << false << true;
    QTest::newRow("placed with its frame, then the frame is off centre")
        << true << 5 << 0 << clientWithFrameAt(QPoint(480, 372)) << frameAround(clientWithFrameAt(QPoint(480, 372)))
        << true << std::optional<QPoint>(centredFrame) << 0 << false << false;
}

void WindowPlacementTest::settlingStep()
{
    QFETCH(bool, placedWithFrame);
    QFETCH(int, look);
    QFETCH(int, centredLooks);
    QFETCH(QRect, client);
    QFETCH(QRect, frame);
    QFETCH(bool, canNudge);
    QFETCH(std::optional<QPoint>, moveTo);
    QFETCH(int, centredAfter);
    QFETCH(bool, frameCentred);
    QFETCH(bool, done);

    const SettlingStep step
        = NextSettlingStep(SettlingSeen{placedWithFrame, look, centredLooks}, client, frame, kScreen, canNudge);
    QCOMPARE(step.moveTo, moveTo);
    QCOMPARE(step.seen.look, look + 1);
    QCOMPARE(step.seen.centredLooks, centredAfter);
    QCOMPARE(step.seen.placedWithFrame, placedWithFrame);
    QCOMPARE(step.frameCentred, frameCentred);
    QCOMPARE(step.done, done);
}

// A window whose frame never stands still is left alone after its 250th look;
// without a screen there is nowhere to centre it.
void WindowPlacementTest::settlingStopsLooking()
{
    const QRect offCentre = clientWithFrameAt(QPoint(0, 0));
    SettlingStep step = NextSettlingStep(SettlingSeen{false, 248, 0}, offCentre, frameAround(offCentre), kScreen, true);
    QVERIFY(step.moveTo);
    QVERIFY(!step.done);
    step = NextSettlingStep(step.seen, offCentre, frameAround(offCentre), kScreen, true);
    QVERIFY(step.moveTo);
    QVERIFY(step.done);

    step = NextSettlingStep(SettlingSeen{}, offCentre, frameAround(offCentre), std::nullopt, true);
    QCOMPARE(step.moveTo, std::optional<QPoint>());
    QCOMPARE(step.seen.centredLooks, 1);
}

QTEST_APPLESS_MAIN(WindowPlacementTest)
#include "tst_window_placement.moc"
