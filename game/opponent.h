#pragma once

// The opponent tick (every 100 ms): the opponent walks in, lobs its pillow
// and ends the game when the pillow arrives; then the rival walks towards the
// beloved and ends the game on reaching her. Needs a play window.
void TekiTimer_Timer();
