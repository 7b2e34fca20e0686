#pragma once

#include <functional>

class QApplication;

// The program's start-up, as main() runs it and as the tests that start the
// real program run it.
//
// Call order: RunProgram() prepares the process (PrepareProcess), makes the
// application object and sets it up (SetUpApplication), calls `started` if
// one is given, then Main(), and runs the event loop until the title is
// closed from outside. It calls `ended`, if given, while the application
// object still exists, and returns the program's exit status. The two calls
// let a test watch the real start-up and the real end.
//
// In a browser, where the tests that watch it do not run, RunProgram()
// returns 0 at once and calls neither: it posts the application object's
// making to a task of its own, and the rest of the start after it, step by
// step, with Main() last; the page's runtime lives on after main().
int RunProgram(int argc, char *argv[], const std::function<void()> &started = {},
               const std::function<void()> &ended = {});

// What must be decided before the application object exists: the window
// system (ChooseWindowSystem) and whole device pixel ratios, so that the
// pixel art is scaled by whole pixels on every screen.
void PrepareProcess();

// The application's rules: a moment with no window open does not end the
// program, the windows are matched to the installed launcher and icon, and
// the banners' faces are there (UseCarriedFontsWhereMissing). In a browser
// the faces come later, in the start's steps that RunProgram() posts.
void SetUpApplication();
