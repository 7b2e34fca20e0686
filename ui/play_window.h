#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <array>

class PlayWindow;
class QMouseEvent;
class QPushButton;
class QScrollBar;
class QTimer;

// An opaque picture on the play field. Left and Top are read and written in
// the window's current scale as single-precision numbers and are kept exactly
// as set; only drawing snaps them to whole pixels.
class Sprite
{
public:
    float Left() const { return m_left; }
    float Top() const { return m_top; }
    bool Visible() const { return m_visible; }
    QSize pixelSize() const { return m_picture.size() / m_picture.devicePixelRatio(); }

    void SetLeft(float left);
    void SetTop(float top);
    void SetVisible(bool visible);

private:
    friend class PlayWindow;
    void changed(float left, float top, bool visible);

    PlayWindow *m_owner = nullptr;
    QPixmap m_picture;
    float m_left = 0;
    float m_top = 0;
    bool m_visible = true;
    // Where it was drawn and has moved to since the window last painted it:
    // one rectangle, so that a repaint is one piece however often it moved.
    QRect m_unpainted;
};

// One piece of text printed on the window, as the text output drew it.
struct PrintedRun {
    QString text;
    QString face;
    int pointSize = 0;
    QColor color;
    QPointF position; // top-left corner, in logical pixels
    QFont font;       // as resolved for drawing
    qreal ascent = 0; // from the top-left corner down to the baseline
};

// What happens on the field that a player who sees it acts on, beyond the
// banners that end a game, for those who only hear the game.
enum class FieldNews {
    Thrown,          // a throw began, at MyPower, leaving Score
    NotThrown,       // the button was pressed with too little power to throw
    RivalKnockedOut, // the rival was hit and is out for the rest of the game
    PillowsMet,      // the two pillows met in mid-air: the opponent is disarmed
    OpponentThrew,   // the opponent, at the left edge, lobbed its pillow
    OpponentHit,     // a low pillow landed on the opponent: the walk begins
};

// The designer's indices of the sprites: Image1(kRival) is the rival.
inline constexpr int kPlayer = 0;
inline constexpr int kRival = 1;
inline constexpr int kBeloved = 2;
inline constexpr int kOpponent = 3;
inline constexpr int kOpponentPillow = 0; // Image2
inline constexpr int kPlayerPillow = 1;   // Image2

// The play window: a strip with six sprites, the power bar and the throw
// button at its right edge, the two game timers and a drawing surface for the
// end-of-game text.
//
// Call order: NewGame() constructs it (controls at their layout values, timers
// running, positions in twips), shows it (which centres it), clears it, sets
// the field scale and places the sprites, all before the event loop runs
// again. Close it with closeByProgram(); any other close request hides it and
// starts a new game.
class PlayWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kClientWidth = 592;
    static constexpr int kClientHeight = 240;
    static constexpr int kTwipsPerPixel = 15;
    // A finger that comes down this far left of the power bar (or of the
    // throw button, below it) works that control as if it had come down on
    // it. The page shows the play window at no less than 0.53 CSS pixels a
    // pixel (a 320-pixel-wide phone held upright): there the bar's 16 pixels
    // in sight and these 68 beside it are 44 CSS pixels, the least a
    // fingertip needs. The picture does not change, and the mouse keeps the
    // controls' own areas.
    static constexpr int kTouchReach = 68;

    PlayWindow();
    ~PlayWindow() override;

    // --- What the game rules use ---------------------------------------------

    QScrollBar *VScroll1() const { return m_powerBar; }
    QPushButton *Command1() const { return m_throwButton; }
    QTimer *Timer1() const { return m_playerTimer; }
    QTimer *TekiTimer() const { return m_opponentTimer; }

    // Image1(kPlayer), (kRival), (kBeloved), (kOpponent).
    Sprite &Image1(int index) { return m_characters.at(index); }
    // Image2(kOpponentPillow), (kPlayerPillow).
    Sprite &Image2(int index) { return m_pillows.at(index); }

    // Put the pillows where the game variables say: Left first, then Top for
    // the player's pillow; Top first, then Left for the opponent's.
    void MyMakuraPut();
    void TekiMakuraPut();

    // Sets the coordinate system to `width` units across the client area and
    // `height` down; sprite positions are converted, not moved.
    void setScale(double width, double height);

    // Text output. The surface keeps everything printed until it is cleared
    // and draws it, at the screen's full resolution, whenever it is painted.
    void clearSurface();
    void setFontFace(const QString &face);
    void setFontSize(int pointSize);
    void setTextColor(const QColor &color);
    void printText(const QString &text);
    void printNumber(int value);
    void moveToColumn(int column);
    void lineBreak();

    // Tells screen readers how the game ended, in words (the banner is only
    // pixels to them): the window's accessible description begins with it,
    // and in a browser the page is told.
    void announceEnding(const QString &words);

    // Tells screen readers what just happened on the field, in words only:
    // nothing drawn changes, and nothing of the game waits on it.
    void announce(FieldNews news);

    void closeByProgram();

    // --- What tests read ------------------------------------------------------

    double scaleWidth() const { return m_scaleWidth; }
    double scaleHeight() const { return m_scaleHeight; }

    QPointF textPosition() const { return m_textPosition; }
    QFont textFont() const { return m_textFont; }
    QString fontFace() const { return m_fontFace; }
    QColor textColor() const { return m_textColor; }
    const QList<PrintedRun> &printed() const { return m_printed; }

    // Where a sprite is drawn, in whole logical pixels of the client area.
    QRect spriteRect(const Sprite &sprite) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class Sprite;
    void spriteChanged(Sprite &sprite, float left, float top, bool visible);
    QRect rectAt(const Sprite &sprite, float left, float top) const;
    // Each picture in drawing order: the characters, then the pillows.
    template <typename Visit> void forEachSprite(Visit visit)
    {
        for (Sprite &sprite : m_characters)
            visit(sprite);
        for (Sprite &sprite : m_pillows)
            visit(sprite);
    }
#if QT_CONFIG(accessibility)
    void tellScreenReaders(const QString &words);
#endif
    QWidget *touchTargetAt(QPoint position) const;
    bool forwardTouch(QMouseEvent *event);

    QScrollBar *m_powerBar;
    QPushButton *m_throwButton;
    QTimer *m_playerTimer;
    QTimer *m_opponentTimer;
    bool m_ended = false; // a banner has been printed
    std::array<Sprite, 4> m_characters;
    std::array<Sprite, 2> m_pillows;

    double m_scaleWidth = kClientWidth * kTwipsPerPixel;
    double m_scaleHeight = kClientHeight * kTwipsPerPixel;

    QFont m_textFont;
    QString m_fontFace;
    QColor m_textColor = Qt::black;
    QPointF m_textPosition;
    QList<PrintedRun> m_printed;

    // The control a finger works from beside it, from its press to its release.
    QWidget *m_touchTarget = nullptr;
    bool m_fingerOnCloseBox = false;

    bool m_closingByProgram = false;
    bool m_closed = false;
};

// Sets a game timer's interval in milliseconds; 0 stops it.
void SetTimerInterval(QTimer *timer, int milliseconds);

// The play window of the game in progress, or null between games.
extern PlayWindow *Form1;
