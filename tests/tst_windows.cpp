#include "support.h"

#include "game/player.h"
#include "ui/title_window.h"
#include "ui/window_placement.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QPainter>
#include <QTest>
#include <QTimer>

namespace {

void verifyFixedWindow(QWidget &window, const QString &caption, QSize client)
{
    QCOMPARE(window.windowTitle(), caption);
    QCOMPARE(window.size(), client);
    QCOMPARE(window.minimumSize(), client);
    QCOMPARE(window.maximumSize(), client);
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags.testFlag(Qt::Window));
    QCOMPARE(window.windowType(), Qt::Window);
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.windowIcon().availableSizes().value(0), QSize(32, 32));
}

void verifyCentred(QWidget &window)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(window.frameGeometry().topLeft(),
             CenteredPosition(screen, window.frameGeometry().size()));
}

QImage artImage(const QString &name)
{
    return QImage(QStringLiteral(":/assets/%1.png").arg(name)).convertToFormat(QImage::Format_RGB32);
}

QImage shownAt(QWidget &window, const QRect &area)
{
    return window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class WindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ClosePlayWindow(); }

    void titleWindow();
    void titleShowsItsPictureCropped();
    void titleKeys_data();
    void titleKeys();
    void titleClosesOnPrimaryClick();

    void playWindow();
    void playWindowControls();
    void spritesStandAtTheirPlaces_data();
    void spritesStandAtTheirPlaces();
    void spritesStackInOrder();
    void powerBarKeys_data();
    void powerBarKeys();
    void keyboardReachesTheThrowButton();
    void screenReadersHearTheControls_data();
    void screenReadersHearTheControls();
    void screenReaderSetsThePower();
    void focusShown_data();
    void focusShown();
};

void WindowsTest::titleWindow()
{
    TitleWindow title;
    title.show();
    verifyFixedWindow(title, QStringLiteral("Quillaby"), QSize(318, 239));
    verifyCentred(title);
    QVERIFY(title.findChildren<QWidget *>().isEmpty());
}

void WindowsTest::titleShowsItsPictureCropped()
{
    TitleWindow title;
    title.show();
    const QImage picture = artImage(QStringLiteral("title"));
    QCOMPARE(picture.size(), QSize(320, 240));
    QCOMPARE(shownAt(title, title.rect()), picture.copy(0, 0, 318, 239));
}

void WindowsTest::titleKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<bool>("starts");
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false << true;
    QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << false << true;
    QTest::newRow("Space held down, repeating") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true << false;
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << false << false;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << Qt::KeyboardModifiers() << false << false;
    QTest::newRow("A") << int(Qt::Key_A) << Qt::KeyboardModifiers() << false << false;
}

// Enter and Space leave the title for a game as a click does; no other key
// closes it, and none ends the program.
void WindowsTest::titleKeys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, autoRepeat);
    QFETCH(bool, starts);
    TitleWindow title;
    QVERIFY(title.focusPolicy() & Qt::TabFocus);
    bool closed = false;
    connect(&title, &TitleWindow::closed, this, [&closed] { closed = true; });
    title.show();
    QVERIFY(QTest::qWaitForWindowExposed(&title));
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QCoreApplication::sendEvent(&title, &press);
    QCOMPARE(title.isVisible(), !starts);
    QCOMPARE(closed, starts);
    QVERIFY(!ProgramEnded());
}

void WindowsTest::titleClosesOnPrimaryClick()
{
    TitleWindow title;
    title.show();
    QTest::mouseClick(&title, Qt::RightButton, {}, QPoint(10, 10));
    QVERIFY(title.isVisible());
    QTest::mouseClick(&title, Qt::LeftButton, {}, QPoint(317, 238));
    QVERIFY(!title.isVisible());
    QVERIFY(!ProgramEnded());
}

void WindowsTest::playWindow()
{
    PlayWindow &window = StartGame();
    verifyFixedWindow(window, QStringLiteral("Orsolen\u3000Quillaby"), QSize(592, 240));
    verifyCentred(window);
    const QColor background = QApplication::palette().color(QPalette::Base);
    QCOMPARE(background, QColor(Qt::white));
    QCOMPARE(shownAt(window, QRect(300, 10, 1, 1)).pixelColor(0, 0), background);
}

void WindowsTest::playWindowControls()
{
    PlayWindow &window = StartGame();
    QScrollBar *bar = window.VScroll1();
    QCOMPARE(bar->geometry(), QRect(576, 0, 17, 217));
    QCOMPARE(bar->orientation(), Qt::Vertical);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(bar->singleStep(), 10);
    QCOMPARE(bar->pageStep(), 100);
    QCOMPARE(bar->value(), 1000);

    QPushButton *button = window.Command1();
    QCOMPARE(button->geometry(), QRect(576, 216, 25, 25));
    QVERIFY(button->text().isEmpty());
    // The button's last column and row lie outside the client area.
    QVERIFY(!window.rect().contains(button->geometry()));

    QCOMPARE(window.focusWidget(), bar);
    QCOMPARE(bar->nextInFocusChain(), button);

    QCOMPARE(window.Timer1()->interval(), 50);
    QCOMPARE(window.TekiTimer()->interval(), 100);
    QCOMPARE(window.Timer1()->timerType(), Qt::PreciseTimer);
    QVERIFY(window.Timer1()->isActive());
    QVERIFY(window.TekiTimer()->isActive());
}

