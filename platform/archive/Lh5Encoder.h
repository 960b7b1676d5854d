#pragma once
// The LHA "-lh5-" compression: an 8 KiB sliding window (LZSS, matches of 3 to 256 bytes)
// whose literals, lengths and distances are coded in blocks with their own Huffman tables.
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <vector>

namespace biv::arc {

// Huffman code lengths for freq[0..n), none longer than 16 bits, the code complete. Returns -1
// when two or more symbols are used; otherwise the one symbol used (0 for none), lengths all 0.
int Lh5CodeLengths(const uint32_t* freq, int n, uint8_t* len);

class Lh5Encoder {
public:
    // sink receives the compressed bytes; returning false stops the encoder.
    using Sink = std::function<bool(const char* data, qint64 size)>;
    explicit Lh5Encoder(Sink sink);

    bool write(const char* data, qint64 size); // more input
    bool finish();                             // the last block and the last bits
    qint64 packedSize() const { return m_packed; }

private:
    struct Code {
        uint16_t c; // 0-255 a byte, 256 + length - 3 a match
        uint16_t p; // distance - 1 of a match
    };
    void compress(bool final);
    int longestMatch(qint64 at, qint64 avail, qint64* from) const;
    void insert(qint64 at);
    void emitLiteral(uint8_t byte);
    void emitMatch(int length, qint64 distance);
    void sendBlock();
    void putBits(int count, uint32_t bits);
    void writeTreeLengths(int n, int countBits, int special);
    void writeCodeLengths();
    bool flushOut();

    Sink m_sink;
    bool m_failed = false;
    qint64 m_packed = 0;

    // Input: m_buf[0] is absolute position m_base; m_pos is the next position to code.
    std::vector<uint8_t> m_buf;
    qint64 m_base = 0, m_pos = 0, m_end = 0;
    std::vector<qint64> m_head, m_prev; // hash chains over absolute positions
    qint64 m_inserted = 0;              // positions below this are in the chains

    // Codes of the block being gathered.
    std::vector<Code> m_codes;
    uint32_t m_cFreq[510] = {}, m_pFreq[14] = {};
    uint8_t m_cLen[510] = {}, m_ptLen[19] = {};
    uint16_t m_cCode[510] = {}, m_ptCode[19] = {};

    // Output bits, high bit first.
    uint32_t m_bitBuf = 0;
    int m_bitCount = 0;
    std::vector<char> m_out;
};

} // namespace biv::arc
