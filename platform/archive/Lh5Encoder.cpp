#include "archive/Lh5Encoder.h"

#include <algorithm>
#include <queue>

namespace biv::arc {

namespace {

constexpr int kWindow = 8192;         // the decoder's dictionary
constexpr qint64 kMaxDistance = 8191; // kept one short of the whole dictionary
constexpr int kMinMatch = 3, kMaxMatch = 256;
constexpr int kNC = 510, kNT = 19, kNP = 14; // literals+lengths, code-length codes, distance classes
constexpr int kCBit = 9, kTBit = 5, kPBit = 4;
constexpr int kMaxCodeBits = 16;
constexpr size_t kBlockCodes = 0x8000; // codes per block (the count is written in 16 bits)
constexpr int kHashBits = 15;
constexpr int kMaxChain = 96;
constexpr int kLazyBelow = 32; // a match this long or longer is taken without looking one byte on

int hashAt(const uint8_t* p) {
    return ((p[0] << 10) ^ (p[1] << 5) ^ p[2]) & ((1 << kHashBits) - 1);
}

int bitLength(uint32_t v) {
    int n = 0;
    while (v) {
        v >>= 1;
        ++n;
    }
    return n;
}

} // namespace

int Lh5CodeLengths(const uint32_t* freq, int n, uint8_t* len) {
    std::fill(len, len + n, uint8_t(0));
    std::vector<int> used;
    for (int i = 0; i < n; ++i)
        if (freq[i])
            used.push_back(i);
    if (used.size() < 2)
        return used.empty() ? 0 : used.front();

    // The tree: leaves 0..n-1, inner nodes after them.
    std::vector<int> parent(2 * n, -1);
    using Item = std::pair<uint64_t, int>; // weight, node
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (int s : used)
        heap.push({freq[s], s});
    int next = n;
    while (heap.size() > 1) {
        const Item a = heap.top();
        heap.pop();
        const Item b = heap.top();
        heap.pop();
        parent[a.second] = parent[b.second] = next;
        heap.push({a.first + b.first, next++});
    }
    const int root = next - 1;
    std::vector<int> depth(2 * n, 0);
    for (int node = root - 1; node >= 0; --node) // parents are numbered after their children
        if (parent[node] >= 0)
            depth[node] = depth[parent[node]] + 1;

    int count[kMaxCodeBits + 1] = {};
    bool tooLong = false;
    for (int s : used) {
        tooLong |= depth[s] > kMaxCodeBits;
        ++count[std::min(depth[s], kMaxCodeBits)];
    }
    if (!tooLong) {
        for (int s : used)
            len[s] = uint8_t(depth[s]);
        return -1;
    }
    // Fold the long codes into the longest length, then lengthen shorter ones until the
    // code is complete again: each round takes one unit of 2^-16 off the Kraft sum.
    uint64_t kraft = 0;
    for (int i = 1; i <= kMaxCodeBits; ++i)
        kraft += uint64_t(count[i]) << (kMaxCodeBits - i);
    while (kraft > (uint64_t(1) << kMaxCodeBits)) {
        --count[kMaxCodeBits];
        for (int i = kMaxCodeBits - 1; i > 0; --i)
            if (count[i]) {
                --count[i];
                count[i + 1] += 2;
                break;
            }
        --kraft;
    }
    // The most frequent symbols get the shortest codes.
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return freq[a] > freq[b]; });
    size_t k = 0;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits)
        for (int c = 0; c < count[bits]; ++c)
            len[used[k++]] = uint8_t(bits);
    return -1;
}

namespace {

// Canonical codes: shorter codes first, in symbol order within a length.
void canonicalCodes(const uint8_t* len, int n, uint16_t* code) {
    int count[kMaxCodeBits + 1] = {};
    for (int i = 0; i < n; ++i)
        ++count[len[i]];
    uint32_t start[kMaxCodeBits + 2] = {};
    for (int i = 1; i <= kMaxCodeBits; ++i)
        start[i + 1] = (start[i] + count[i]) << 1;
    for (int i = 0; i < n; ++i)
        code[i] = len[i] ? uint16_t(start[len[i]]++) : 0;
}

// The literal/length code lengths as the code-length table codes them, in order: a length
// k as symbol k + 2; zeros as symbol 0 (one zero), symbol 1 and 4 bits (3 to 18 zeros) or
// symbol 2 and 9 bits (20 or more); 19 zeros as a 0 and then a 1 with 15.
// emit(symbol, extraBitCount, extraBits).
template <typename Emit> void codeLengthTokens(const uint8_t* len, Emit emit) {
    int n = kNC;
    while (n > 0 && len[n - 1] == 0)
        --n;
    for (int i = 0; i < n;) {
        const int k = len[i++];
        if (k != 0) {
            emit(k + 2, 0, 0u);
            continue;
        }
        int zeros = 1;
        while (i < n && len[i] == 0) {
            ++i;
            ++zeros;
        }
        if (zeros <= 2) {
            for (int z = 0; z < zeros; ++z)
                emit(0, 0, 0u);
        } else if (zeros <= 18) {
            emit(1, 4, uint32_t(zeros - 3));
        } else if (zeros == 19) {
            emit(0, 0, 0u);
            emit(1, 4, 15u);
        } else {
            emit(2, kCBit, uint32_t(zeros - 20));
        }
    }
}

} // namespace

