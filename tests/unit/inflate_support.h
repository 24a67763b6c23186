// Helpers for the decoder's tests and its fuzz target: a bit writer for
// crafted streams, a small canonical-code encoder, decoding through the real
// entry streams in memory mode, and a source in pieces that moves each
// piece's rest ahead of the next.
#pragma once

#include "codec/inflate.h"
#include "codec/memory.h"
#include "platform/host/host_control.h"
#include "base/sizes.h"
#include "format/own_parameter_block.h"
#include "platform/win32.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace inflate_test {

using Bytes = std::vector<uint8_t>;

// Writes bits in the order DEFLATE sends them: values low bit first, Huffman
// codes first bit (the most significant) first.
struct BitWriter {
    Bytes bytes;
    unsigned used = 0; // bits used in the last byte

    void putBits(uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; i++) {
            if (used == 0) bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << used);
            used = (used + 1) & 7;
        }
    }
    void putCode(uint32_t code, unsigned length) {
        for (unsigned i = length; i-- > 0;)
            putBits((code >> i) & 1, 1);
    }
    void alignToByte() { used = 0; }
    void putByte(uint8_t b) {
        alignToByte();
        bytes.push_back(b);
    }
};

// Canonical codes (RFC 1951 3.2.2) for a list of code lengths.
inline std::vector<uint32_t> canonicalCodes(const std::vector<unsigned>& lengths) {
    unsigned count[17] = {};
    for (unsigned l : lengths)
        count[l]++;
    count[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (unsigned bits = 1; bits <= 16; bits++) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// One code set of a crafted block: its lengths and codes.
struct Code {
    std::vector<unsigned> lengths;
    std::vector<uint32_t> codes;
    explicit Code(std::vector<unsigned> l)
        : lengths(std::move(l)), codes(canonicalCodes(lengths)) {}
    void put(BitWriter& w, unsigned symbol) const {
        w.putCode(codes.at(symbol), lengths.at(symbol));
    }
};

// The fixed code of RFC 1951 3.2.6.
inline const Code& fixedLiteralCode() {
    static const Code code([] {
        std::vector<unsigned> l(288);
        for (unsigned s = 0; s < 288; s++)
            l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        return l;
    }());
    return code;
}
inline const Code& fixedDistanceCode() {
    static const Code code(std::vector<unsigned>(32, 5));
    return code;
}

// A code-length instruction of a dynamic header: symbol 0..18 and the value of
// its extra bits.
struct CodeLengthStep {
    unsigned symbol;
    unsigned extra = 0;
};

// Writes a dynamic block header: the three counts, a complete code-length code
// over the symbols the steps use, then the steps.
inline void putDynamicHeader(BitWriter& w, unsigned hlitField, unsigned hdistField,
                             const std::vector<CodeLengthStep>& steps) {
    static const unsigned order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::vector<unsigned> used;
    for (auto& s : steps)
        if (std::find(used.begin(), used.end(), s.symbol) == used.end()) used.push_back(s.symbol);
    std::sort(used.begin(), used.end());
    std::vector<unsigned> lengths(19, 0);
    if (used.size() == 1) {
        lengths[used[0]] = 1;
    } else {
        unsigned k = 0;
        while ((1u << k) < used.size())
            k++;
        unsigned shorter = (1u << k) - unsigned(used.size());
        for (size_t i = 0; i < used.size(); i++)
            lengths[used[i]] = i < shorter ? k - 1 : k;
    }
    w.putBits(hlitField, 5);
    w.putBits(hdistField, 5);
    w.putBits(19 - 4, 4); // all 19 code-length lengths
    for (unsigned i = 0; i < 19; i++)
        w.putBits(lengths[order[i]], 3);
    Code code(lengths);
    for (auto& s : steps) {
        code.put(w, s.symbol);
        if (s.symbol == 16) w.putBits(s.extra, 2);
        if (s.symbol == 17) w.putBits(s.extra, 3);
        if (s.symbol == 18) w.putBits(s.extra, 7);
    }
}

// Code-length steps that send the given lengths plainly (zeros in runs).
inline std::vector<CodeLengthStep> plainLengthSteps(const std::vector<unsigned>& lengths) {
    std::vector<CodeLengthStep> steps;
    for (size_t i = 0; i < lengths.size();) {
        size_t run = 0;
        while (i + run < lengths.size() && lengths[i + run] == 0 && run < 138)
            run++;
        if (run >= 11) {
            steps.push_back({18, unsigned(run - 11)});
            i += run;
        } else if (run >= 3) {
            steps.push_back({17, unsigned(run - 3)});
            i += run;
        } else {
            steps.push_back({lengths[i], 0});
            i++;
        }
    }
    return steps;
}

// What one decode did.
struct Decoded {
    int result = -1;
    Bytes output;
    int32_t inputLeft = 0; // bytes of the input the decoder did not take
};

// The state the entry streams need in memory mode, with the window and the
// buffers of the sizes start-up allocates.
struct MemoryModeStreams {
    Bytes window = Bytes(inflateWindowAlloc, 0);
    Bytes outputBuffer = Bytes(streamBufferAlloc, 0);
    Bytes inputBuffer = Bytes(streamBufferAlloc, 0);

    // Decodes input into a target of `capacity` bytes (plus a guard area that
    // must stay untouched).
    Decoded decode(const Bytes& input, size_t capacity) {
        Bytes target(capacity + 64, 0xA5);
        // The input in a block of exactly its size (a vector may have room
        // behind it), so the sanitizer catches a read past its end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() ? input.size() : 1]);
        std::copy(input.begin(), input.end(), exact.get());
        MemoryDecode memory{};
        memory.inflate.window = window.data();
        Decoded d;
        // Memory mode is bounded: the guard area is part of the target.
        d.result = decodeBlob(&memory, exact.get(), uint32_t(input.size()), target.data(),
                              uint32_t(target.size()));
        size_t produced = size_t(memory.outputNext - target.data());
        d.output.assign(target.begin(), target.begin() + std::min(produced, capacity));
        d.inputLeft = memory.inflate.inputAvail;
        for (size_t i = capacity; i < target.size(); i++)
            if (target[i] != 0xA5) {
                d.result = -2; // wrote past the target
                break;
            }
        if (produced > capacity) d.result = -2;
        return d;
    }
};

// A source that loads the stream in pieces and, near a piece's end, moves the
// view's rest to its buffer's start and loads the next piece behind it, as a
// run's entry input does; each load in a block of exactly its size, so the
// sanitizer catches a read past the view.
struct MovingPieces {
    InflateState inflate; // first: the callbacks reach the record from it
    const uint8_t* next;
    const uint8_t* end;
    size_t piece;
    std::unique_ptr<uint8_t[]> buffer;
    Bytes output;

    // Decodes the size bytes at data in pieces of piece bytes, with window as
    // the decoder's window; the result, every table released.
    int decode(uint8_t* window, const uint8_t* data, size_t size, size_t pieceSize) {
        inflate.window = window;
        inflate.streams = &streams;
        next = data;
        end = data + size;
        piece = pieceSize;
        int result = decodeDeflate(&inflate);
        releaseInflateTables(&inflate);
        return result;
    }
    // The source's bytes the decoder has not taken.
    size_t left() const { return size_t(end - next) + size_t(inflate.inputAvail); }

    // Loads up to room bytes behind the keep bytes at from.
    uint32_t load(const uint8_t* from, uint32_t keep, size_t room) {
        size_t got = std::min(room, size_t(end - next));
        std::unique_ptr<uint8_t[]> fresh(new uint8_t[keep + got]);
        std::copy(from, from + keep, fresh.get());
        std::copy(next, next + got, fresh.get() + keep);
        next += got;
        buffer = std::move(fresh);
        inflate.inputNext = buffer.get();
        inflate.inputAvail = int32_t(keep + got);
        return uint32_t(got);
    }

    static int nextByte(InflateState* s, uint16_t* cell) {
        MovingPieces* p = reinterpret_cast<MovingPieces*>(s);
        if (p->next == p->end) return 0;
        p->load(nullptr, 0, p->piece);
        *cell = *p->inflate.inputNext++;
        p->inflate.inputAvail--;
        return 8;
    }
    static uint32_t moreInput(InflateState* s) {
        MovingPieces* p = reinterpret_cast<MovingPieces*>(s);
        if (p->next == p->end) return 0;
        uint32_t keep = uint32_t(p->inflate.inputAvail);
        return p->load(p->inflate.inputNext, keep, p->piece > keep ? p->piece - keep : 1);
    }
    static void flush(InflateState* s, uint32_t n) {
        MovingPieces* p = reinterpret_cast<MovingPieces*>(s);
        p->output.insert(p->output.end(), s->window, s->window + n);
    }
    static constexpr InflateStreams streams = {nextByte, flush, moreInput};
};

} // namespace inflate_test
