#pragma once
// Start-up timing for benchmarks. With BIVANTROL_STARTUP_TRACE set in the environment the
// program writes to standard error, in milliseconds since its process started:
//   BIVANTROL_STARTUP mapped <ms>   the main window is on the screen
//   BIVANTROL_STARTUP ready <ms>    ... and both panels have listed their folders
//   BIVANTROL_STARTUP step <ms> <what>   a step of the start on the way there
// Without the variable nothing is watched or written.
void StartStartupTrace();
void StartupStep(const char* what);
// Looks at once (rather than at the next tick) whether the window is ready, so that
// work started right after that moment is not counted in it.
void CheckStartupTrace();
