#include "support.h"

#include "ui/title_window.h"
#include "ui/window_placement.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <memory>

// The windows as a browser on a phone shows them: a screen that moves and
// changes its size when the phone is turned, a device pixel ratio that is
// not whole, and a finger instead of a mouse. The windows are scaled by
// 1.75, as a phone of ratio 3 shows a page zoomed to 0.58.
namespace {

constexpr char kFractionalScale[] = "1.75";

// Everything the window painted, in its own logical pixels.
class PaintedArea : public QObject
{
public:
    explicit PaintedArea(QWidget *window) : m_window(window) { window->installEventFilter(this); }
    const QRegion &painted() const { return m_painted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint)
            m_painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }

private:
    QWidget *m_window;
    QRegion m_painted;
};

// Within a pixel: at a fractional ratio a position comes back from device
// pixels rounded.
bool standsCentred(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    const QPoint off = frame.topLeft() - CenteredPosition(QGuiApplication::primaryScreen()->geometry(), frame.size());
    return std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
}

// Paints what is pending into the window's backing store.
void paintPending(QWidget &window)
{
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
}

// What the window's backing store holds now, against the window drawn
// afresh as a whole: the device pixels where the two differ.
int stalePixels(QWidget &window)
{
    QPaintDevice *store = window.backingStore()->paintDevice();
    if (store->devType() != QInternal::Image)
        return -2;
    const QImage held = static_cast<QImage *>(store)->convertToFormat(QImage::Format_RGB32);
    const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (held.size() != fresh.size())
        return -1;
    int stale = 0;
    for (int y = 0; y < held.height(); ++y)
        for (int x = 0; x < held.width(); ++x)
            stale += held.pixel(x, y) != fresh.pixel(x, y);
    return stale;
}

// The game's ticks stopped: only what a test does moves anything.
PlayWindow &StillGame()
{
    PlayWindow &window = StartGame();
    SetTimerInterval(window.Timer1(), 0);
    SetTimerInterval(window.TekiTimer(), 0);
    return window;
}

std::unique_ptr<QPointingDevice> touchScreen()
{
    return std::unique_ptr<QPointingDevice>(QTest::createTouchDevice());
}

} // namespace

class PhoneScreensTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ClosePlayWindow(); }
    void screenChangeCentresAndRepaints_data();
    void screenChangeCentresAndRepaints();
    void hiddenWindowsStayWhereTheyAre();
    void movingSpritesLeaveNoTrail_data();
    void movingSpritesLeaveNoTrail();
    void fingerBesideTheBarDragsIt_data();
    void fingerBesideTheBarDragsIt();
    void fingerBesideTheButtonThrows();
    void mouseKeepsTheControlsOwnAreas();
    void closeBoxUnderAFinger_data();
    void closeBoxUnderAFinger();
    void fingerOnTheCloseBoxCloses();
};

void PhoneScreensTest::screenChangeCentresAndRepaints_data()
{
    QTest::addColumn<bool>("title");
    QTest::newRow("title") << true;
    QTest::newRow("play window") << false;
}

// Qt tells of a new screen geometry (a page turned, the canvas moved or
// resized) while the window stands somewhere else: it comes back to the
// centre and is painted again whole.
void PhoneScreensTest::screenChangeCentresAndRepaints()
{
    QFETCH(bool, title);
    std::unique_ptr<TitleWindow> titleWindow;
    QWidget *window = nullptr;
    if (title) {
        titleWindow = std::make_unique<TitleWindow>();
        titleWindow->show();
        window = titleWindow.get();
    } else {
        window = &StillGame();
    }
    QVERIFY(QTest::qWaitForWindowExposed(window));
    paintPending(*window);
    window->move(window->pos() + QPoint(-105, 37));
    QVERIFY(!standsCentred(*window));
    PaintedArea area(window);
    QScreen *screen = QGuiApplication::primaryScreen();
    emit screen->geometryChanged(screen->geometry());
    paintPending(*window);
    QVERIFY(standsCentred(*window));
    QCOMPARE(area.painted().intersected(window->rect()), QRegion(window->rect()));
}

