#pragma once
// Start-up timing for benchmarks. With BIVANTROL_STARTUP_TRACE set in the environment the
// program writes to standard error, in milliseconds since its process started:
//   BIVANTROL_STARTUP mapped <ms>   the main window is on the screen
//   BIVANTROL_STARTUP ready <ms>    ... and both panels have listed their folders
// Without the variable nothing is watched or written.
void StartStartupTrace();