Lh5Encoder::Lh5Encoder(Sink sink)
    : m_sink(std::move(sink)), m_head(size_t(1) << kHashBits, -1), m_prev(kWindow, -1) {
    m_codes.reserve(kBlockCodes);
}

bool Lh5Encoder::write(const char* data, qint64 size) {
    if (m_failed)
        return false;
    m_buf.insert(m_buf.end(), reinterpret_cast<const uint8_t*>(data),
                 reinterpret_cast<const uint8_t*>(data) + size);
    m_end += size;
    compress(false);
    // Keep the window behind the next position and what lies ahead.
    const qint64 keep = m_pos - kWindow;
    if (keep - m_base > (1 << 20)) {
        m_buf.erase(m_buf.begin(), m_buf.begin() + (keep - m_base));
        m_base = keep;
    }
    return flushOut();
}

bool Lh5Encoder::finish() {
    if (m_failed)
        return false;
    compress(true);
    if (!m_codes.empty())
        sendBlock();
    if (m_bitCount > 0)
        putBits(8 - m_bitCount, 0);
    return flushOut();
}

void Lh5Encoder::insert(qint64 at) {
    const int h = hashAt(&m_buf[size_t(at - m_base)]);
    m_prev[size_t(at & (kWindow - 1))] = m_head[size_t(h)];
    m_head[size_t(h)] = at;
}

int Lh5Encoder::longestMatch(qint64 at, qint64 avail, qint64* from) const {
    const int most = int(std::min<qint64>(kMaxMatch, avail));
    if (most < kMinMatch)
        return 0;
    const uint8_t* here = &m_buf[size_t(at - m_base)];
    qint64 cand = m_head[size_t(hashAt(here))];
    int best = 0;
    for (int chain = kMaxChain; cand >= 0 && at - cand <= kMaxDistance && chain > 0; --chain) {
        const uint8_t* there = &m_buf[size_t(cand - m_base)];
        if (there[best] == here[best] && there[0] == here[0]) {
            int n = 0;
            while (n < most && there[n] == here[n])
                ++n;
            if (n > best) {
                best = n;
                *from = cand;
                if (n == most)
                    break;
            }
        }
        const qint64 older = m_prev[size_t(cand & (kWindow - 1))];
        if (older >= cand)
            break; // the slot was taken over by a newer position
        cand = older;
    }
    return best >= kMinMatch ? best : 0;
}

void Lh5Encoder::compress(bool final) {
    const auto insertBefore = [&](qint64 limit) {
        for (; m_inserted < limit && m_inserted + kMinMatch <= m_end; ++m_inserted)
            insert(m_inserted);
    };
    while (m_pos < m_end) {
        const qint64 avail = m_end - m_pos;
        if (!final && avail <= kMaxMatch)
            break; // wait for the bytes a longest match may need
        insertBefore(m_pos);
        qint64 from = 0;
        const int length = longestMatch(m_pos, avail, &from);
        if (length >= kMinMatch && length < kLazyBelow && avail > length) {
            // A longer match one byte on is worth a literal first.
            insertBefore(m_pos + 1);
            qint64 from2 = 0;
            if (longestMatch(m_pos + 1, avail - 1, &from2) > length) {
                emitLiteral(m_buf[size_t(m_pos - m_base)]);
                ++m_pos;
                continue;
            }
        }
        if (length >= kMinMatch) {
            emitMatch(length, m_pos - from);
            m_pos += length;
        } else {
            emitLiteral(m_buf[size_t(m_pos - m_base)]);
            ++m_pos;
        }
    }
}

void Lh5Encoder::emitLiteral(uint8_t byte) {
    m_codes.push_back({byte, 0});
    ++m_cFreq[byte];
    if (m_codes.size() == kBlockCodes)
        sendBlock();
}

void Lh5Encoder::emitMatch(int length, qint64 distance) {
    const uint16_t c = uint16_t(256 + length - kMinMatch);
    const uint16_t p = uint16_t(distance - 1);
    m_codes.push_back({c, p});
    ++m_cFreq[c];
    ++m_pFreq[bitLength(p)];
    if (m_codes.size() == kBlockCodes)
        sendBlock();
}

