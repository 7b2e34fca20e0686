#pragma once

#include <QPixmap>
#include <QWidget>

// The title window: the title picture, clicked away to start a game, or
// keyed away (Enter or Space) by a player without a pointer.
//
// Call order: NewGame() constructs it and calls exec(), which shows it
// (centring it; in a browser from its loop, a task after it is made) and
// handles events until it has closed. A click with the primary button, Enter
// or Space closes it as the program's own close and exec() returns true; any
// other close request ends the program and exec() returns false.
class TitleWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kClientWidth = 318;
    static constexpr int kClientHeight = 239;

    TitleWindow();

    bool exec();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
#ifdef Q_OS_WASM
    void changeEvent(QEvent *event) override;
#endif

private:
    void startGame();
#ifdef Q_OS_WASM
    void createThenShow();
#endif

    QPixmap m_picture;
    bool m_pressed = false;
    bool m_fingerOnCloseBox = false;
    bool m_startsGame = false;
#ifdef Q_OS_WASM
    bool m_pageTold = false;
#endif
};

// The title window while NewGame() waits on it, or null.
extern TitleWindow *Form2;

// Decode the title's pictures (LoadPicture keeps them), so that building the
// title costs less: a page's start does it ahead of Main(), in two tasks.
// The icon comes first: the smallest picture, it runs the PNG reader's code
// for the first time, which a browser compiles then, and the title's picture
// then takes its decoding alone.
void ReadWindowIconAhead();
void ReadTitlePictureAhead();