void PhoneScreensTest::hiddenWindowsStayWhereTheyAre()
{
    TitleWindow title;
    title.move(3, 4);
    QScreen *screen = QGuiApplication::primaryScreen();
    emit screen->geometryChanged(screen->geometry());
    QCOMPARE(title.pos(), QPoint(3, 4));
    QVERIFY(!title.isVisible());
}

void PhoneScreensTest::movingSpritesLeaveNoTrail_data()
{
    QTest::addColumn<int>("array");
    QTest::addColumn<int>("index");
    QTest::addColumn<float>("dx");
    QTest::addColumn<float>("dy");
    // Steps in the window's units (twips): across, down, and both.
    QTest::newRow("player's pillow thrown") << 2 << 1 << -125.f << -40.f;
    QTest::newRow("rival walking") << 1 << 1 << -22.5f << 0.f;
    QTest::newRow("opponent's pillow falling") << 2 << 0 << 0.f << 15.f;
}

// A picture's edge may reach into a device pixel next to its rectangle:
// each move repaints both of its places a pixel wider on every side, and
// the window then shows what a whole repaint would. A move across and then
// down is one rectangle to paint (none once off the window), not a staircase
// of pieces.
void PhoneScreensTest::movingSpritesLeaveNoTrail()
{
    QFETCH(int, array);
    QFETCH(int, index);
    QFETCH(float, dx);
    QFETCH(float, dy);
    PlayWindow &window = StillGame();
    QCOMPARE(window.devicePixelRatioF(), 1.75);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    paintPending(window);
    const bool storeReadable = stalePixels(window) != -2;
    if (storeReadable)
        QCOMPARE(stalePixels(window), 0);
    Sprite &sprite = array == 1 ? window.Image1(index) : window.Image2(index);
    if (array == 2 && index == 0)
        sprite.SetTop(1500);
    constexpr QMargins kEdge(1, 1, 1, 1);
    for (int step = 0; step < 12; ++step) {
        paintPending(window);
        const QRect before = window.spriteRect(sprite);
        PaintedArea area(&window);
        sprite.SetLeft(sprite.Left() + dx);
        sprite.SetTop(sprite.Top() + dy);
        paintPending(window);
        const QRegion needed = QRegion(before.marginsAdded(kEdge)) + window.spriteRect(sprite).marginsAdded(kEdge);
        QCOMPARE(area.painted().intersected(needed), needed.intersected(window.rect()));
        QVERIFY2(area.painted().rectCount() <= 1, qPrintable(QString::number(area.painted().rectCount())));
    }
    if (storeReadable)
        QCOMPARE(stalePixels(window), 0);
}

void PhoneScreensTest::fingerBesideTheBarDragsIt_data()
{
    QTest::addColumn<int>("besideBar");
    QTest::addColumn<bool>("drags");
    // How far left of the bar's left edge the finger comes down.
    QTest::newRow("on the bar") << -8 << true;
    QTest::newRow("just beside it") << 1 << true;
    QTest::newRow("over the player") << 30 << true;
    QTest::newRow("at the edge of the reach") << PlayWindow::kTouchReach << true;
    QTest::newRow("out of reach") << PlayWindow::kTouchReach + 1 << false;
}

// A finger that comes down at the thumb's height and moves up drags the
// thumb as it would on the bar itself.
void PhoneScreensTest::fingerBesideTheBarDragsIt()
{
    QFETCH(int, besideBar);
    QFETCH(bool, drags);
    PlayWindow &window = StillGame();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = window.VScroll1();
    QCOMPARE(bar->value(), 1000);
    const auto finger = touchScreen();
    // The thumb rests at the bottom of the track, above the lower arrow.
    const QPoint down(bar->x() - besideBar, bar->y() + bar->height() - 30);
    QTest::touchEvent(&window, finger.get()).press(0, down, &window);
    for (int step = 1; step <= 10; ++step)
        QTest::touchEvent(&window, finger.get()).move(0, down - QPoint(0, 10 * step), &window);
    QTest::touchEvent(&window, finger.get()).release(0, down - QPoint(0, 100), &window);
    if (drags) {
        QVERIFY2(bar->value() < 700, qPrintable(QString::number(bar->value())));
        QVERIFY(bar->value() > 0);
    } else {
        QCOMPARE(bar->value(), 1000);
    }
}

