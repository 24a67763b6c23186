// The decoder's fast gear, in every build but the careful one
// (decoder_config.h): it looks codes up in wider views of the block's tables,
// refills the bit buffer a word at a time straight from the input view, and
// copies matches a word at a time. It runs while the input buffer and the
// window leave room for a whole turn and leaves the same bytes in the window
// as the careful gear (inflate.cpp), which takes over near the ends.

#include "decoder_config.h"

// The stub is compiled for size (-Os), which leaves the fast gear's helpers
// out of line and gives up most of its speed; its functions here, and the
// inline helpers they use, are compiled for speed. Per function, so that the
// stub's link-time optimisation keeps it.
#if TOLVEX_DECODER_AS_STUB && !defined(__clang__)
#pragma GCC optimize("O2", "no-align-functions", "no-align-jumps", "no-align-loops",               \
                     "no-align-labels")
#endif

#include "inflate_gears.h"

#include "../base/sizes.h"
#include "../platform/win32.h"

namespace {

// --- output, the fast way ---

// Copies n > 0 bytes front to back, two whole words at a time, so up to two
// words less one byte past n are written too. Every word read lies before what
// has been written so far (from is a word or more behind to), or wholly ahead
// of it.
inline void copyWords(uint8_t* to, const uint8_t* from, unsigned n) {
    unsigned k = 0;
    do {
        storeWord(to + k, loadWord(from + k));
        storeWord(to + k + wordBytes, loadWord(from + k + wordBytes));
        k += 2 * wordBytes;
    } while (k < n);
}

// A match that ends no later than fastMatchEnd. The window comes from
// the caller, which keeps it in a register: after a byte of output is stored,
// the state would have to be read again. The copies run in whole words past the
// match's end, and a short match is fastCopyWords words without a loop; the
// words that follow the match are kept and put back, since a byte of the
// window's previous pass there may still be needed at a distance close to
// 32,768.
// The source is chosen without a branch, behind out or ahead of it in the
// previous pass, so the common copy is the same code for both. Always in its
// one caller's loop, which the stub's flags would otherwise leave calling it.
[[gnu::always_inline]] inline void copyMatchFast(uint8_t* window, uint8_t* out, unsigned distance,
                                                 unsigned length) {
    uint8_t* const after = out + length;
    BitWord following[fastCopyWords];
    // Each of these short loops unrolled: a loop of four turns costs a
    // compare and a branch a word.
#pragma GCC unroll 4
    for (unsigned i = 0; i < fastCopyWords; i++)
        following[i] = loadWord(after + i * wordBytes);
    const unsigned pos = unsigned(out - window);
    // The source: behind out, or in the window's previous pass, ahead of it;
    // without a branch, which would follow the data (no cmov on i386).
    const uint8_t* from = window + ((pos - distance) & windowMask);
    if (distance >= wordBytes && from + length <= window + fastMatchEnd) [[likely]] {
        // A word or more behind out, or ahead of it (a copy front to back
        // reads every source byte before it could be overwritten), and the
        // source ends inside the window: whole words, fastCopyWords of them
        // without a loop.
#pragma GCC unroll 4
        for (unsigned i = 0; i < fastCopyWords; i++)
            storeWord(out + i * wordBytes, loadWord(from + i * wordBytes));
        constexpr unsigned shortCopy = fastCopyWords * wordBytes;
        if (length > shortCopy) copyWords(out + shortCopy, from + shortCopy, length - shortCopy);
    } else if (distance == 1 && pos) {
        // A run of one byte: whole words of it.
        BitWord run = BitWord(out[-1]) * (~BitWord(0) / 0xFF);
        unsigned k = 0;
        do {
            storeWord(out + k, run);
            storeWord(out + k + wordBytes, run);
            k += 2 * wordBytes;
        } while (k < length);
    } else if (distance < wordBytes && distance <= pos) {
        // A short period: the bytes repeat every `distance`, so from
        // `lead` on each byte equals the one `period` back, a whole word
        // or more away.
        unsigned period = distance;
        while (period < wordBytes)
            period += distance;
        unsigned lead = period - distance;
        if (lead > length) lead = length;
        for (unsigned k = 0; k < lead; k++)
            out[k] = from[k];
        if (length > lead) copyWords(out + lead, out + lead - period, length - lead);
    } else {
        // A source in the previous pass that runs to the window's end, or a
        // short period that starts there.
        unsigned source = pos + inflateWindowSize - distance;
        for (unsigned k = 0; k < length; k++)
            out[k] = window[(source + k) & windowMask];
    }
#pragma GCC unroll 4
    for (unsigned i = 0; i < fastCopyWords; i++)
        storeWord(after + i * wordBytes, following[i]);
}

// A match reaches back before the stream's first byte when its distance is
// more than out's place in the window plus this: the window's size once the
// stream's output has filled it, which no distance is more than. One
// comparison whose outcome hardly ever changes, where the place alone would
// follow the data.
inline unsigned reachBeyondPlace(const InflateState* s) {
    return s->windowFilled ? inflateWindowSize : 0;
}

// The extra bits of a length or distance whose view entry is word, from the
// bit buffer as it was before the entry was consumed. The code's length is
// taken with the bits above it up to a shift count's width, which are 0 in
// such an entry: the mask is then the one the processor applies to a shift
// count anyway, and costs no instruction.
inline unsigned viewExtra(BitWord before, uint32_t word) {
    return unsigned((before & ~(~BitWord(0) << (word & 0xFF))) >> ((word >> 8) & (wordBits - 1)));
}

// runFastGear (inflate_gears.h), in one of its copies. With checkReach, a
// match that reaches back before the stream's first byte ends the block as
// damaged; without, the window has been filled and every distance reaches it.
template <bool checkReach>
[[gnu::always_inline]] inline int fastSymbols(InflateState* s, const InflateTables& t) {
    // The bit state lives in locals until the fast gear hands over.
    uint8_t* const window = s->window;
    BitWord bits = s->bitBuffer;
    unsigned count = s->bitCount;
    const uint8_t* in = s->inputNext;
    const uint8_t* const inLast = in + (s->inputAvail - fastInputMargin);
    uint8_t* out = window + s->windowPos;
    uint8_t* const outLast = window + fastWindowLimit;
    // The views and the tables through the one pointer to the block of
    // tables: a register fewer in a loop that is short of them.
    const Views& views = t.views;
    constexpr BitWord literalViewMask = (1u << literalViewBits) - 1;
    constexpr BitWord distanceViewMask = (1u << distanceViewBits) - 1;
    int result = handOverToCarefulGear;
    unsigned reachBase = reachBeyondPlace(s);
    // Inside the loop only count's low byte is kept exact: an entry is
    // consumed by shifting with its low byte and subtracting its whole
    // word, whose higher bytes only disturb count's higher bytes.
    constexpr unsigned shiftMask = wordBits - 1;
    constexpr bool narrowWord = wordBits == 32;
    static_assert(wordBits == 32 || wordBits == 64);
#define CONSUME_ENTRY(word)                                                                        \
    do {                                                                                           \
        bits >>= (word)&shiftMask;                                                                 \
        count -= (word);                                                                           \
    } while (0)
#define CONSUME_BITS(n)                                                                            \
    do {                                                                                           \
        bits >>= (n);                                                                              \
        count -= (n);                                                                              \
    } while (0)
    // At the top of every turn the bit buffer holds 56 bits or more,
    // enough for a whole match (15 + 5 + 15 + 13 bits) or three
    // literals of the view and the lookup after them (3 x 11 + 11),
    // and entry is the literal view's entry for its low bits. A 32-bit
    // word (the stub's) holds 24 bits or more there, and 32 bits of the
    // stream right after a refill: a turn takes one literal, and the word
    // is refilled once more between a length and its distance, and between
    // a slow distance code and its extra bits; a turn then refills four
    // times at most, 3 bytes each, and reads 12 bytes at most from where
    // it starts.
    // A length or distance from the tables: its base and its extra bits,
    // which are consumed; the entry itself has been.
    auto takeBaseAndExtra = [&](uint32_t word) {
        const unsigned extra = entryOp(word);
        const unsigned value = entryValue(word) + (unsigned(bits) & bitMask[extra]);
        CONSUME_BITS(extra);
        return value;
    };
    REFILL_BITS();
    uint32_t entry = views.literal[bits & literalViewMask];
    do {
        if (entry & viewLiteral) {
            // The next entry is looked up before the byte is stored,
            // so the store does not wait for it.
            CONSUME_ENTRY(entry);
            unsigned literal = entry >> 16;
            entry = views.literal[bits & literalViewMask];
            // A 32-bit word holds one literal and the lookup after it: the
            // stub's gear takes one literal a turn.
            if (!narrowWord && (entry & viewLiteral)) {
                *out++ = uint8_t(literal);
                CONSUME_ENTRY(entry);
                literal = entry >> 16;
                entry = views.literal[bits & literalViewMask];
                if (entry & viewLiteral) {
                    *out++ = uint8_t(literal);
                    CONSUME_ENTRY(entry);
                    literal = entry >> 16;
                    entry = views.literal[bits & literalViewMask];
                }
            }
            *out++ = uint8_t(literal);
            REFILL_BITS(); // entry's bits lie below count: it stays
            // A length goes on in the same turn: the refill left
            // enough bits for its match, and the input margin covers
            // a second refill.
            if (entry & (viewLiteral | viewSlow)) continue;
        }
        unsigned length;
        if (!(entry & viewSlow)) [[likely]] {
            const BitWord before = bits;
            CONSUME_ENTRY(entry);
            length = (entry >> 16) + viewExtra(before, entry);
        } else {
            entry = lookUpCode(t.literal, t.literalMask, bits);
            if (entryOp(entry) == opInvalid) {
                result = inflateBadData;
                break;
            }
            CONSUME_ENTRY(entry);
            if (entryOp(entry) == opLiteral) {
                *out++ = uint8_t(entryValue(entry));
                REFILL_BITS();
                entry = views.literal[bits & literalViewMask];
                continue;
            }
            if (entryOp(entry) == opEndOfBlock) {
                result = inflateDone;
                break;
            }
            length = takeBaseAndExtra(entry);
        }
        // A 32-bit word holds a length or a distance, not both: it is
        // refilled between them. A refill came right before the length and
        // left 32 bits of the stream in the word, of which the length took
        // 20 at most (a 15-bit code and 5 extra bits): enough are left for
        // the distance's lookup, which goes first, so that the refill runs
        // alongside it, not before it.
        static_assert(narrowWord ? MAXBITS + 5 + distanceViewBits <= 32 : true);
        entry = views.distance[bits & distanceViewMask];
        if constexpr (narrowWord) REFILL_BITS();
        unsigned distance;
        if (!(entry & viewSlow)) [[likely]] {
            const BitWord before = bits;
            CONSUME_ENTRY(entry);
            distance = (entry >> 16) + viewExtra(before, entry);
        } else {
            entry = lookUpCode(t.distance, t.distanceMask, bits);
            if (entryOp(entry) == opInvalid) {
                result = inflateBadData;
                break;
            }
            CONSUME_ENTRY(entry);
            // A code of up to 15 bits and 13 extra bits: in a 32-bit word,
            // a refill between them.
            if constexpr (narrowWord) REFILL_BITS();
            distance = takeBaseAndExtra(entry);
        }
        // The next entry is looked up before the refill, which then
        // runs alongside: a refill fills the whole word with stream
        // bits, and a match takes 48 of them at most, which leaves
        // 16 for the lookup.
        entry = views.literal[bits & literalViewMask];
        REFILL_BITS();
        // Only until the stream's output has filled the window: from then on
        // every distance reaches it (checkReach is false), and the hot loop
        // goes without the check.
        if (checkReach && distance > unsigned(out - window) + reachBase) [[unlikely]] {
            result = inflateBadData;
            break;
        }
        if (out + length <= window + fastMatchEnd) [[likely]] {
            copyMatchFast(window, out, distance, length);
            out += length;
        } else {
            // Near the window's end: the copy wraps there and flushes
            // the full window on the way.
            s->windowPos = uint16_t(out - window);
            copyMatchNearWindowEnd(s, distance, length);
            out = window + s->windowPos;
            reachBase = reachBeyondPlace(s); // a flush fills the window
        }
    } while (in <= inLast && out <= outLast);
#undef CONSUME_BITS
#undef CONSUME_ENTRY
#undef REFILL_BITS
    storeBitState(s, bits, count, in);
    s->windowPos = uint16_t(out - window);
    if (s->windowPos == inflateWindowSize) { // a match filled the window exactly
        emitWindow(s, inflateWindowSize);
        s->windowPos = 0;
    }
    return result;
}

#if TOLVEX_FAST_GEAR_BMI2
// The same gear compiled for processors with BMI2, whose shifts by a count
// in a register take one instruction that leaves the flags alone: the bit
// buffer is shifted by every code. Chosen once, at run time.
template <bool checkReach>
[[gnu::target("bmi2")]] int fastSymbolsBmi2(InflateState* s, const InflateTables& t) {
    return fastSymbols<checkReach>(s, t);
}
#endif

template <bool checkReach> int fastSymbolsPlain(InflateState* s, const InflateTables& t) {
    return fastSymbols<checkReach>(s, t);
}

} // namespace

int runFastGear(InflateState* s) {
    const InflateTables& t = *s->tables;
#if TOLVEX_FAST_GEAR_BMI2
    static const bool bmi2 = __builtin_cpu_supports("bmi2");
    if (bmi2) return s->windowFilled ? fastSymbolsBmi2<false>(s, t) : fastSymbolsBmi2<true>(s, t);
#endif
#if TOLVEX_DECODER_AS_STUB
    // One copy of the gear in the stub, whose size counts: it checks every
    // match's reach, which asks windowFilled only of a match that
    // reaches back past the window's start.
    return fastSymbolsPlain<true>(s, t);
#else
    return s->windowFilled ? fastSymbolsPlain<false>(s, t) : fastSymbolsPlain<true>(s, t);
#endif
}