void Lh5Encoder::putBits(int count, uint32_t bits) {
    if (count <= 0)
        return;
    m_bitBuf = (m_bitBuf << count) | (bits & ((1u << count) - 1));
    m_bitCount += count;
    while (m_bitCount >= 8) {
        m_bitCount -= 8;
        m_out.push_back(char((m_bitBuf >> m_bitCount) & 0xff));
    }
    m_bitBuf &= (1u << m_bitCount) - 1;
}

// The lengths of the code-length or distance table; after the third length of the
// code-length table, two bits say how many of the next three are zero.
void Lh5Encoder::writeTreeLengths(int n, int countBits, int special) {
    while (n > 0 && m_ptLen[n - 1] == 0)
        --n;
    putBits(countBits, uint32_t(n));
    int i = 0;
    while (i < n) {
        const int k = m_ptLen[i++];
        if (k <= 6)
            putBits(3, uint32_t(k));
        else
            putBits(k - 3, (1u << (k - 3)) - 2); // k - 4 ones and a zero after the 3-bit 7
        if (i == special) {
            while (i < 6 && m_ptLen[i] == 0)
                ++i;
            putBits(2, uint32_t((i - 3) & 3));
        }
    }
}

// The literal/length code lengths, coded with the code-length table (runs of zeros shortened).
void Lh5Encoder::writeCodeLengths() {
    int n = kNC;
    while (n > 0 && m_cLen[n - 1] == 0)
        --n;
    putBits(kCBit, uint32_t(n));
    codeLengthTokens(m_cLen, [this](int symbol, int extraCount, uint32_t extra) {
        putBits(m_ptLen[symbol], m_ptCode[symbol]);
        putBits(extraCount, extra);
    });
}

void Lh5Encoder::sendBlock() {
    putBits(16, uint32_t(m_codes.size()));
    const int cOnly = Lh5CodeLengths(m_cFreq, kNC, m_cLen);
    if (cOnly < 0) {
        canonicalCodes(m_cLen, kNC, m_cCode);
        // How often each code length (and each kind of zero run) occurs.
        uint32_t tFreq[kNT] = {};
        codeLengthTokens(m_cLen, [&tFreq](int symbol, int, uint32_t) { ++tFreq[symbol]; });
        const int tOnly = Lh5CodeLengths(tFreq, kNT, m_ptLen);
        if (tOnly < 0) {
            canonicalCodes(m_ptLen, kNT, m_ptCode);
            writeTreeLengths(kNT, kTBit, 3);
        } else {
            std::fill(std::begin(m_ptCode), std::end(m_ptCode), uint16_t(0));
            putBits(kTBit, 0);
            putBits(kTBit, uint32_t(tOnly));
        }
        writeCodeLengths();
    } else {
        std::fill(std::begin(m_cCode), std::end(m_cCode), uint16_t(0));
        putBits(kTBit, 0);
        putBits(kTBit, 0);
        putBits(kCBit, 0);
        putBits(kCBit, uint32_t(cOnly));
    }
    const int pOnly = Lh5CodeLengths(m_pFreq, kNP, m_ptLen);
    if (pOnly < 0) {
        canonicalCodes(m_ptLen, kNP, m_ptCode);
        writeTreeLengths(kNP, kPBit, -1);
    } else {
        std::fill(std::begin(m_ptCode), std::end(m_ptCode), uint16_t(0));
        putBits(kPBit, 0);
        putBits(kPBit, uint32_t(pOnly));
    }
    for (const Code& code : m_codes) {
        putBits(m_cLen[code.c], m_cCode[code.c]);
        if (code.c >= 256) {
            const int cls = bitLength(code.p);
            putBits(m_ptLen[cls], m_ptCode[cls]);
            if (cls > 1)
                putBits(cls - 1, code.p & ((1u << (cls - 1)) - 1));
        }
        if (m_out.size() >= (1 << 16) && !flushOut())
            return;
    }
    m_codes.clear();
    std::fill(std::begin(m_cFreq), std::end(m_cFreq), 0u);
    std::fill(std::begin(m_pFreq), std::end(m_pFreq), 0u);
}

bool Lh5Encoder::flushOut() {
    if (m_failed)
        return false;
    if (!m_out.empty()) {
        if (!m_sink(m_out.data(), qint64(m_out.size()))) {
            m_failed = true;
            m_out.clear();
            return false;
        }
        m_packed += qint64(m_out.size());
        m_out.clear();
    }
    return true;
}

} // namespace biv::arc