void PhoneScreensTest::fingerBesideTheButtonThrows()
{
    PlayWindow &window = StillGame();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(window.Command1(), &QPushButton::clicked);
    const auto finger = touchScreen();
    const QPoint beside(window.Command1()->x() - 20, window.Command1()->y() + 10);
    QTest::touchEvent(&window, finger.get()).press(0, beside, &window);
    QTest::touchEvent(&window, finger.get()).release(0, beside, &window);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(window.VScroll1()->value(), 1000);
}

// The wider reach is the finger's alone: a mouse press beside the bar does
// nothing, as on the desktop.
void PhoneScreensTest::mouseKeepsTheControlsOwnAreas()
{
    PlayWindow &window = StillGame();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = window.VScroll1();
    QSignalSpy clicked(window.Command1(), &QPushButton::clicked);
    const QPoint nearThumb(bar->x() - 20, bar->height() - 30);
    QTest::mousePress(&window, Qt::LeftButton, {}, nearThumb);
    QTest::mouseMove(&window, nearThumb - QPoint(0, 100));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, nearThumb - QPoint(0, 100));
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(window.Command1()->x() - 20, window.Command1()->y() + 10));
    QCOMPARE(bar->value(), 1000);
    QCOMPARE(clicked.count(), 0);
}

void PhoneScreensTest::closeBoxUnderAFinger_data()
{
    QTest::addColumn<bool>("finger");
    QTest::addColumn<bool>("rightEnd");
    QTest::addColumn<bool>("onCaption");
    QTest::addColumn<bool>("onBox");
    QTest::newRow("finger on the box") << true << true << true << true;
    QTest::newRow("mouse on the box") << false << true << true << false;
    QTest::newRow("finger on the caption's text") << true << false << true << false;
    QTest::newRow("finger below the box, in the client") << true << true << false << false;
}

// Where the frame puts it: the right end of the caption, above the client.
void PhoneScreensTest::closeBoxUnderAFinger()
{
    QFETCH(bool, finger);
    QFETCH(bool, rightEnd);
    QFETCH(bool, onCaption);
    QFETCH(bool, onBox);
    TitleWindow title;
    title.show();
    QVERIFY(QTest::qWaitForWindowExposed(&title));
    const int caption = title.geometry().top() - title.frameGeometry().top();
    QVERIFY(caption > 0);
    const QPoint at(rightEnd ? title.width() - 1 : title.width() / 3, onCaption ? -caption / 2 - 1 : caption / 2);
    const auto touch = touchScreen();
    const QPointingDevice *device = finger ? touch.get() : QPointingDevice::primaryPointingDevice();
    const QMouseEvent press(QEvent::MouseButtonPress, at, title.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                            {}, device);
    QCOMPARE(FingerOnCloseBox(&title, &press), onBox);
}

// A tap there closes the play window as the close box would: it goes and
// the next game follows.
void PhoneScreensTest::fingerOnTheCloseBoxCloses()
{
    PlayWindow &window = StillGame();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const TitleClicker clicker;
    const int caption = window.geometry().top() - window.frameGeometry().top();
    const auto finger = touchScreen();
    const QPoint box(window.width() - 1, -caption / 2 - 1);
    QTest::touchEvent(&window, finger.get()).press(0, box, &window);
    QTest::touchEvent(&window, finger.get()).release(0, box, &window);
    QTRY_COMPARE(clicker.titlesSeen(), 1);
}

// The program's own start-up takes any scale factor to a whole one; a
// browser's ratio is whatever the page's zoom makes it.
int main(int argc, char *argv[])
{
    PrepareProcess();
    qputenv("QT_SCALE_FACTOR", kFractionalScale);
    QApplication app(argc, argv);
    SetUpApplication();
    PhoneScreensTest test;
    const int result = QTest::qExec(&test, argc, argv);
    ClosePlayWindow();
    return result;
}
#include "tst_phone_screens.moc"
