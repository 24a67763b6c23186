// The DEFLATE decoder (RFC 1951), in two gears over one state.
//
// The careful gear follows the format step by step: it fetches a byte only
// when the bits it needs are not yet in sfx.bitBuffer, writes one byte at a
// time and empties the window whenever it is full. The fast gear (host build)
// runs while the input buffer holds at least fastInputMargin bytes and the
// window has room for a turn: it looks codes up in wider views of the block's
// tables, refills the bit buffer a word at a time straight from
// sfx.inputNext, and copies matches a word at a time. Both leave the same
// bytes in the window; the fast gear only reads ahead, and the bytes it read
// ahead and did not use go back to the input buffer when the stream ends.
//
// Results (decodeDeflate and every block routine): the InflateResult values
// of inflate.h.
#include "inflate.h"

#include "../base/bytes.h"
#include "../base/sfx_state.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bit buffer is filled little-endian");

namespace {

using BitWord = uintptr_t; // 32 bits in the stub, 64 on the host
constexpr unsigned wordBytes = sizeof(BitWord);
constexpr unsigned wordBits = 8 * wordBytes;

constexpr unsigned windowMask = inflateWindowSize - 1;
constexpr unsigned maxMatch = 258;
constexpr unsigned maxCodeBits = 16; // the builder accepts lengths up to 16

// Widths of the first-level tables.
constexpr unsigned dynamicLiteralWidth = 9;
constexpr unsigned dynamicDistanceWidth = 6;
constexpr unsigned fixedLiteralWidth = 7;
constexpr unsigned fixedDistanceWidth = 5;
constexpr unsigned codeLengthWidth = 7;

// Table levels of one code set: every level but the last takes a whole
// first-level width (5 bits at least whenever there is a second level), so
// codes of up to 16 bits need at most 1 + ceil(11 / 5) = 4 levels.
constexpr unsigned maxLevels = 4;

// A source that has answered with its end more often than this has run out
// under a stream that does not end: a well-formed stream reads at most one
// byte past its end.
constexpr unsigned pastEndLimit = 4;

// One turn of the fast gear refills the bit buffer twice at most (after
// literals, and after a match), and a refill of a 64-bit word reads 8 bytes
// and takes 7 at most: a turn reads 15 bytes at most from where it starts.
constexpr int32_t fastInputMargin = 16;
// The fast gear refills once more before its first turn, which may move the
// input on by 7 bytes.
constexpr int32_t fastEntryMargin = fastInputMargin + wordBytes - 1;
// The fast gear needs a 64-bit bit buffer. The stub has a tight size budget
// and the fast gear costs about as much as the rest of the symbol loop: the
// stub decodes with the careful gear alone, which gives the same bytes,
// results and input consumption.
#ifdef TOLVEX_STUB
constexpr bool fastGearBuilt = false;
#else
constexpr bool fastGearBuilt = wordBits == 64;
#endif
#if !defined(TOLVEX_STUB) && defined(__x86_64__) && defined(__GNUC__)
#define TOLVEX_FAST_GEAR_BMI2 1
#else
#define TOLVEX_FAST_GEAR_BMI2 0
#endif
// A turn of the fast gear writes three literals at most before its match
// (whose copy is checked on its own, below), so one that starts here or
// before stays inside the window; a window that it fills exactly is flushed
// when the fast gear hands over.
constexpr unsigned fastWindowLimit = inflateWindowSize - 4;
// A match copy in words may read and write two words past the match's end:
// a match that ends here or before stays inside the window's allocation.
// One that ends later is copied byte by byte, the careful way.
constexpr unsigned fastMatchEnd = inflateWindowAlloc - 2 * wordBytes;
static_assert(fastMatchEnd <= inflateWindowSize);

// Base values and extra bits of the length symbols 257..285 (RFC 1951,
// 3.2.5), and the two symbols 286 and 287 of the fixed code, which decode
// as invalid codes.
const uint16_t lengthBases[31] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                  17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                  99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint8_t lengthExtraBits[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                     3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
// Base values and extra bits of the distance symbols 0..29.
const uint16_t distanceBases[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header sends the code-length code's lengths.
const uint8_t codeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
// Entry n keeps the low n bits.
const uint16_t bitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                              0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                              0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Stands in for the table of a code set without any code: whatever the
// stream says, the symbol is invalid.
const HuffmanEntry noCode[1] = {{0, opInvalid, 0}};

inline BitWord loadWord(const uint8_t* p) {
    BitWord w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}

inline void storeWord(uint8_t* p, BitWord w) {
    __builtin_memcpy(p, &w, sizeof w);
}

// A table entry as one word (see HuffmanEntry): held in a register, it is not
// read again after a byte of output is stored.
inline uint32_t entryWord(const HuffmanEntry* e) {
    uint32_t w;
    __builtin_memcpy(&w, e, sizeof w);
    return w;
}

inline unsigned entryOp(uint32_t word) {
    return (word >> 8) & 0xFF;
}

inline unsigned entryValue(uint32_t word) {
    return word >> 16;
}

// --- bits, the careful way ---

// The next byte of the stream: from the input buffer while it holds any, else
// through the source's nextByte, which refills the buffer or reports the end. At the
// Hands the first n bytes of the window to the sink as decoded output.
inline void emitWindow(uint32_t n) {
    sfx.inflateStreams->flush(n);
}

// end, the last byte fetched stands in again.
unsigned fetchByte() {
    if (sfx.inputAvail > 0) {
        sfx.inputAvail--;
        return sfx.fetchedByte = *sfx.inputNext++;
    }
    if (sfx.inflateStreams->nextByte(&sfx.fetchedByte))
        sfx.inputSegmentStart = sfx.inputNext - 1; // a fresh load: older bytes are gone
    else
        sfx.inputPastEnd++;
    return sfx.fetchedByte;
}

// Makes n <= 16 bits available, fetching only the bytes that are missing.
// Bits above bitCount may hold the start of the next input byte (left by a
// word refill); ORing in that same byte leaves them as they are.
void needBits(unsigned n) {
    while (sfx.bitCount < n) {
        sfx.bitBuffer |= BitWord(fetchByte()) << sfx.bitCount;
        sfx.bitCount += 8;
    }
}

void dropBits(unsigned n) {
    sfx.bitBuffer >>= n;
    sfx.bitCount -= n;
}

unsigned takeBits(unsigned n) {
    needBits(n);
    return unsigned(sfx.bitBuffer) & bitMask[n];
}

unsigned getBits(unsigned n) {
    unsigned value = takeBits(n);
    dropBits(n);
    return value;
}

// --- bits, a word at a time ---

// Fills the bit buffer to 56 bits or more from in, taking whole bytes: it
// reads a whole word there, so at least 8 bytes must follow in. The bits
// above count are then the start of the next byte, which the next refill (or
// needBits) ORs in again unchanged. Only count's low 6 bits are read. A macro
// over the locals bits, count and in, where the bit state is kept while it
// is worked on (the fast gear measures slower with an inline function here).
#define REFILL_BITS()                                                                              \
    do {                                                                                           \
        bits |= loadWord(in) << (count & (wordBits - 1));                                          \
        in += (wordBits - 1 - (count & (wordBits - 1))) >> 3;                                      \
        count |= wordBits - 8;                                                                     \
    } while (0)

// Puts a bit state kept in locals back into sfx: the input taken up to in.
inline void storeBitState(BitWord bits, unsigned count, const uint8_t* in) {
    if (in != sfx.inputNext) sfx.fetchedByte = in[-1];
    sfx.inputAvail -= int32_t(in - sfx.inputNext);
    sfx.inputNext = in;
    sfx.bitBuffer = bits;
    sfx.bitCount = uint16_t(count & (wordBits - 1));
}

// With fastInputMargin bytes or more in the input buffer, fills the bit
// buffer as the fast gear does (the header of a dynamic block reads its code
// lengths this way); otherwise leaves it to needBits.
void refillWord() {
    if (!fastGearBuilt || sfx.inputAvail < fastInputMargin) return;
    BitWord bits = sfx.bitBuffer;
    unsigned count = sfx.bitCount;
    const uint8_t* in = sfx.inputNext;
    REFILL_BITS();
    storeBitState(bits, count, in);
}

// Hands the whole bytes that are still unused in the bit buffer back to the
// input buffer, as far as they came from it: bytes fetched past the source's
// end never were in it, and bytes of an earlier load are gone.
void giveBackInput() {
    unsigned whole = sfx.bitCount >> 3;
    unsigned back = whole - (sfx.inputPastEnd < whole ? sfx.inputPastEnd : whole);
    unsigned taken = unsigned(sfx.inputNext - sfx.inputSegmentStart);
    if (back > taken) back = taken;
    sfx.inputNext -= back;
    sfx.inputAvail += int32_t(back);
    sfx.bitCount = uint16_t(sfx.bitCount - 8 * back);
}

// --- output, the careful way ---

void putByte(unsigned byte) {
    sfx.inflateWindow[sfx.windowPos] = uint8_t(byte);
    if (++sfx.windowPos == inflateWindowSize) {
        emitWindow(inflateWindowSize);
        sfx.windowPos = 0;
    }
}

// Byte by byte, in increasing order, so a copy that overlaps itself repeats
// what it has just written; the source wraps at the window's end, and a full
// window is flushed on the way.
void copyMatchCareful(unsigned distance, unsigned length) {
    unsigned from = (sfx.windowPos - distance) & windowMask;
    while (length--) {
        putByte(sfx.inflateWindow[from]);
        from = (from + 1) & windowMask;
    }
}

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
// sfx would have to be read again. The copies run in whole words past the
// match's end, and a short match is two words without a loop; the two words
// that follow the match are kept and put back, since a byte of the window's
// previous pass there may still be needed at a distance close to 32,768.
// The source is chosen without a branch, behind out or ahead of it in the
// previous pass, so the common copy is the same code for both.
inline void copyMatchFast(uint8_t* window, uint8_t* out, unsigned distance, unsigned length) {
    uint8_t* const after = out + length;
    const BitWord following0 = loadWord(after);
    const BitWord following1 = loadWord(after + wordBytes);
    const unsigned pos = unsigned(out - window);
    // The source: behind out, or in the window's previous pass, ahead of it.
    const uint8_t* from = out - distance + (distance > pos ? inflateWindowSize : 0);
    if (distance >= wordBytes && from + length <= window + fastMatchEnd) [[likely]] {
        // A word or more behind out, or ahead of it (a copy front to back
        // reads every source byte before it could be overwritten), and the
        // source ends inside the window: whole words, two of them without a
        // loop.
        storeWord(out, loadWord(from));
        storeWord(out + wordBytes, loadWord(from + wordBytes));
        if (length > 2 * wordBytes)
            copyWords(out + 2 * wordBytes, from + 2 * wordBytes, length - 2 * wordBytes);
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
    storeWord(after, following0);
    storeWord(after + wordBytes, following1);
}

// --- tables ---

// Releases the code sets of the block being decoded.
void releaseBlockTables() {
    releaseHuffmanTables(sfx.blockTables[0]);
    releaseHuffmanTables(sfx.blockTables[1]);
    sfx.blockTables[0] = nullptr;
    sfx.blockTables[1] = nullptr;
}

// The hidden link in front of a table's entries.
inline HuffmanLink* linkOf(const HuffmanEntry* table) {
    return reinterpret_cast<HuffmanLink*>(const_cast<HuffmanEntry*>(table)) - 1;
}

// One table of 2^width entries behind its hidden link, or none when memory
// ran out: then the code set being built and the block's other set are
// released.
HuffmanEntry* allocateTable(unsigned width, HuffmanEntry** set) {
    void* block = LocalAlloc(LPTR, sizeof(HuffmanLink) + (sizeof(HuffmanEntry) << width));
    if (!block) {
        releaseHuffmanTables(*set);
        *set = nullptr;
        releaseBlockTables();
        return nullptr;
    }
    return reinterpret_cast<HuffmanEntry*>(static_cast<HuffmanLink*>(block) + 1);
}

const HuffmanEntry* orNoCode(const HuffmanEntry* table) {
    return table ? table : noCode;
}

// Lists the tables of a code set's chain by their place, the first-level
// table at 0; a link's value is such a place. The sets that symbols are
// decoded from are complete or have no sub-table, and in a complete set every
// sub-table holds a real code, so maxTables places are enough.
constexpr unsigned maxTables = 288 + 1;

void listTables(const HuffmanEntry* table, const HuffmanEntry** places) {
    for (unsigned k = 0; table && k < maxTables; k++) {
        places[k] = table;
        table = linkOf(table)->next;
    }
}

// Follows the links from an entry word whose op is above opLiteral through
// the sub-tables, indexing each with the bits that lie past its link's bits,
// to the word of the code's entry, or of an invalid one. Nothing is consumed:
// the entry found accounts for the whole code. The bit state stays with the
// caller, in registers.
inline uint32_t followLinks(uint32_t entry, const HuffmanEntry* const* places, BitWord bits) {
    do {
        if (entryOp(entry) == opInvalid) break;
        entry = entryWord(places[entryValue(entry)] +
                          ((bits >> (entry & 0xFF)) & bitMask[entryOp(entry) - opLiteral]));
    } while (entryOp(entry) > opLiteral);
    return entry;
}

// The entry of the code in the low bits of bits, from the tables of a code
// set: the first-level entry, or the one its links lead to (opInvalid for an
// invalid code). All the bits the code needs must be there.
inline uint32_t lookUpCode(const HuffmanEntry* const* places, BitWord mask, BitWord bits) {
    uint32_t entry = entryWord(places[0] + (bits & mask));
    return entryOp(entry) > opLiteral ? followLinks(entry, places, bits) : entry;
}

// Decodes one symbol the careful way; an entry with op opInvalid for an
// invalid code.
const HuffmanEntry* decodeSymbol(const HuffmanEntry* const* places, unsigned width) {
    const HuffmanEntry* e = places[0] + takeBits(width);
    while (e->op > opLiteral) {
        if (e->op == opInvalid) return e;
        unsigned skip = e->bits;
        e = places[e->value] + (takeBits(skip + e->op - opLiteral) >> skip);
    }
    dropBits(e->bits);
    return e;
}

// One table build in progress: the codes still to place per length, and the
// open table of each level with the bits that lead to it (shift), their value
// (prefix) and its width.
struct TableBuild {
    HuffmanEntry** set;
    HuffmanEntry* chainEnd;
    unsigned rootWidth;
    unsigned longest;
    unsigned depth;
    unsigned tables; // tables allocated so far: the place of the next one
    unsigned code;   // the next code, first bit to arrive in bit 0
    uint16_t lengthCount[maxCodeBits + 1];
    HuffmanEntry* levelTable[maxLevels];
    unsigned levelShift[maxLevels];
    unsigned levelPrefix[maxLevels];
    unsigned levelWidth[maxLevels];
};

// Places the next code of the canonical order, len bits long, as an entry
// with op and value; false when a sub-table could not be allocated (the
// code set is released then).
bool placeCode(TableBuild& b, unsigned op, unsigned value, unsigned len) {
    // Close the sub-tables this code does not lie under, then open new ones
    // down to the level that holds it. A sub-table takes the smallest width j
    // at which the codes that follow, as far as they fit in j more bits, fill
    // it; at most the first-level width.
    unsigned code = b.code;
    while (b.depth && (code & bitMask[b.levelShift[b.depth]]) != b.levelPrefix[b.depth])
        b.depth--;
    while (len > b.levelShift[b.depth] + b.levelWidth[b.depth]) {
        unsigned shift = b.levelShift[b.depth] + b.rootWidth;
        unsigned subWidth = len - shift;
        if (subWidth >= b.rootWidth) {
            subWidth = b.rootWidth;
        } else {
            int room = 1 << subWidth;
            while (subWidth < b.rootWidth && shift + subWidth < b.longest) {
                room -= b.lengthCount[shift + subWidth];
                if (room <= 0) break;
                subWidth++;
                room <<= 1;
            }
        }
        HuffmanEntry* sub = allocateTable(subWidth, b.set);
        if (!sub) return false;
        linkOf(b.chainEnd)->next = sub;
        b.chainEnd = sub;
        HuffmanEntry& link =
            b.levelTable[b.depth][(code >> b.levelShift[b.depth]) & bitMask[b.rootWidth]];
        link.op = uint8_t(opLiteral + subWidth);
        link.bits = uint8_t(shift);
        link.value = uint16_t(b.tables++);
        b.depth++;
        b.levelTable[b.depth] = sub;
        b.levelShift[b.depth] = shift;
        b.levelPrefix[b.depth] = code & bitMask[shift];
        b.levelWidth[b.depth] = subWidth;
    }

    // A code of k bits at its level fills every slot whose low k bits are its
    // remaining bits.
    HuffmanEntry entry;
    entry.op = uint8_t(op);
    entry.bits = uint8_t(len);
    entry.value = uint16_t(value);
    HuffmanEntry* level = b.levelTable[b.depth];
    unsigned step = 1u << (len - b.levelShift[b.depth]);
    unsigned size = 1u << b.levelWidth[b.depth];
    for (unsigned i = (code >> b.levelShift[b.depth]) & (step - 1); i < size; i += step)
        level[i] = entry;
    b.lengthCount[len]--;

    // The next code of the canonical order, counted in reversed bits.
    unsigned increment = 1u << (len - 1);
    while (code & increment)
        increment >>= 1;
    b.code = increment ? (code & (increment - 1)) + increment : 0;
    return true;
}

// --- the fast gear's views ---

// The fast gear looks codes up in views of the block's tables: wider tables
// of a single level, filled from the tables when the block's symbols start,
// whose entries tell in one word what the fast gear needs. A code that a
// view's width does not settle (a longer code, the end of the block, an
// invalid code) is marked slow there and looked up in the tables themselves.
// The views live on the stack for the length of one block.
//
// A view entry:
//   bits 0..7    the bits to consume: the code's length plus its extra bits
//   bits 8..11   the code's length, where its extra bits start
//   bit  15      slow: look the code up in the tables
//   bits 16..30  the literal, or the base of a length or distance
//   bit  31      a literal
constexpr unsigned literalViewBits = 11;
constexpr unsigned distanceViewBits = 8;
constexpr uint32_t viewSlow = 0x8000;
constexpr uint32_t viewLiteral = 0x80000000;

struct Views {
    uint32_t literal[fastGearBuilt ? 1u << literalViewBits : 1];
    uint32_t distance[fastGearBuilt ? 1u << distanceViewBits : 1];
};

// The view entry of a code whose table entry is e.
uint32_t viewEntry(uint32_t e, unsigned viewBits) {
    unsigned op = entryOp(e);
    unsigned length = e & 0xFF;
    if (length > viewBits || op == opInvalid || op == opEndOfBlock) return viewSlow;
    if (op == opLiteral) return viewLiteral | entryValue(e) << 16 | length;
    return entryValue(e) << 16 | length << 8 | (length + op);
}

inline bool isLink(uint32_t e) {
    return entryOp(e) > opLiteral && entryOp(e) != opInvalid;
}

// Fills the 2^viewBits entries of a view from the tables of one code set.
// A first-level entry that is not a link stands for every view entry whose
// low bits select it; the entries under a link are looked up one by one,
// the bits past viewBits taken as zeros: the entry of a code that is no
// longer than viewBits is the same whatever they are.
void buildView(uint32_t* view, unsigned viewBits, const HuffmanEntry* const* places,
               unsigned width) {
    const unsigned size = 1u << viewBits;
    if (width > viewBits) {
        for (unsigned i = 0; i < size; i++)
            view[i] = viewSlow;
        return;
    }
    const unsigned first = 1u << width;
    bool links = false;
    for (unsigned i = 0; i < first; i++) {
        uint32_t e = entryWord(places[0] + i);
        links |= isLink(e);
        view[i] = viewEntry(e, viewBits);
    }
    for (unsigned filled = first; filled < size; filled *= 2)
        copyBytes(view + filled, view, filled * sizeof *view);
    if (!links) return;
    for (unsigned i = 0; i < first; i++) {
        uint32_t e = entryWord(places[0] + i);
        if (isLink(e))
            for (unsigned k = i; k < size; k += first)
                view[k] = viewEntry(followLinks(e, places, k), viewBits);
    }
}

// The extra bits of a length or distance whose view entry is word, from the
// bit buffer as it was before the entry was consumed.
inline unsigned viewExtra(BitWord before, uint32_t word) {
    return unsigned((before & ~(~BitWord(0) << (word & 0xFF))) >> ((word >> 8) & 0xF));
}

// --- blocks ---

// The code sets of a block as the fast gear uses them.
struct BlockCodes {
    const HuffmanEntry* literalPlaces[maxTables];
    const HuffmanEntry* distancePlaces[maxTables];
    BitWord literalMask;
    BitWord distanceMask;
    Views views;
};

// The fast gear: symbols while the input buffer holds fastInputMargin bytes
// or more at the start of a turn (fastEntryMargin when it starts) and the
// window has room for a turn. -1 when it hands over to the careful gear,
// else the block's result as decodeSymbols gives it.
[[gnu::always_inline]] inline int fastSymbols(const BlockCodes& codes) {
    // The bit state lives in locals until the fast gear hands over.
    uint8_t* const window = sfx.inflateWindow;
    BitWord bits = sfx.bitBuffer;
    unsigned count = sfx.bitCount;
    const uint8_t* in = sfx.inputNext;
    const uint8_t* const inLast = in + (sfx.inputAvail - fastInputMargin);
    uint8_t* out = window + sfx.windowPos;
    uint8_t* const outLast = window + fastWindowLimit;
    // Both views through the one pointer to the block's codes: a register
    // fewer in a loop that is short of them.
    const Views& views = codes.views;
    constexpr BitWord literalViewMask = (1u << literalViewBits) - 1;
    constexpr BitWord distanceViewMask = (1u << distanceViewBits) - 1;
    int result = -1;
    // Inside the loop only count's low byte is kept exact: an entry is
    // consumed by shifting with its low byte and subtracting its whole
    // word, whose higher bytes only disturb count's higher bytes.
    constexpr unsigned shiftMask = wordBits - 1;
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
    // and entry is the literal view's entry for its low bits.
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
            if (entry & viewLiteral) {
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
            entry = lookUpCode(codes.literalPlaces, codes.literalMask, bits);
            if (entryOp(entry) == opInvalid) {
                result = 1;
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
                result = 0;
                break;
            }
            length = takeBaseAndExtra(entry);
        }
        entry = views.distance[bits & distanceViewMask];
        unsigned distance;
        if (!(entry & viewSlow)) [[likely]] {
            const BitWord before = bits;
            CONSUME_ENTRY(entry);
            distance = (entry >> 16) + viewExtra(before, entry);
        } else {
            entry = lookUpCode(codes.distancePlaces, codes.distanceMask, bits);
            if (entryOp(entry) == opInvalid) {
                result = 1;
                break;
            }
            CONSUME_ENTRY(entry);
            distance = takeBaseAndExtra(entry);
        }
        // The next entry is looked up before the refill, which then
        // runs alongside: a refill fills the whole word with stream
        // bits, and a match takes 48 of them at most, which leaves
        // 16 for the lookup.
        entry = views.literal[bits & literalViewMask];
        REFILL_BITS();
        if (out + length <= window + fastMatchEnd) [[likely]] {
            copyMatchFast(window, out, distance, length);
            out += length;
        } else {
            // Near the window's end: the copy wraps there and flushes
            // the full window on the way.
            sfx.windowPos = uint16_t(out - window);
            copyMatchCareful(distance, length);
            out = window + sfx.windowPos;
        }
    } while (in <= inLast && out <= outLast);
#undef CONSUME_BITS
#undef CONSUME_ENTRY
#undef REFILL_BITS
    storeBitState(bits, count, in);
    sfx.windowPos = uint16_t(out - window);
    if (sfx.windowPos == inflateWindowSize) { // a match filled the window exactly
        emitWindow(inflateWindowSize);
        sfx.windowPos = 0;
    }
    return result;
}

#if TOLVEX_FAST_GEAR_BMI2
// The same gear compiled for processors with BMI2, whose shifts by a count
// in a register take one instruction that leaves the flags alone: the bit
// buffer is shifted by every code. Chosen once, at run time.
[[gnu::target("bmi2")]] int fastSymbolsBmi2(const BlockCodes& codes) {
    return fastSymbols(codes);
}
#endif

int fastSymbolsPlain(const BlockCodes& codes) {
    return fastSymbols(codes);
}

int runFastGear(const BlockCodes& codes) {
#if TOLVEX_FAST_GEAR_BMI2
    static const bool bmi2 = __builtin_cpu_supports("bmi2");
    if (bmi2) return fastSymbolsBmi2(codes);
#endif
    return fastSymbolsPlain(codes);
}

// Literals and matches up to the end of the block: 0 at the end of the block,
// 1 for an invalid code or a source that keeps answering with its end.
int decodeSymbols(const HuffmanEntry* literalTable, const HuffmanEntry* distanceTable,
                  unsigned literalWidth, unsigned distanceWidth) {
    BlockCodes codes;
    codes.literalPlaces[0] = noCode;
    codes.distancePlaces[0] = noCode;
    listTables(literalTable, codes.literalPlaces);
    listTables(distanceTable, codes.distancePlaces);
    if (fastGearBuilt) {
        codes.literalMask = bitMask[literalWidth];
        codes.distanceMask = bitMask[distanceWidth];
        buildView(codes.views.literal, literalViewBits, codes.literalPlaces, literalWidth);
        buildView(codes.views.distance, distanceViewBits, codes.distancePlaces, distanceWidth);
    }
    for (;;) {
        if (fastGearBuilt && sfx.inputAvail >= fastEntryMargin &&
            sfx.windowPos <= fastWindowLimit) {
            int result = runFastGear(codes);
            if (result >= 0) return result;
        }

        // One symbol the careful way: near the end of the input buffer or of
        // the window.
        const HuffmanEntry* e = decodeSymbol(codes.literalPlaces, literalWidth);
        if (e->op == opLiteral) {
            putByte(e->value);
        } else if (e->op == opEndOfBlock) {
            return 0;
        } else {
            if (e->op == opInvalid) return 1;
            unsigned length = e->value + getBits(e->op);
            e = decodeSymbol(codes.distancePlaces, distanceWidth);
            if (e->op == opInvalid) return 1;
            copyMatchCareful(e->value + getBits(e->op), length);
        }
        if (sfx.inputPastEnd > pastEndLimit) return 1;
    }
}

// A stored block: LEN bytes as they stand, after a byte boundary, LEN and
// its one's complement NLEN.
int copyStoredBlock() {
    dropBits(sfx.bitCount & 7);
    unsigned length = getBits(16);
    if (takeBits(16) != (~length & 0xFFFF)) return 1;
    dropBits(16);
    // Whole bytes still in the bit buffer come first.
    while (length && sfx.bitCount) {
        putByte(unsigned(sfx.bitBuffer) & 0xFF);
        dropBits(8);
        length--;
    }
    if (!sfx.bitCount) sfx.bitBuffer = 0; // the bytes below are taken around it
    while (length) {
        if (sfx.inputAvail == 0) {
            putByte(fetchByte());
            length--;
            if (sfx.inputPastEnd > pastEndLimit) return 1;
            continue;
        }
        unsigned piece = inflateWindowSize - sfx.windowPos;
        if (piece > length) piece = length;
        if (piece > unsigned(sfx.inputAvail)) piece = unsigned(sfx.inputAvail);
        copyBytes(sfx.inflateWindow + sfx.windowPos, sfx.inputNext, piece);
        sfx.inputNext += piece;
        sfx.inputAvail -= int32_t(piece);
        sfx.fetchedByte = sfx.inputNext[-1];
        length -= piece;
        sfx.windowPos = uint16_t(sfx.windowPos + piece);
        if (sfx.windowPos == inflateWindowSize) {
            emitWindow(inflateWindowSize);
            sfx.windowPos = 0;
        }
    }
    return 0;
}

// Builds the two codes of a block from their lengths (literal/length lengths,
// then distance lengths), decodes its symbols and releases the codes. A
// distance build result up to acceptedDistanceResult is accepted.
int decodeWithCodes(const uint8_t* lengths, unsigned literalCount, unsigned distanceCount,
                    unsigned literalWidth, unsigned distanceWidth, int acceptedDistanceResult) {
    int result = buildHuffmanTables(lengths, literalCount, 257, lengthBases, lengthExtraBits,
                                    &sfx.blockTables[0], &literalWidth);
    if (!result) {
        result = buildHuffmanTables(lengths + literalCount, distanceCount, 0, distanceBases,
                                    distanceExtraBits, &sfx.blockTables[1], &distanceWidth);
        if (result <= acceptedDistanceResult)
            result =
                decodeSymbols(sfx.blockTables[0], sfx.blockTables[1], literalWidth, distanceWidth);
    }
    releaseBlockTables();
    return result;
}

// A block with the fixed code, whose tables are built anew for every block.
// The fixed distance code is incomplete (30 of 32 codes): its build result 1
// is accepted, and codes 30 and 31 decode as invalid.
int decodeFixedBlock() {
    uint8_t lengths[288 + 30];
    for (unsigned s = 0; s < 288 + 30; s++)
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : s < 288 ? 8 : 5;
    return decodeWithCodes(lengths, 288, 30, fixedLiteralWidth, fixedDistanceWidth, 1);
}

// A block with dynamic codes: the header with the code-length code, the
// lengths of both codes, then the symbols. An incomplete code is refused,
// except where the builder reports it complete (a single one-bit code, or a
// set without any code).
int decodeDynamicBlock() {
    unsigned literalCount = getBits(5) + 257;
    unsigned distanceCount = getBits(5) + 1;
    unsigned codeLengthCount = getBits(4) + 4;
    if (literalCount > 286 || distanceCount > 30) return 1;

    uint8_t lengths[286 + 30];
    for (unsigned i = 0; i < 19; i++)
        lengths[codeLengthOrder[i]] = uint8_t(i < codeLengthCount ? getBits(3) : 0);
    unsigned width = codeLengthWidth;
    int result = buildHuffmanTables(lengths, 19, 19, nullptr, nullptr, &sfx.blockTables[0], &width);
    if (result) {
        releaseBlockTables();
        return result;
    }

    // The lengths of both codes as one sequence: a repeat may run from the
    // literal/length lengths into the distance lengths, but not past the end.
    // Lengths of at most 7 bits at a width of 7: a single table.
    const HuffmanEntry* codeLengthTable = orNoCode(sfx.blockTables[0]);
    unsigned total = literalCount + distanceCount;
    unsigned n = 0;
    unsigned previous = 0;
    while (n < total) {
        refillWord();
        const HuffmanEntry* e = decodeSymbol(&codeLengthTable, width);
        if (e->op == opInvalid) {
            releaseBlockTables();
            return 1;
        }
        unsigned symbol = e->value;
        if (symbol < 16) {
            lengths[n++] = uint8_t(previous = symbol);
            continue;
        }
        unsigned repeat;
        unsigned length = 0;
        if (symbol == 16) {
            repeat = 3 + getBits(2);
            length = previous;
        } else if (symbol == 17) {
            repeat = 3 + getBits(3);
            previous = 0;
        } else {
            repeat = 11 + getBits(7);
            previous = 0;
        }
        if (repeat > total - n) {
            releaseBlockTables();
            return 1;
        }
        while (repeat--)
            lengths[n++] = uint8_t(length);
    }
    releaseBlockTables();

    return decodeWithCodes(lengths, literalCount, distanceCount, dynamicLiteralWidth,
                           dynamicDistanceWidth, 0);
}

// One block: the last-block flag, the type, then the block's body.
int decodeBlock(unsigned* last) {
    *last = getBits(1);
    int result;
    switch (getBits(2)) {
    case 0:
        result = copyStoredBlock();
        break;
    case 1:
        result = decodeFixedBlock();
        break;
    case 2:
        result = decodeDynamicBlock();
        break;
    default:
        return 2;
    }
    if (!result && sfx.inputPastEnd > pastEndLimit) result = 1;
    return result;
}

} // namespace

int buildHuffmanTables(const uint8_t* lengths, unsigned count, unsigned simpleCount,
                       const uint16_t* bases, const uint8_t* extraBits, HuffmanEntry** table,
                       unsigned* width) {
    TableBuild b;
    for (unsigned len = 0; len <= maxCodeBits; len++)
        b.lengthCount[len] = 0;
    for (unsigned s = 0; s < count; s++)
        b.lengthCount[lengths[s]]++;
    *table = nullptr;
    if (b.lengthCount[0] == count) {
        *width = 0;
        return 0;
    }
    unsigned shortest = 1;
    while (!b.lengthCount[shortest])
        shortest++;
    unsigned longest = maxCodeBits;
    while (!b.lengthCount[longest])
        longest--;
    unsigned rootWidth = *width;
    if (rootWidth < shortest) rootWidth = shortest;
    if (rootWidth > longest) rootWidth = longest;
    *width = rootWidth;

    // Code space left after each length; negative means over-subscribed. What
    // is left after the longest length is filled with invalid dummy codes of
    // that length, after all real codes.
    int left = 1;
    for (unsigned len = 1; len <= longest; len++) {
        left = 2 * left - b.lengthCount[len];
        if (left < 0) return 2;
    }
    unsigned dummies = unsigned(left);
    b.lengthCount[longest] = uint16_t(b.lengthCount[longest] + dummies);

    b.set = table;
    b.rootWidth = rootWidth;
    b.longest = longest;
    b.depth = 0;
    b.tables = 1;
    b.code = 0;
    b.chainEnd = allocateTable(rootWidth, table);
    if (!b.chainEnd) return inflateOutOfMemory;
    *table = b.chainEnd;
    b.levelTable[0] = b.chainEnd;
    b.levelShift[0] = 0;
    b.levelPrefix[0] = 0;
    b.levelWidth[0] = rootWidth;

    // The codes in canonical order: by length, then by symbol (sorted by
    // counting, in one pass over the lengths); the dummies last.
    uint16_t next[maxCodeBits + 1];
    unsigned codes = 0;
    for (unsigned len = 1; len <= longest; len++) {
        next[len] = uint16_t(codes);
        codes += b.lengthCount[len];
    }
    codes -= dummies;
    uint16_t order[288];
    for (unsigned s = 0; s < count; s++)
        if (lengths[s]) order[next[lengths[s]]++] = uint16_t(s);
    for (unsigned k = 0; k < codes; k++) {
        unsigned s = order[k];
        bool placed =
            s < simpleCount
                ? placeCode(b, s < 256 ? opLiteral : opEndOfBlock, s, lengths[s])
                : placeCode(b, extraBits[s - simpleCount], bases[s - simpleCount], lengths[s]);
        if (!placed) return inflateOutOfMemory;
    }
    while (dummies--)
        if (!placeCode(b, opInvalid, 0, longest)) return inflateOutOfMemory;
    return left && longest > 1 ? 1 : 0;
}

void releaseHuffmanTables(HuffmanEntry* table) {
    while (table) {
        HuffmanLink* link = linkOf(table);
        HuffmanEntry* next = link->next;
        LocalFree(link);
        table = next;
    }
}

int decodeDeflate(const InflateStreams* streams) {
    sfx.inflateStreams = streams;
    releaseBlockTables(); // left behind by a stream that an unwind abandoned
    sfx.windowPos = 0;
    sfx.bitBuffer = 0;
    sfx.bitCount = 0;
    sfx.inputPastEnd = 0;
    sfx.inputSegmentStart = sfx.inputNext;
    unsigned last;
    int result;
    do {
        result = decodeBlock(&last);
    } while (!result && !last);
    // A well-formed stream never uses a bit of a byte fetched past the
    // source's end: a stream that did was cut short, even if the repeated
    // byte happened to end it.
    if (!result && sfx.bitCount < 8u * sfx.inputPastEnd) result = 1;
    giveBackInput();
    if (result) return result;
    emitWindow(sfx.windowPos);
    return 0;
}
