#include <QApplication>
#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace {

// The title window's client size, so that both programs fill the same area.
constexpr int kClientWidth = 318;
constexpr int kClientHeight = 239;

// Neither black nor white, so that a painted window is told apart from a
// blank one by its pixels alone.
constexpr QColor kBackground(64, 128, 192);

class BareWindow : public QWidget
{
public:
    BareWindow()
    {
        setWindowTitle(QStringLiteral("Bare window"));
        setFixedSize(kClientWidth, kClientHeight);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), kBackground);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    BareWindow window;
    window.show();
    return app.exec();
}
