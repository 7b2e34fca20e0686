#pragma once

// The page around the game in a browser, which cannot end its process: once
// the program has ended, the page says so and offers to start again.
void TellPageProgramEnded();
