#pragma once

// The player's side: the throw button and the player tick (every 50 ms).
// Both read and write Vars and move sprites of Form1; neither may run
// without a play window.

// The throw button: takes the power from the power bar and starts a throw
// while the player is ready.
void Command1_Click();

// The player tick: flies the pillow, runs the fall after a mid-air hit and the
// victory walk, then checks what the pillow hit: the rival, the opponent, the
// beloved, in that order.
void Timer1_Timer();
