// The DEFLATE decoder (RFC 1951), in two gears over one state.
//
// The careful gear follows the format step by step: it fetches a byte only
// when the bits it needs are not yet in the bit buffer, writes one byte at a
// time and empties the window whenever it is full. The fast gear
// (inflate_fast.cpp) runs while the input buffer holds at least
// fastInputMargin bytes and the window has room for a turn: it looks codes up
// in wider views of the block's tables, refills the bit buffer a word at a
// time straight from the input view, and copies matches a word at a time.
// Both leave the same bytes in the window; the fast gear only reads ahead, and
// the bytes it read ahead and did not use go back to the input buffer when
// the stream ends. Which builds have which gear, and with which bit word:
// decoder_config.h.
//
// A match may reach back only as far as the stream's own output: the window
// still holds the previous stream's bytes, and a match into them is refused
// as damaged data (reachesBeforeStream).
//
// Results: decodeDeflate and every block routine give the InflateResult
// values of inflate.h, the table builder its TableResult values;
// resultOfTables turns the one into the other.
#include "inflate.h"
#include "inflate_gears.h"

#include "../base/bytes.h"
#include "../base/sizes.h"
#include "../platform/win32.h"

namespace {

// --- bits, the careful way ---

// The next byte of the stream: from the input buffer while it holds any, else
// through the source's nextByte, which refills the buffer or reports the end.
// At the end, the last byte fetched stands in again.
unsigned fetchByte(InflateState* s) {
    if (s->inputAvail > 0) {
        s->inputAvail--;
        return s->fetchedByte = *s->inputNext++;
    }
    if (s->streams->nextByte(s, &s->fetchedByte))
        s->inputSegmentStart = s->inputNext - 1; // a fresh load: older bytes are gone
    else
        s->inputPastEnd++;
    return s->fetchedByte;
}

// Makes n <= 16 bits available, fetching only the bytes that are missing.
// Bits above bitCount may hold the start of the next input byte (left by a
// word refill); ORing in that same byte leaves them as they are.
void needBits(InflateState* s, unsigned n) {
    while (s->bitCount < n) {
        s->bitBuffer |= BitWord(fetchByte(s)) << s->bitCount;
        s->bitCount += 8;
    }
}

void dropBits(InflateState* s, unsigned n) {
    s->bitBuffer >>= n;
    s->bitCount -= n;
}

unsigned takeBits(InflateState* s, unsigned n) {
    needBits(s, n);
    return unsigned(s->bitBuffer) & bitMask[n];
}

unsigned getBits(InflateState* s, unsigned n) {
    unsigned value = takeBits(s, n);
    dropBits(s, n);
    return value;
}

// --- bits, the end of a stream ---

// Hands the whole bytes that are still unused in the bit buffer back to the
// input buffer, as far as they came from it: bytes fetched past the source's
// end never were in it, and bytes of an earlier load are gone.
void giveBackInput(InflateState* s) {
    unsigned whole = s->bitCount >> 3;
    unsigned back = whole - (s->inputPastEnd < whole ? s->inputPastEnd : whole);
    unsigned taken = unsigned(s->inputNext - s->inputSegmentStart);
    if (back > taken) back = taken;
    s->inputNext -= back;
    s->inputAvail += int32_t(back);
    s->bitCount = uint16_t(s->bitCount - 8 * back);
}

// Asks the source for its next piece behind the input view's rest. The whole
// bytes still unused in the bit buffer go back to the view first, so that
// they move with it: the bytes from the view's new start on can still be
// handed back when the stream ends, as they could before (the bits above the
// count are those bytes' own, which the next refill ORs in again). Only
// before the source has answered with its end: past it, the top of the bit
// buffer holds stand-in bytes, not the view's.
void takeMoreInput(InflateState* s) {
    giveBackInput(s);
    if (s->streams->moreInput(s))
        s->inputSegmentStart = s->inputNext;
    else
        s->sourceDrained = 1;
}

// --- output, the careful way ---

void putByte(InflateState* s, unsigned byte) {
    s->window[s->windowPos] = uint8_t(byte);
    if (++s->windowPos == inflateWindowSize) {
        emitWindow(s, inflateWindowSize);
        s->windowPos = 0;
    }
}

// Byte by byte, in increasing order, so a copy that overlaps itself repeats
// what it has just written; the source wraps at the window's end, and a full
// window is flushed on the way.
void copyMatchCareful(InflateState* s, unsigned distance, unsigned length) {
    unsigned from = (s->windowPos - distance) & windowMask;
    while (length--) {
        putByte(s, s->window[from]);
        from = (from + 1) & windowMask;
    }
}

// --- tables ---

// The state's block of tables, allocated when the first block with Huffman
// codes needs it; none when memory ran out.
InflateTables* tablesOf(InflateState* s) {
    if (!s->tables) {
        s->tables = static_cast<InflateTables*>(LocalAlloc(LMEM_FIXED, sizeof *s->tables));
        if (s->tables) s->tables->fixedBuilt = 0;
    }
    return s->tables;
}

// Decodes one symbol the careful way; an entry with op opInvalid for an
// invalid code.
const HuffmanEntry* decodeSymbol(InflateState* s, const HuffmanEntry* table, unsigned width) {
    const HuffmanEntry* e = table + takeBits(s, width);
    while (e->op > opLiteral) {
        if (e->op == opInvalid) return e;
        unsigned skip = e->bits;
        e = table + e->value + (takeBits(s, skip + e->op - opLiteral) >> skip);
    }
    dropBits(s, e->bits);
    return e;
}

// One table build in progress: the codes still to place per length, and the
// open table of each level with the bits that lead to it (shift), their value
// (prefix) and its width.
struct TableBuild {
    HuffmanEntry* table; // the first-level table, the sub-tables behind it
    unsigned rootWidth;
    unsigned longest;
    unsigned depth;
    unsigned used; // entries taken so far: where the next sub-table starts
    unsigned code; // the next code, first bit to arrive in bit 0
    uint16_t lengthCount[maxCodeBits + 1];
    HuffmanEntry* levelTable[maxLevels];
    unsigned levelShift[maxLevels];
    unsigned levelPrefix[maxLevels];
    unsigned levelWidth[maxLevels];
};

// The code that follows code (len bits) in the canonical order, counted in
// reversed bits: its highest 0 bit set and the 1 bits above it cleared; 0
// after the last.
unsigned nextCode(unsigned code, unsigned len) {
    unsigned zeros = ~code & bitMask[len];
    if (!zeros) return 0;
    unsigned increment = 1u << (31 - __builtin_clz(zeros));
    return (code & (increment - 1)) | increment;
}

// Places the next code of the canonical order, len bits long and longer than
// the first level's width, as an entry with op and value.
void placeCode(TableBuild& b, unsigned op, unsigned value, unsigned len) {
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
        HuffmanEntry* sub = b.table + b.used;
        HuffmanEntry& link =
            b.levelTable[b.depth][(code >> b.levelShift[b.depth]) & bitMask[b.rootWidth]];
        link.op = uint8_t(opLiteral + subWidth);
        link.bits = uint8_t(shift);
        link.value = uint16_t(b.used);
        b.used += 1u << subWidth;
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
    b.code = nextCode(code, len);
}

// buildHuffmanTables (inflate.h), and with view the fast gear's view of the
// code set, 2^viewBits entries (see Views).
TableResult buildCodeSet(const uint8_t* lengths, unsigned count, unsigned simpleCount,
                         const uint16_t* bases, const uint8_t* extraBits, bool incompleteAccepted,
                         HuffmanEntry* table, unsigned* width, unsigned* entries, uint32_t* view,
                         unsigned viewBits) {
    // Counted in two halves, even and odd symbols, so that a run of equal
    // lengths does not wait on one counter.
    TableBuild b;
    uint16_t oddCount[maxCodeBits + 1];
    for (unsigned len = 0; len <= maxCodeBits; len++)
        b.lengthCount[len] = oddCount[len] = 0;
    for (unsigned s = 0; s < count; s++)
        (s & 1 ? oddCount : b.lengthCount)[lengths[s]]++;
    for (unsigned len = 0; len <= maxCodeBits; len++)
        b.lengthCount[len] = uint16_t(b.lengthCount[len] + oddCount[len]);
    if (b.lengthCount[0] == count) {
        // Whatever the stream says, the symbol is invalid.
        table[0] = HuffmanEntry{0, opInvalid, 0};
        *width = 0;
        *entries = 1;
        if (view)
            for (unsigned i = 0; i >> viewBits == 0; i++)
                view[i] = viewSlow;
        return tablesComplete;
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
        if (left < 0) return tablesOverSubscribed;
    }
    TableResult result = left && longest > 1 ? tablesIncomplete : tablesComplete;
    if (result != tablesComplete && !incompleteAccepted) return result;
    unsigned dummies = unsigned(left);
    b.lengthCount[longest] = uint16_t(b.lengthCount[longest] + dummies);

    b.table = table;
    b.rootWidth = rootWidth;
    b.longest = longest;
    b.depth = 0;
    b.used = 1u << rootWidth;
    b.code = 0;
    b.levelTable[0] = table;
    b.levelShift[0] = 0;
    b.levelPrefix[0] = 0;
    b.levelWidth[0] = rootWidth;

    // The codes in canonical order: by length, then by symbol (sorted by
    // counting, in one pass over the lengths); the dummies last, as invalid
    // codes of the longest length.
    uint16_t next[maxCodeBits + 1];
    unsigned codes = 0;
    for (unsigned len = 1; len <= longest; len++) {
        next[len] = uint16_t(codes);
        codes += b.lengthCount[len];
    }
    codes -= dummies;
    // The unused symbols go after the codes, where nothing reads them: no
    // branch on each length.
    next[0] = uint16_t(codes);
    uint16_t order[FIXLCODES]; // the most symbols of any code set
    for (unsigned s = 0; s < count; s++)
        order[next[lengths[s]]++] = uint16_t(s);
    // A code no longer than the first level's width goes straight into the
    // first-level table, at its one slot in a table as wide as its length:
    // the table doubles (its first half copied into its second) as the
    // length grows, so that the code ends up in every slot whose low bits
    // are its bits. A slot that no code has taken yet is copied along, and
    // taken later, by a longer code or by placeCode's link to a sub-table.
    // The view, where there is one, is filled the same way up to its own
    // width, and its slots of longer codes are marked slow.
    unsigned filled = shortest; // the table and the view are this wide, or their whole width
    for (unsigned k = 0; k < codes + dummies; k++) {
        unsigned op = opInvalid, value = 0, len = longest;
        if (k < codes) {
            unsigned s = order[k];
            len = lengths[s];
            op = s < LITERALS ? opLiteral : opEndOfBlock;
            value = s;
            if (s >= simpleCount) {
                op = extraBits[s - simpleCount];
                value = bases[s - simpleCount];
            }
        }
        for (; filled < len; filled++) {
            unsigned size = 1u << filled;
            if (filled < rootWidth) copyBytes(table + size, table, size * sizeof *table);
            if (view && filled < viewBits) copyBytes(view + size, view, size * sizeof *view);
        }
        if (view)
            view[b.code & bitMask[viewBits]] =
                len <= viewBits ? viewEntry(op, value, len) : viewSlow;
        if (len > rootWidth) {
            placeCode(b, op, value, len);
        } else {
            uint32_t entry = len | op << 8 | value << 16; // stored in one go
            __builtin_memcpy(table + b.code, &entry, sizeof entry);
            b.code = nextCode(b.code, len);
        }
    }
    for (; view && filled < viewBits; filled++)
        copyBytes(view + (1u << filled), view, (1u << filled) * sizeof *view);
    *entries = b.used;
    return result;
}

// --- blocks ---

// Literals and matches up to the end of the block, from the code sets in the
// state's block of tables: inflateDone at the end of the block,
// inflateBadData for an invalid code or a source that keeps answering with
// its end.
InflateResult decodeSymbols(InflateState* s, unsigned literalWidth, unsigned distanceWidth) {
    InflateTables* t = s->tables;
    for (;;) {
        if (fastGearBuilt && s->windowPos <= fastWindowLimit) {
            // Near the end of the input view, a source that can keeps the
            // fast gear going with its next piece behind the view's rest.
            if (s->inputAvail < fastEntryMargin && s->streams->moreInput && !s->sourceDrained &&
                !s->inputPastEnd)
                takeMoreInput(s);
            if (s->inputAvail >= fastEntryMargin) {
                int result = runFastGear(s);
                if (result > handOverToCarefulGear) return InflateResult(result); // a sign test
            }
        }

        // One symbol the careful way: near the end of the input buffer or of
        // the window.
        const HuffmanEntry* e = decodeSymbol(s, t->literal, literalWidth);
        if (e->op == opLiteral) {
            putByte(s, e->value);
        } else if (e->op == opEndOfBlock) {
            return inflateDone;
        } else {
            if (e->op == opInvalid) return inflateBadData; // no such code (fixed: 286, 287)
            unsigned length = e->value + getBits(s, e->op);
            e = decodeSymbol(s, t->distance, distanceWidth);
            if (e->op == opInvalid) return inflateBadData; // no such code (fixed: 30, 31)
            unsigned distance = e->value + getBits(s, e->op);
            if (reachesBeforeStream(s, distance, s->windowPos)) return inflateBadData;
            copyMatchCareful(s, distance, length);
        }
        if (s->inputPastEnd > pastEndLimit) return inflateBadData; // the source ran out
    }
}

// A stored block: LEN bytes as they stand, after a byte boundary, LEN and
// its one's complement NLEN.
InflateResult copyStoredBlock(InflateState* s) {
    dropBits(s, s->bitCount & 7);
    unsigned length = getBits(s, 16);
    if (takeBits(s, 16) != (~length & 0xFFFF)) return inflateBadData; // NLEN is not ~LEN
    dropBits(s, 16);
    // Whole bytes still in the bit buffer come first.
    while (length && s->bitCount) {
        putByte(s, unsigned(s->bitBuffer) & 0xFF);
        dropBits(s, 8);
        length--;
    }
    if (!s->bitCount) s->bitBuffer = 0; // the bytes below are taken around it
    while (length) {
        if (s->inputAvail == 0) {
            putByte(s, fetchByte(s));
            length--;
            if (s->inputPastEnd > pastEndLimit) return inflateBadData; // the source ran out
            continue;
        }
        unsigned piece = inflateWindowSize - s->windowPos;
        if (piece > length) piece = length;
        if (piece > unsigned(s->inputAvail)) piece = unsigned(s->inputAvail);
        copyBytes(s->window + s->windowPos, s->inputNext, piece);
        s->inputNext += piece;
        s->inputAvail -= int32_t(piece);
        s->fetchedByte = s->inputNext[-1];
        length -= piece;
        s->windowPos = uint16_t(s->windowPos + piece);
        if (s->windowPos == inflateWindowSize) {
            emitWindow(s, inflateWindowSize);
            s->windowPos = 0;
        }
    }
    return inflateDone;
}

// What a code set's build result makes of the block, by TableResult: a set
// that cannot be used is damaged data when incomplete, a bad block when
// over-subscribed. A table rather than a switch: the stub's size counts.
const uint8_t resultOfTables[3] = {
    inflateDone,     // tablesComplete
    inflateBadData,  // tablesIncomplete
    inflateBadBlock, // tablesOverSubscribed
};

// Builds the two codes of a block from their lengths (literal/length lengths,
// then distance lengths) in the state's block of tables, which is there,
// with the fast gear's views of them, and decodes its symbols. The fixed
// code (fixed: its distance code is incomplete, 30 of 32 codes, and that
// build result is accepted; codes 30 and 31 decode as invalid) is built only
// when the block of tables does not hold it already.
InflateResult decodeWithCodes(InflateState* s, const uint8_t* lengths, unsigned literalCount,
                              unsigned distanceCount, unsigned literalWidth, unsigned distanceWidth,
                              bool fixed) {
    InflateTables* t = s->tables;
    if (!fixed || !t->fixedBuilt) {
        unsigned entries;
        TableResult built =
            buildCodeSet(lengths, literalCount, firstLengthSymbol, lengthBases, lengthExtraBits,
                         false, t->literal, &literalWidth, &entries,
                         fastGearBuilt ? t->views.literal : nullptr, literalViewBits);
        if (built == tablesComplete) {
            built = buildCodeSet(lengths + literalCount, distanceCount, 0, distanceBases,
                                 distanceExtraBits, fixed, t->distance, &distanceWidth, &entries,
                                 fastGearBuilt ? t->views.distance : nullptr, distanceViewBits);
            if (fixed && built == tablesIncomplete) built = tablesComplete;
        }
        InflateResult result = InflateResult(resultOfTables[built]);
        if (result != inflateDone) return result;
        t->literalMask = bitMask[literalWidth];
        t->distanceMask = bitMask[distanceWidth];
        t->fixedBuilt = fixed;
    }
    return decodeSymbols(s, literalWidth, distanceWidth);
}

// A block with the fixed code. Its tables and views are built by the first
// fixed block after the block of tables is allocated or a dynamic block has
// built over them, and kept (InflateTables::fixedBuilt): the widths that
// they were built with are the wanted ones (no fixed code is shorter).
InflateResult decodeFixedBlock(InflateState* s) {
    if (!tablesOf(s)) return inflateOutOfMemory;
    uint8_t lengths[FIXLCODES + MAXDCODES];
    for (unsigned symbol = 0; symbol < FIXLCODES + MAXDCODES; symbol++)
        lengths[symbol] = symbol < 144         ? 8
                          : symbol < LITERALS  ? 9
                          : symbol < 280       ? 7
                          : symbol < FIXLCODES ? 8
                                               : 5;
    return decodeWithCodes(s, lengths, FIXLCODES, MAXDCODES, fixedLiteralWidth, fixedDistanceWidth,
                           true);
}

// The repeat symbols of a dynamic header, 16 (the previous length), 17 and
// 18 (zeros): the extra bits of each and the count they add to.
const uint8_t repeatExtraBits[BL_CODES - firstRepeatSymbol] = {2, 3, maxRepeatExtraBits};
const uint8_t repeatBase[BL_CODES - firstRepeatSymbol] = {3, 3, 11};

// Reads the lengths of a dynamic block's two codes, total of them, with the
// code-length code's table (width bits wide) into lengths. Out of line: its
// locals then lie near its frame's base, where the stub's code reaches them
// in fewer bytes.
[[gnu::noinline]] InflateResult readCodeLengths(InflateState* s,
                                                const HuffmanEntry* codeLengthTable, unsigned width,
                                                uint8_t* lengths, unsigned total) {
    // The lengths of both codes as one sequence: a repeat may run from the
    // literal/length lengths into the distance lengths, but not past the end.
    // Lengths of at most 7 bits at a width of 7 or less: a single table,
    // without links. The bit state is kept in locals meanwhile: refilled a
    // word at a time from the input buffer when a length and its extra bits
    // (7 + 7 at most) may not all be there, as the fast gear refills (the
    // bytes left unused go back to the buffer at the stream's end); else
    // byte by byte, fetching only the bytes that hold bits still missing, as
    // needBits does.
    BitWord bits = s->bitBuffer;
    unsigned count = s->bitCount;
    unsigned n = 0;
    unsigned previous = 0;
    unsigned symbol = 0; // firstRepeatSymbol and up while a repeat's extra bits are taken
    InflateResult result = inflateDone;
    while (n < total) {
        if (fastGearBuilt && count < maxCodeLengthCodeBits + maxRepeatExtraBits &&
            s->inputAvail >= fastInputMargin) {
            const uint8_t* in = s->inputNext;
            REFILL_BITS();
            storeBitState(s, bits, count, in);
        }
        unsigned want =
            symbol < firstRepeatSymbol ? width : repeatExtraBits[symbol - firstRepeatSymbol];
        while (count < want) {
            bits |= BitWord(fetchByte(s)) << count;
            count += 8;
        }
        unsigned taken = unsigned(bits) & bitMask[want];
        unsigned repeat;
        if (symbol < firstRepeatSymbol) {
            // A code length, or a repeat whose extra bits follow.
            HuffmanEntry e = codeLengthTable[taken];
            if (e.op == opInvalid) {
                result = inflateBadData;
                break;
            }
            want = e.bits;
            symbol = e.value;
            repeat = symbol < firstRepeatSymbol;
            if (repeat) previous = symbol;
        } else {
            // A repeat's extra bits: of the previous length, or of zeros.
            repeat = repeatBase[symbol - firstRepeatSymbol] + taken;
            if (symbol > firstRepeatSymbol) previous = 0;
            symbol = 0;
        }
        bits >>= want;
        count -= want;
        if (repeat > total - n) {
            result = inflateBadData;
            break;
        }
        while (repeat--)
            lengths[n++] = uint8_t(previous);
    }
    s->bitBuffer = bits;
    s->bitCount = uint16_t(count);
    return result;
}

// A block with dynamic codes: the header with the code-length code, the
// lengths of both codes, then the symbols. An incomplete code is refused,
// except where the builder reports it complete (a single one-bit code, or a
// set without any code).
InflateResult decodeDynamicBlock(InflateState* s) {
    // HLIT (5 bits), HDIST (5) and HCLEN (4), taken in one go.
    unsigned counts = getBits(s, 14);
    unsigned literalCount = (counts & 0x1F) + firstLengthSymbol;
    unsigned distanceCount = ((counts >> 5) & 0x1F) + 1;
    unsigned codeLengthCount = (counts >> 10) + 4;
    // HLIT 30 or 31, HDIST 30 or 31: more codes than the format has.
    if (literalCount > MAXLCODES || distanceCount > MAXDCODES) return inflateBadData;

    uint8_t lengths[MAXCODES];
    for (unsigned i = 0; i < BL_CODES; i++)
        lengths[codeLengthOrder[i]] = uint8_t(i < codeLengthCount ? getBits(s, 3) : 0);
    if (!tablesOf(s)) return inflateOutOfMemory;
    s->tables->fixedBuilt = 0; // built over from here on
    // The code-length code goes where the literal/length code goes after it.
    unsigned width = codeLengthWidth;
    unsigned entries;
    TableResult built = buildCodeSet(lengths, BL_CODES, BL_CODES, nullptr, nullptr, false,
                                     s->tables->literal, &width, &entries, nullptr, 0);
    InflateResult result = InflateResult(resultOfTables[built]);

    if (result == inflateDone)
        result =
            readCodeLengths(s, s->tables->literal, width, lengths, literalCount + distanceCount);
    if (result != inflateDone) return result;

    return decodeWithCodes(s, lengths, literalCount, distanceCount, dynamicLiteralWidth,
                           dynamicDistanceWidth, false);
}

// One block: the last-block flag, the type, then the block's body.
InflateResult decodeBlock(InflateState* s, unsigned* last) {
    *last = getBits(s, 1);
    InflateResult result;
    switch (getBits(s, 2)) {
    case 0:
        result = copyStoredBlock(s);
        break;
    case 1:
        result = decodeFixedBlock(s);
        break;
    case 2:
        result = decodeDynamicBlock(s);
        break;
    default: // type 3, reserved
        return inflateBadBlock;
    }
    if (result == inflateDone && s->inputPastEnd > pastEndLimit) result = inflateBadData;
    return result;
}

} // namespace