void WindowsTest::spritesStandAtTheirPlaces_data()
{
    QTest::addColumn<int>("array");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QRect>("pixels");
    QTest::addColumn<int>("rowsInSight");
    // The characters' feet stand behind the pillows' row.
    QTest::newRow("player") << 1 << 0 << "player" << QRect(543, 168, 32, 64) << 52;
    QTest::newRow("rival") << 1 << 1 << "rival" << QRect(493, 168, 32, 64) << 52;
    QTest::newRow("beloved") << 1 << 2 << "beloved" << QRect(120, 168, 32, 64) << 64;
    QTest::newRow("opponent") << 1 << 3 << "opponent" << QRect(74, 168, 32, 64) << 64;
    QTest::newRow("opponent's pillow") << 2 << 0 << "pillow_opponent" << QRect(0, 220, 32, 16) << 16;
    QTest::newRow("player's pillow") << 2 << 1 << "pillow_player" << QRect(518, 220, 32, 16) << 16;
}

void WindowsTest::spritesStandAtTheirPlaces()
{
    QFETCH(int, array);
    QFETCH(int, index);
    QFETCH(QString, picture);
    QFETCH(QRect, pixels);
    QFETCH(int, rowsInSight);
    PlayWindow &window = StartGame();
    Sprite &sprite = array == 1 ? window.Image1(index) : window.Image2(index);
    QCOMPARE(window.spriteRect(sprite), pixels);

    const QImage art = artImage(picture);
    QCOMPARE(art.size(), pixels.size());
    const QRect inSight(pixels.topLeft(), QSize(pixels.width(), rowsInSight));
    QCOMPARE(shownAt(window, inSight), art.copy(0, 0, art.width(), rowsInSight));
}

void WindowsTest::spritesStackInOrder()
{
    PlayWindow &window = StartGame();
    const std::array<std::pair<Sprite *, QString>, 6> order{{
        {&window.Image1(0), "player"}, {&window.Image1(1), "rival"}, {&window.Image1(2), "beloved"},
        {&window.Image1(3), "opponent"}, {&window.Image2(0), "pillow_opponent"},
        {&window.Image2(1), "pillow_player"}}};
    for (auto &[sprite, name] : order) {
        sprite->SetLeft(600);
        sprite->SetTop(90);
    }
    // Peel them off from the top: each time the next one down shows.
    for (std::size_t top = order.size(); top-- > 0;) {
        const QRect corner(window.spriteRect(*order[top].first).topLeft(), QSize(32, 16));
        QCOMPARE(shownAt(window, corner), artImage(order[top].second).copy(0, 0, 32, 16));
        order[top].first->SetVisible(false);
    }
    // The power bar and the button lie above every sprite.
    window.Image1(0).SetVisible(true);
    window.Image1(0).SetLeft(1150);
    window.Image1(0).SetTop(0);
    QCOMPARE(shownAt(window, QRect(580, 5, 8, 8)),
             window.VScroll1()->grab(QRect(4, 5, 8, 8)).toImage().convertToFormat(QImage::Format_RGB32));
}

void WindowsTest::powerBarKeys_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("expected");
    QTest::newRow("at rest") << QList<int>{} << 1000;
    QTest::newRow("Up steps 10") << QList<int>{Qt::Key_Up} << 990;
    QTest::newRow("Page Up steps 100") << QList<int>{Qt::Key_PageUp} << 900;
    QTest::newRow("Down stops at the bottom") << QList<int>{Qt::Key_Down} << 1000;
    QTest::newRow("Up, Up, Up, Down") << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down}
                                      << 980;
    QTest::newRow("Page Up twice, Page Down") << QList<int>{Qt::Key_PageUp, Qt::Key_PageUp,
                                                            Qt::Key_PageDown} << 900;
    QTest::newRow("Up, Page Up") << QList<int>{Qt::Key_Up, Qt::Key_PageUp} << 890;
    QTest::newRow("Home goes to the top") << QList<int>{Qt::Key_Home} << 0;
    QTest::newRow("Home, Down") << QList<int>{Qt::Key_Home, Qt::Key_Down} << 10;
    QTest::newRow("Home, End") << QList<int>{Qt::Key_Home, Qt::Key_End} << 1000;
}

// The keys move the bar; what a listener hears as its value is the power
// that a throw then takes, while the bar keeps its own position.
void WindowsTest::powerBarKeys()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, expected);
    PlayWindow &window = StartGame();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    for (int key : keys)
        QTest::keyClick(window.windowHandle(), Qt::Key(key));
    QCOMPARE(window.VScroll1()->value(), expected);

    const int power = 1000 - expected;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window.VScroll1());
    QAccessibleValueInterface *value = accessible->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toInt(), power);
    QCOMPARE(accessible->text(QAccessible::Value), QString::number(power));
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 1000);
    QCOMPARE(value->minimumStepSize().toInt(), 10);
    Command1_Click();
    QCOMPARE(Vars.MyPower, std::int16_t(power));
}

