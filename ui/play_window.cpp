#include "ui/play_window.h"

#include "game/opponent.h"
#include "game/player.h"
#include "game/state.h"
#include "ui/banner_fonts.h"
#include "ui/focus_frame.h"
#include "ui/pictures.h"
#include "ui/window_placement.h"
#if QT_CONFIG(accessibility)
#include "ui/accessibility.h"
#endif
#ifdef Q_OS_WASM
#include "ui/web_page.h"
#endif

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

PlayWindow *Form1 = nullptr;

namespace {

constexpr int kPlayerInterval = 50;
constexpr int kOpponentInterval = 100;

#if QT_CONFIG(accessibility)
// What a screen reader says of the window, after how the game ended.
QString playDescription()
{
    return QStringLiteral("枕投げの場。右端のバーで強さを決め、その下のボタンで枕を投げます。");
}
#endif

#if QT_CONFIG(accessibility) || defined(Q_OS_WASM)
// What a screen reader hears of the two controls: through Qt's accessibility
// on the desktop, through the page's own elements in a browser.
QString powerBarName()
{
    return QStringLiteral("投げる強さ");
}

QString powerBarDescription()
{
    return QStringLiteral("上へ動かすほど強く遠くへ投げます。上下の矢印キーで10ずつ、"
                          "Page Up と Page Down で100ずつ動きます。");
}

QString throwButtonName()
{
    return QStringLiteral("枕を投げる");
}

QString throwButtonDescription()
{
    return QStringLiteral("バーで決めた強さで枕を投げます。スペースキーでも投げられます。一投ごとに10点かかります。");
}
#endif

// Layout values in twips of the client area, in the order of the sprites'
// indices.
struct SpriteLayout {
    const char *picture;
    int left;
    int top;
};

constexpr std::array<SpriteLayout, 4> kCharacters{{
    {":/assets/player.png", 8040, 2520},
    {":/assets/rival.png", 4800, 2520},
    {":/assets/beloved.png", 1800, 2520},
    {":/assets/opponent.png", 1200, 2520},
}};

constexpr std::array<SpriteLayout, 2> kPillows{{
    {":/assets/pillow_opponent.png", 120, 3120},
    {":/assets/pillow_player.png", 7560, 3120},
}};

QTimer *makeTimer(QObject *parent, int interval)
{
    auto *timer = new QTimer(parent);
    timer->setTimerType(Qt::PreciseTimer);
    SetTimerInterval(timer, interval);
    return timer;
}

} // namespace

void SetTimerInterval(QTimer *timer, int milliseconds)
{
    // A QTimer with interval 0 fires whenever the loop is idle; here 0 stops it.
    if (milliseconds <= 0) {
        timer->stop();
        return;
    }
    timer->start(milliseconds);
}

void Sprite::SetLeft(float left)
{
    changed(left, m_top, m_visible);
}

void Sprite::SetTop(float top)
{
    changed(m_left, top, m_visible);
}

void Sprite::SetVisible(bool visible)
{
    changed(m_left, m_top, visible);
}

void Sprite::changed(float left, float top, bool visible)
{
    if (m_owner)
        m_owner->spriteChanged(*this, left, top, visible);
    m_left = left;
    m_top = top;
    m_visible = visible;
}

PlayWindow::PlayWindow()
    : QWidget(nullptr, FixedWindowFlags())
    , m_powerBar(new FocusShownScrollBar(Qt::Vertical, this))
    , m_throwButton(new FocusShownButton(this))
    , m_playerTimer(makeTimer(this, kPlayerInterval))
    , m_opponentTimer(makeTimer(this, kOpponentInterval))
{
#if QT_CONFIG(accessibility)
    // First: Qt 6.8's setWindowTitle already asks for the window's interface,
    // and setting the bar's range or value for the bar's.
    UseWindowRoles();
    HearPowerOn(m_powerBar);
#endif
    setWindowTitle(QStringLiteral("Orsolen　Quillaby"));
    setWindowIcon(WindowIcon());
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(false);

    m_powerBar->setGeometry(576, 0, 17, 217);
    m_powerBar->setRange(0, 1000);
    m_powerBar->setSingleStep(10);
    m_powerBar->setPageStep(100);
    m_powerBar->setValue(1000);
    m_powerBar->setFocusPolicy(Qt::StrongFocus);

    m_throwButton->setGeometry(576, 216, 25, 25);
    m_throwButton->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(m_powerBar, m_throwButton);
    m_powerBar->setFocus();

    // For screen readers only; nothing of this shows. A Qt built without
    // accessibility (the web page's, whose Qt has no screen reader to tell)
    // has none of it: the page makes the controls' elements itself.
#if QT_CONFIG(accessibility)
    setAccessibleDescription(playDescription());
    m_powerBar->setAccessibleName(powerBarName());
    m_powerBar->setAccessibleDescription(powerBarDescription());
    m_throwButton->setAccessibleName(throwButtonName());
    m_throwButton->setAccessibleDescription(throwButtonDescription());
#endif
#ifdef Q_OS_WASM
    ShowControlsToPage(*m_powerBar, {powerBarName(), powerBarDescription()}, *m_throwButton,
                       {throwButtonName(), throwButtonDescription()});
#endif

    auto place = [this](Sprite &sprite, const SpriteLayout &layout) {
        sprite.m_owner = this;
        sprite.m_picture = LoadPicture(QString::fromLatin1(layout.picture));
        sprite.m_left = float(layout.left);
        sprite.m_top = float(layout.top);
    };
    for (std::size_t i = 0; i < kCharacters.size(); ++i)
        place(m_characters[i], kCharacters[i]);
    for (std::size_t i = 0; i < kPillows.size(); ++i)
        place(m_pillows[i], kPillows[i]);

    FollowScreenChanges(this);
    connect(m_throwButton, &QPushButton::clicked, this, &Command1_Click);
    connect(m_playerTimer, &QTimer::timeout, this, &Timer1_Timer);
    connect(m_opponentTimer, &QTimer::timeout, this, &TekiTimer_Timer);
}

