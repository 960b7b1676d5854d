#pragma once
// One row of the benchmark table that bench/all gathers from every bench program:
//   ROW <tab> work <tab> peer <tab> peer figure <tab> our figure <tab> ratio <tab> target
// The target is checked against the ratio ("<= 1.0", ">= 0.9"), or against our own
// figure when there is no peer ("< 50 ms", peer "-", ratio 0).
#include <cstdio>

inline void benchRow(const char* work, const char* peer, const char* peerFigure, const char* ourFigure,
                     double ratio, const char* target) {
    std::printf("ROW\t%s\t%s\t%s\t%s\t%.3f\t%s\n", work, peer, peerFigure, ourFigure, ratio, target);
    std::fflush(stdout);
}

// The usual case: two times in seconds, ratio ours / peer.
inline void benchTimeRow(const char* work, const char* peer, double peerSeconds, double ourSeconds,
                         const char* target) {
    char p[32], o[32];
    std::snprintf(p, sizeof p, "%.3f s", peerSeconds);
    std::snprintf(o, sizeof o, "%.3f s", ourSeconds);
    benchRow(work, peer, p, o, peerSeconds > 0 ? ourSeconds / peerSeconds : 0, target);
}
