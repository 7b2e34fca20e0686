#pragma once

// The page around the game in a browser, which cannot end its process: once
// the program has ended, the page says so and offers to start again.
void TellPageProgramEnded();

// Registers the face Qt draws the windows' captions in, which the page's
// program carries itself. Call it once the application object exists.
void UseCaptionFont();
