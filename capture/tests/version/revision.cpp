/*
 * Prints the version as major.minor.0.revision with no newline, from macros the build must define.
 */
#include <cstdio>

int main() {
    std::printf("%d.%d.0.%d", BIVOCR_VERSION_MAJOR, BIVOCR_VERSION_MINOR, BIVOCR_VERSION_REVISION);
}
