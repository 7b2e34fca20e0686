#include "ui/web_page.h"

#include "game/state.h"
#include "ui/play_window.h"

#include <QApplication>
#include <QBackingStore>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QString>

#include <emscripten.h>
#include <emscripten/bind.h>

// The page listens for this event on its window. It is sent once the
// current event has been handled, so that the last window has gone first.
EM_JS(void, dispatchEndedEvent, (), {
    setTimeout(() => window.dispatchEvent(new Event('quillaby-ended')));
});

// Sent at once: the page only writes the news where a screen reader reads
// it, and the tests wait on it before they press a key in the window. The
// names are quoted for the Closure Compiler, which would shorten them.
EM_JS(void, dispatchNewsEvent, (const char *what, const char *text), {
    window.dispatchEvent(new CustomEvent('quillaby-news', { 'detail': { 'what': UTF8ToString(what), 'text': UTF8ToString(text) } }));
});

// What happened on the field, with the power of the last throw and the
// points left, for the page to say.
EM_JS(void, dispatchFieldEvent, (const char *what, int power, int score), {
    window.dispatchEvent(new CustomEvent('quillaby-field', { 'detail': { 'what': UTF8ToString(what), 'power': power, 'score': score } }));
});

// The page's elements for the play window's controls: their words and the
// power, which of them has Qt's focus ('power', 'throw' or '' for neither),
// and the power anew.
EM_JS(void, dispatchControlsEvent, (const char *barName, const char *barDescription, const char *buttonName, const char *buttonDescription, int power), {
    window.dispatchEvent(new CustomEvent('quillaby-controls', { 'detail': {
        'power': { 'name': UTF8ToString(barName), 'description': UTF8ToString(barDescription) },
        'throw': { 'name': UTF8ToString(buttonName), 'description': UTF8ToString(buttonDescription) },
        'value': power } }));
});

EM_JS(void, dispatchFocusEvent, (const char *control), {
    window.dispatchEvent(new CustomEvent('quillaby-focus', { 'detail': { 'control': UTF8ToString(control) } }));
});

EM_JS(void, dispatchPowerEvent, (int power), {
    window.dispatchEvent(new CustomEvent('quillaby-power', { 'detail': { 'value': power } }));
});

void TellPageProgramEnded()
{
    dispatchEndedEvent();
}

void TellPageTitleShown()
{
    dispatchNewsEvent("title", "");
}

void TellPageGameStarted()
{
    dispatchNewsEvent("game", "");
}

void TellPageGameEnded(const QString &banner)
{
    dispatchNewsEvent("over", banner.toUtf8().constData());
}

namespace {

// The page's name for each piece of news (page.js).
const char *newsName(FieldNews news)
{
    switch (news) {
    case FieldNews::Thrown:
        return "thrown";
    case FieldNews::NotThrown:
        return "not-thrown";
    case FieldNews::RivalKnockedOut:
        return "rival-out";
    case FieldNews::PillowsMet:
        return "pillows-met";
    case FieldNews::OpponentThrew:
        return "opponent-threw";
    case FieldNews::OpponentHit:
        return "opponent-hit";
    }
    return "";
}

} // namespace

void TellPageNews(FieldNews news)
{
    dispatchFieldEvent(newsName(news), Vars.MyPower, Vars.Score);
}

void ShowControlsToPage(QScrollBar &powerBar, const ControlWords &barWords, QPushButton &throwButton,
                        const ControlWords &buttonWords)
{
    dispatchControlsEvent(barWords.name.toUtf8().constData(), barWords.description.toUtf8().constData(),
                          buttonWords.name.toUtf8().constData(), buttonWords.description.toUtf8().constData(),
                          state::kFullPower - powerBar.value());
    QObject::connect(&powerBar, &QScrollBar::valueChanged, &powerBar,
                     [](int value) { dispatchPowerEvent(state::kFullPower - value); });
    // Only compared, never followed.
    const QWidget *bar = &powerBar;
    const QWidget *button = &throwButton;
    QObject::connect(qApp, &QApplication::focusChanged, &powerBar, [bar, button](QWidget *, QWidget *now) {
        dispatchFocusEvent(now == bar ? "power" : now == button ? "throw" : "");
    });
}

bool ClosedByPageKey(QWidget &window, const QKeyEvent &event)
{
    const bool closes = event.key() == Qt::Key_Backspace && !event.isAutoRepeat()
        && event.modifiers() == Qt::NoModifier;
    if (closes)
        window.close();
    return closes;
}

void UseCaptionFont()
{
    QFontDatabase::addApplicationFont(QStringLiteral(":/web/Vera.ttf"));
}

namespace {

QString titleCaption()
{
    return QStringLiteral("Quillaby");
}

} // namespace

void MeasureCaptionAhead()
{
    QFontMetrics(QGuiApplication::font()).horizontalAdvance(titleCaption());
}

void DrawCaptionAhead()
{
    // As the platform plugin draws a window's frame: the application's font
    // on an image at the screen's pixel ratio.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    QImage image(QSize(80, 20) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.drawText(QRect(0, 0, 80, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     titleCaption());
}

namespace {

// The page's zoom of the game's screen: each of Qt's pixels is this many of
// the page's. The windows follow their screen's new size as when a phone is
// turned.
void ZoomScreen(double factor)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Qt turns the page's pixels of a window's queued moves into its own at
    // the zoom it has when it handles them: those queued at the old zoom go
    // first, yet the page's own resizing may still hand one back at another
    // zoom. The screen's new size in Qt's pixels comes with no signal; each
    // window is then set anew at its fixed size and drawn whole, and centred
    // on the screen as when it changes its size.
    QWindowSystemInterface::flushWindowSystemEvents();
    QHighDpiScaling::setScreenFactor(screen, factor);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        QWindow *handle = window->windowHandle();
        if (QPlatformWindow *platform = handle ? handle->handle() : nullptr) {
            const QRect client(handle->position(), window->minimumSize());
            platform->setGeometry(QHighDpi::toNativeWindowGeometry(client, handle));
        }
    }
    QWindowSystemInterface::flushWindowSystemEvents();
    emit screen->geometryChanged(screen->geometry());
    // Qt resizes a window's backing store for a new scale only once one has
    // been set: the first would paint the larger window into the smaller
    // store.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (QBackingStore *store = window->backingStore())
            store->resize(window->size());
        window->update();
    }
}

} // namespace

EMSCRIPTEN_BINDINGS(quillaby_page) {
    emscripten::function("quillabyZoom", &ZoomScreen);
}
