// How many table entries the decoder's code sets can take: builds the tables
// of every complete code of a code set's shape with the decoder's own
// buildHuffmanTables and prints the most it took, for the room constants of
// codec/inflate_gears.h (literalTableRoom, distanceTableRoom).
//
//   huffman_room
//
// The size of a code set's tables depends only on how many codes it has of
// each length, so one code per count vector is enough: every vector of counts
// whose codes fill the code space exactly (a complete code) with at most the
// set's symbols, plus the single one-bit code. The dynamic literal/length code
// has far too many vectors to count them all; its width of 9 leaves sub-tables
// of at most 6 bits, where the layout is zlib's, and zlib's enumeration of
// that case (852) holds. The shapes counted here check that as far as they go.
#include "codec/inflate.h"

#include <cstdio>
#include <vector>

namespace {

struct Shape {
    const char* name;
    unsigned symbols;
    unsigned longest; // the longest code length a stream can send
    unsigned width;
};

struct Search {
    Shape shape;
    unsigned counts[16] = {};
    std::vector<HuffmanEntry> tables = std::vector<HuffmanEntry>(1u << 16);
    unsigned most = 0;
    unsigned long codes = 0;

    void build() {
        std::vector<uint8_t> lengths(shape.symbols, 0);
        unsigned s = 0;
        for (unsigned len = 1; len <= shape.longest; len++)
            for (unsigned k = 0; k < counts[len]; k++)
                lengths[s++] = uint8_t(len);
        unsigned width = shape.width;
        unsigned entries = 0;
        std::vector<uint16_t> bases(shape.symbols, 0);
        std::vector<uint8_t> extra(shape.symbols, 0);
        TableResult result =
            buildHuffmanTables(lengths.data(), shape.symbols, 0, bases.data(), extra.data(), false,
                               tables.data(), &width, &entries);
        if (result != tablesComplete) std::printf("not complete: %s\n", shape.name);
        if (entries > most) most = entries;
        codes++;
    }

    // Chooses the count of codes of length len, with `open` codes of that
    // length still free and `spare` symbols not yet given a code.
    void choose(unsigned len, unsigned open, unsigned spare) {
        if (len > shape.longest || open > spare) return;
        for (unsigned c = 0; c <= open && c <= spare; c++) {
            counts[len] = c;
            if (c == open)
                build();
            else
                choose(len + 1, 2 * (open - c), spare - c);
        }
        counts[len] = 0;
    }
};

} // namespace

int main() {
    const Shape shapes[] = {
        {"dynamic distance code", 30, 15, 6},
        {"code-length code", 19, 7, 7},
        {"dynamic literal/length code, at most 24 symbols", 24, 15, 9},
    };
    for (const Shape& shape : shapes) {
        Search search{shape};
        search.choose(1, 2, shape.symbols);
        std::printf("%-50s %8lu complete codes, at most %u entries\n", shape.name, search.codes,
                    search.most);
    }
    // The fixed codes: one each.
    Search fixedLiteral{{"fixed literal/length code", 288, 9, 7}};
    fixedLiteral.counts[7] = 24;
    fixedLiteral.counts[8] = 152;
    fixedLiteral.counts[9] = 112;
    fixedLiteral.build();
    std::printf("%-50s %8lu code,           %u entries\n", "fixed literal/length code", 1ul,
                fixedLiteral.most);
    return 0;
}
