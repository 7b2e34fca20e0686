// The floor for a game left alone: the least a Qt program needs to show
// what the game shows while nobody touches it. The title's picture in a
// window of the title's size; a click opens a window with the play window's
// client size, where the six sprites move by the rules of a game nobody
// touches on the opponent's 100 ms tick (the player's 50 ms tick runs too,
// and moves nothing while the player's pillow is ready), each tick
// repainting only where a sprite was and is; and the banner's two lines when
// the opponent's pillow or the rival arrives, after which both timers stop.
// The power bar and the throw button are plain boxes.
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cmath>

namespace {

constexpr int kFieldWidth = 592;
constexpr int kFieldHeight = 240;
// The field's scale: 1200 units across, 120 down.
constexpr double kUnitX = kFieldWidth / 1200.0;
constexpr double kUnitY = kFieldHeight / 120.0;

QImage picture(const char *name)
{
    return QImage(QStringLiteral(FLOOR_ASSETS "/%1.png").arg(QLatin1String(name)));
}

struct Sprite
{
    QImage image;
    double left;
    double top;

    QRect rect() const
    {
        return {int(std::nearbyint(left * kUnitX)), int(std::nearbyint(top * kUnitY)), image.width(), image.height()};
    }
};

class Field : public QWidget
{
public:
    Field()
    {
        setWindowTitle(QStringLiteral("Floor game"));
        setFixedSize(kFieldWidth, kFieldHeight);
        setAttribute(Qt::WA_OpaquePaintEvent);
        // The rival's speed, drawn as the game draws it.
        m_rivalSpeed = int(QRandomGenerator::global()->bounded(4, 7));
        connect(&m_opponentTimer, &QTimer::timeout, this, &Field::opponentTick);
        m_opponentTimer.start(100);
        m_playerTimer.start(50);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::white);
        for (const Sprite &sprite : m_sprites) {
            if (sprite.rect().intersects(event->rect()))
                painter.drawImage(sprite.rect().topLeft(), sprite.image);
        }
        painter.fillRect(576, 0, 16, 217, QColor(220, 220, 220));
        painter.fillRect(577, 17, 15, 40, QColor(190, 190, 190));
        painter.fillRect(576, 216, 16, 24, QColor(239, 239, 239));
        if (!m_banner.isEmpty()) {
            painter.setPen(m_bannerColour);
            painter.setFont(QFont(QStringLiteral("IPAPMincho"), m_bannerPoints));
            painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, m_banner);
            painter.setPen(QColor(0, 0, 255));
            painter.setFont(QFont(QStringLiteral("IPAPGothic"), 12));
            painter.drawText(312, 220, QStringLiteral("Game Over."));
        }
    }

private:
    enum Sprites { Player, Rival, Beloved, Opponent, OpponentPillow, PlayerPillow };

    void move(Sprite &sprite, double left, double top)
    {
        const QRect was = sprite.rect();
        sprite.left = left;
        sprite.top = top;
        if (sprite.rect() != was)
            update(was.united(sprite.rect()));
    }

    void opponentTick()
    {
        Sprite &opponent = m_sprites[Opponent];
        if (m_opponent == Walking) {
            double x = std::nearbyint(opponent.left) - 5;
            if (x < 1) {
                m_opponent = Lobbing;
                x = 5;
            }
            move(opponent, x, opponent.top);
        } else if (m_opponent == Lobbing) {
            m_pillowX += 10;
            move(m_sprites[OpponentPillow], m_pillowX, std::nearbyint(100 - 70 * std::sin(m_pillowX / 360)));
            if (m_pillowX > 1050)
                m_opponent = Arrived;
        } else {
            showBanner(QStringLiteral("ゐてて。"), 130, QColor(255, 0, 0));
            return;
        }
        Sprite &rival = m_sprites[Rival];
        move(rival, std::nearbyint(rival.left) - m_rivalSpeed, rival.top);
        if (m_sprites[Beloved].left + 50 > rival.left)
            showBanner(QStringLiteral("遅かった。"), 105, QColor(200, 20, 0));
    }

    void showBanner(const QString &text, int points, const QColor &colour)
    {
        m_opponentTimer.stop();
        m_playerTimer.stop();
        m_banner = text;
        m_bannerPoints = points;
        m_bannerColour = colour;
        update();
    }

    enum { Walking, Lobbing, Arrived } m_opponent = Walking;
    double m_pillowX = 0;
    int m_rivalSpeed = 5;
    std::array<Sprite, 6> m_sprites{{
        {picture("player"), 1100, 84},
        {picture("rival"), 1000, 84},
        {picture("beloved"), 1800 * 1200 / 8880.0, 84},
        {picture("opponent"), 150, 84},
        {picture("pillow_opponent"), 0, 110},
        {picture("pillow_player"), 1050, 110},
    }};
    QTimer m_opponentTimer;
    QTimer m_playerTimer;
    QString m_banner;
    int m_bannerPoints = 0;
    QColor m_bannerColour;
};

class Title : public QWidget
{
public:
    Title()
    {
        setWindowTitle(QStringLiteral("Floor title"));
        setFixedSize(318, 239);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).drawImage(0, 0, m_title);
    }

    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (m_field)
            return;
        m_field = new Field;
        m_field->setAttribute(Qt::WA_DeleteOnClose);
        m_field->show();
        hide();
    }

private:
    QImage m_title = picture("title");
    Field *m_field = nullptr;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    Title title;
    title.show();
    return app.exec();
}
