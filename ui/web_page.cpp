#include "ui/web_page.h"

#include <QFontDatabase>
#include <QString>

#include <emscripten.h>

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

void UseCaptionFont()
{
    QFontDatabase::addApplicationFont(QStringLiteral(":/web/Vera.ttf"));
}
