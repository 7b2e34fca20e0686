#include "ui/web_page.h"

#include <QFontDatabase>
#include <QString>

#include <emscripten.h>

// The page listens for this event on its window. It is sent once the
// current event has been handled, so that the last window has gone first.
EM_JS(void, dispatchEndedEvent, (), {
    setTimeout(() => window.dispatchEvent(new Event('quillaby-ended')));
});

void TellPageProgramEnded()
{
    dispatchEndedEvent();
}

void UseCaptionFont()
{
    QFontDatabase::addApplicationFont(QStringLiteral(":/web/Vera.ttf"));
}