void WindowsTest::keyboardReachesTheThrowButton()
{
    PlayWindow &window = StartGame();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(window.windowHandle(), Qt::Key_Up);
    QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    QCOMPARE(window.focusWidget(), window.Command1());
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    QCOMPARE(Vars.MyPower, std::int16_t(400));
    QCOMPARE(Vars.MyState, state::kMyInFlight);
    QCOMPARE(Vars.Score, std::int16_t(110));
}

void WindowsTest::screenReadersHearTheControls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::newRow("power bar") << "bar" << "投げる強さ" << QAccessible::ScrollBar;
    QTest::newRow("throw button") << "button" << "枕を投げる" << QAccessible::Button;
    QTest::newRow("title") << "title" << "Quillaby" << QAccessible::Window;
    QTest::newRow("play window") << "play" << "Orsolen\u3000Quillaby" << QAccessible::Window;
}

void WindowsTest::screenReadersHearTheControls()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QAccessible::Role, role);
    PlayWindow &window = StartGame();
    TitleWindow title;
    QWidget *widget = control == "bar" ? static_cast<QWidget *>(window.VScroll1())
        : control == "button"          ? static_cast<QWidget *>(window.Command1())
        : control == "play"            ? static_cast<QWidget *>(&window)
                                       : static_cast<QWidget *>(&title);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), role);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QVERIFY(!accessible->text(QAccessible::Description).isEmpty());
    // Nothing of it shows.
    QVERIFY(widget->toolTip().isEmpty());
}

// A screen reader that sets the value sets the power the throw takes.
void WindowsTest::screenReaderSetsThePower()
{
    PlayWindow &window = StartGame();
    QAccessibleValueInterface *value = QAccessible::queryAccessibleInterface(window.VScroll1())->valueInterface();
    value->setCurrentValue(300.0);
    QCOMPARE(window.VScroll1()->value(), 700);
    QCOMPARE(value->currentValue().toInt(), 300);
    Command1_Click();
    QCOMPARE(Vars.MyPower, std::int16_t(300));
    QCOMPARE(Vars.MyState, state::kMyInFlight);
}

void WindowsTest::focusShown_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("inWindow"); // the part of the control that lies in its window
    // A style may show a focused button its own way as well, inside the frame.
    QTest::addColumn<bool>("styleShowsFocus");
    QTest::newRow("title") << "title" << QRect(0, 0, 318, 239) << false;
    QTest::newRow("power bar") << "bar" << QRect(0, 0, 16, 217) << false;
    QTest::newRow("throw button") << "button" << QRect(0, 0, 16, 24) << true;
}

// The focus shows as a frame in the highlight colour along the inner edge of
// what lies in the window, and only there: with the focus elsewhere, or its
// window not active, the picture is the style's own, exactly.
void WindowsTest::focusShown()
{
    QFETCH(QString, control);
    QFETCH(QRect, inWindow);
    QFETCH(bool, styleShowsFocus);
    PlayWindow &window = StartGame();
    TitleWindow title;
    QWidget *widget = &title;
    QImage plain;
    if (control == QLatin1String("title")) {
        plain = artImage(QStringLiteral("title")).copy(title.rect());
        title.show();
        QVERIFY(QTest::qWaitForWindowActive(&title));
    } else {
        QVERIFY(QTest::qWaitForWindowActive(&window));
        if (control == QLatin1String("bar")) {
            QScrollBar bar(Qt::Vertical);
            bar.setRange(0, 1000);
            bar.setValue(1000);
            bar.resize(window.VScroll1()->size());
            plain = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
            widget = window.VScroll1();
        } else {
            QPushButton button;
            button.resize(window.Command1()->size());
            plain = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
            widget = window.Command1();
            QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        }
    }
    QVERIFY(widget->hasFocus());
    const QImage focused = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The focus elsewhere: the window's other control, or another window.
    QWidget other;
    if (control == QLatin1String("title")) {
        other.show();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    } else {
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    }
    QVERIFY(!widget->hasFocus());
    QCOMPARE(widget->grab().toImage().convertToFormat(QImage::Format_RGB32), plain);

    const QRect inner = inWindow.adjusted(2, 2, -2, -2);
    // Drawn while its window was active.
    const QColor highlight = widget->palette().color(QPalette::Active, QPalette::Highlight);
    int framePixels = 0;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            const QPoint at(x, y);
            if (inWindow.contains(at) && !inner.contains(at)) {
                QCOMPARE(focused.pixelColor(at), highlight);
                ++framePixels;
            } else if (!styleShowsFocus && focused.pixel(at) != plain.pixel(at)) {
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 changed by the focus").arg(x).arg(y)));
            }
        }
    }
    QCOMPARE(framePixels, 2 * 2 * (inWindow.width() + inWindow.height() - 4));
}

QUILLABY_TEST_MAIN(WindowsTest)
#include "tst_windows.moc"