PlayWindow::~PlayWindow()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void PlayWindow::MyMakuraPut()
{
    Sprite &pillow = Image2(kPlayerPillow);
    pillow.SetLeft(Vars.MyMakuraX);
    pillow.SetTop(Vars.MyMakuraY);
}

void PlayWindow::TekiMakuraPut()
{
    Sprite &pillow = Image2(kOpponentPillow);
    pillow.SetTop(Vars.TekiMakuraY);
    pillow.SetLeft(Vars.TekiMakuraX);
}

void PlayWindow::setScale(double width, double height)
{
    const double xFactor = width / m_scaleWidth;
    const double yFactor = height / m_scaleHeight;
    forEachSprite([&](Sprite &sprite) {
        sprite.m_left = float(sprite.m_left * xFactor);
        sprite.m_top = float(sprite.m_top * yFactor);
    });
    m_scaleWidth = width;
    m_scaleHeight = height;
    update();
}

QRect PlayWindow::rectAt(const Sprite &sprite, float left, float top) const
{
    const double x = left * (kClientWidth / m_scaleWidth);
    const double y = top * (kClientHeight / m_scaleHeight);
    // Sprites far off the field are clamped so the pixel rectangle stays in int range.
    const auto pixel = [](double v) { return int(std::nearbyint(std::clamp(v, -1e6, 1e6))); };
    return QRect(QPoint(pixel(x), pixel(y)), sprite.pixelSize());
}

QRect PlayWindow::spriteRect(const Sprite &sprite) const
{
    return rectAt(sprite, sprite.m_left, sprite.m_top);
}

void PlayWindow::spriteChanged(Sprite &sprite, float left, float top, bool visible)
{
    const QRect before = spriteRect(sprite);
    const QRect after = rectAt(sprite, left, top);
    if (before == after && sprite.m_visible == visible)
        return;
    // At a fractional device pixel ratio a picture's edge may cover a device
    // pixel that its logical rectangle, scaled, does not reach: one pixel
    // more on each side repaints the whole of it, so that nothing is left
    // behind where it stood.
    constexpr QMargins kEdge(1, 1, 1, 1);
    // A tick moves a picture across, then down: the places it passed through
    // are asked for as one rectangle, never a staircase of pieces, each of
    // which would be painted and sent to the screen on its own.
    if (sprite.m_visible)
        sprite.m_unpainted |= before.marginsAdded(kEdge);
    if (visible)
        sprite.m_unpainted |= after.marginsAdded(kEdge);
    update(sprite.m_unpainted);
}

void PlayWindow::clearSurface()
{
    m_textPosition = QPointF(0, 0);
    m_printed.clear();
    update();
}

void PlayWindow::setFontFace(const QString &face)
{
    m_fontFace = face;
    m_textFont.setFamilies(FontFamiliesFor(face));
}

void PlayWindow::setFontSize(int pointSize)
{
    m_textFont.setPointSize(pointSize);
}

void PlayWindow::setTextColor(const QColor &color)
{
    m_textColor = color;
}

void PlayWindow::printText(const QString &text)
{
    const QFontMetricsF metrics(m_textFont, this);
    const QPointF baseline = m_textPosition + QPointF(0, metrics.ascent());
    m_printed.append({text, m_fontFace, m_textFont.pointSize(), m_textColor, m_textPosition,
                      m_textFont, metrics.ascent()});
    const qreal advance = metrics.horizontalAdvance(text);
    // Glyphs may reach past their advance and line box: repaint all they touch.
    const QRectF line(m_textPosition, QSizeF(advance, metrics.height()));
    update(line.united(metrics.boundingRect(text).translated(baseline)).toAlignedRect().adjusted(-1, -1, 1, 1));
    m_textPosition.rx() += advance;
}

void PlayWindow::printNumber(int value)
{
    // A sign place (a space for zero and above), the digits, then a space.
    const QString sign = value < 0 ? QStringLiteral("-") : QStringLiteral(" ");
    printText(sign + QString::number(std::abs(value)) + QLatin1Char(' '));
}

