#pragma once

// What screen readers are told of the game's windows beyond their names
// and descriptions.

// Makes the title and the play window windows to a screen reader (Qt gives
// a plain top-level widget the role of a client area, which AT-SPI calls a
// filler, and which is not announced as a window). Safe to call more than
// once; call it before a window is first asked for its accessibility.
void UseWindowRoles();