void copyMatchNearWindowEnd(InflateState* s, unsigned distance, unsigned length) {
    copyMatchCareful(s, distance, length);
}

TableResult buildHuffmanTables(const uint8_t* lengths, unsigned count, unsigned simpleCount,
                               const uint16_t* bases, const uint8_t* extraBits,
                               bool incompleteAccepted, HuffmanEntry* table, unsigned* width,
                               unsigned* entries) {
    return buildCodeSet(lengths, count, simpleCount, bases, extraBits, incompleteAccepted, table,
                        width, entries, nullptr, 0);
}

void releaseInflateTables(InflateState* s) {
    if (s->tables) LocalFree(s->tables);
    s->tables = nullptr;
}

InflateResult decodeDeflate(InflateState* s) {
    s->windowPos = 0;
    s->windowFilled = 0;
    s->bitBuffer = 0;
    s->bitCount = 0;
    s->inputPastEnd = 0;
    s->sourceDrained = 0;
    s->inputSegmentStart = s->inputNext;
    unsigned last;
    InflateResult result;
    do {
        result = decodeBlock(s, &last);
    } while (result == inflateDone && !last);
    // A well-formed stream never uses a bit of a byte fetched past the
    // source's end: a stream that did was cut short, even if the repeated
    // byte happened to end it.
    if (result == inflateDone && s->bitCount < 8u * s->inputPastEnd) result = inflateBadData;
    giveBackInput(s);
    if (result != inflateDone) return result;
    emitWindow(s, s->windowPos);
    return inflateDone;
}