void PlayWindow::announceEnding(const QString &words)
{
    m_ended = true;
#if QT_CONFIG(accessibility)
    tellScreenReaders(QStringLiteral("ゲーム終了: %1").arg(words));
#endif
#ifdef Q_OS_WASM
    TellPageGameEnded(words);
#endif
}

#if QT_CONFIG(accessibility)
// The words first, then the window's own.
void PlayWindow::tellScreenReaders(const QString &words)
{
    TellScreenReaders(*this, words, words + QLatin1Char(' ') + playDescription());
}
#endif

void PlayWindow::announce(FieldNews news)
{
#if QT_CONFIG(accessibility)
    // Once the game has ended, the description keeps the ending.
    if (!m_ended)
        tellScreenReaders(SpokenNews(news));
#endif
#ifdef Q_OS_WASM
    TellPageNews(news);
#endif
}

void PlayWindow::moveToColumn(int column)
{
    const QFontMetricsF metrics(m_textFont, this);
    m_textPosition.setX((column - 1) * metrics.averageCharWidth());
}

void PlayWindow::lineBreak()
{
    const QFontMetricsF metrics(m_textFont, this);
    m_textPosition = QPointF(0, m_textPosition.y() + metrics.lineSpacing());
}

void PlayWindow::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The system's window-background colour: white in the default scheme.
    painter.fillRect(event->rect(), palette().base());
    forEachSprite([&](const Sprite &sprite) {
        if (sprite.m_visible)
            painter.drawPixmap(spriteRect(sprite).topLeft(), sprite.m_picture);
    });
    // Printed text lies over the sprites, with no background box.
    for (const PrintedRun &run : m_printed) {
        painter.setFont(run.font);
        painter.setPen(run.color);
        painter.drawText(run.position + QPointF(0, run.ascent), run.text);
    }
    // Every place asked for so far is Qt's to paint now or with the rest of
    // its dirty region; the pictures start their next rectangles afresh.
    forEachSprite([](Sprite &sprite) { sprite.m_unpainted = QRect(); });
}

QWidget *PlayWindow::touchTargetAt(QPoint position) const
{
    const QRect bar = m_powerBar->geometry();
    const QRect button = m_throwButton->geometry();
    const QRect reach(bar.left() - kTouchReach, 0, kTouchReach, height());
    if (!reach.contains(position))
        return nullptr;
    return position.y() < button.top() ? static_cast<QWidget *>(m_powerBar) : m_throwButton;
}

// The finger's event, as if it had come down on the middle of the control's
// column at the same height.
bool PlayWindow::forwardTouch(QMouseEvent *event)
{
    if (!m_touchTarget)
        return false;
    const QPoint local(m_touchTarget->width() / 2, m_touchTarget->mapFrom(this, event->position().toPoint()).y());
    QMouseEvent forwarded(event->type(), local, m_touchTarget->mapTo(this, local),
                          event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                          event->pointingDevice());
    QCoreApplication::sendEvent(m_touchTarget, &forwarded);
    return true;
}

void PlayWindow::mousePressEvent(QMouseEvent *event)
{
    m_touchTarget = FromFinger(event) ? touchTargetAt(event->position().toPoint()) : nullptr;
    m_fingerOnCloseBox = FingerOnCloseBox(this, event);
    if (!forwardTouch(event))
        QWidget::mousePressEvent(event);
}

void PlayWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!forwardTouch(event))
        QWidget::mouseMoveEvent(event);
}

void PlayWindow::mouseReleaseEvent(QMouseEvent *event)
{
    const bool forwarded = forwardTouch(event);
    if (event->buttons() == Qt::NoButton)
        m_touchTarget = nullptr;
    if (std::exchange(m_fingerOnCloseBox, false) && FingerOnCloseBox(this, event)) {
        close();
        return;
    }
    if (!forwarded)
        QWidget::mouseReleaseEvent(event);
}

void PlayWindow::showEvent(QShowEvent *)
{
    CentreWhenShown(this);
}

void PlayWindow::closeByProgram()
{
    m_closingByProgram = true;
    close();
}

void PlayWindow::closeEvent(QCloseEvent *event)
{
    if (m_closingByProgram) {
        event->accept();
        return;
    }
    // The close request itself is refused: the window goes away now and a
    // new game (with a new window) follows once this handler has returned.
    event->ignore();
    if (m_closed)
        return;
    m_closed = true;
    SetTimerInterval(m_playerTimer, 0);
    SetTimerInterval(m_opponentTimer, 0);
    hide();
    QMetaObject::invokeMethod(QCoreApplication::instance(), &NewGame, Qt::QueuedConnection);
}

// The keys the power bar and the throw button leave come here. In a page one
// of them closes the window, as its close box does.
void PlayWindow::keyPressEvent(QKeyEvent *event)
{
#ifdef Q_OS_WASM
    if (ClosedByPageKey(*this, *event))
        return;
#endif
    QWidget::keyPressEvent(event);
}
