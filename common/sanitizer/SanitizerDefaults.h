#pragma once
// Included once by each program's main source. In an AddressSanitizer build, the leak check
// at exit passes over what the desktop's system libraries keep until the process ends (the
// D-Bus connection Qt opens under X11, fontconfig's caches): those are theirs, not ours, and
// would otherwise turn every clean exit into a failure.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}
#endif
