//# allFunctionsCalledOnLoad
// The line above heads the game's .js (emscripten's --extern-pre-js): it
// asks chromium to compile every function of the file while it downloads
// it, away from the page's thread, instead of each one on its first call,
// on that thread, as the game starts. Other browsers take it for a comment.
