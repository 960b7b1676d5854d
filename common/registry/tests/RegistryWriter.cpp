// Writes the value "Payload" of HKEY_CURRENT_USER\Test over and over: each time an
// array of <size> bytes all equal to the round number (mod 256), until killed.
#include "registry/cRegistry.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int size = argc > 1 ? std::atoi(argv[1]) : 1 << 20;
    cRegistry reg;
    reg.SetClassKey(HKEY_CURRENT_USER);
    reg.SetSectionKey(QStringLiteral("Test"));
    reg.SetValueKey(QStringLiteral("Payload"));
    reg.SetValueType(REG_BINARY);
    for (int round = 1;; ++round) {
        try {
            reg.SetValue(QByteArray(size, char(round & 0xFF)));
        } catch (const cRegistryError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
}
