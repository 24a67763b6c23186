// Everything the builder refuses ends in one BuildError whose text says why;
// the command line prints it and leaves no output file behind.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// Little-endian fields inside a byte image. The readers refuse to run off the end.
inline uint16_t readU16(ByteView b, uint64_t at) {
    if (at + 2 > b.size()) throw BuildError("unexpected end of data");
    return uint16_t(b[at] | b[at + 1] << 8);
}

inline uint32_t readU32(ByteView b, uint64_t at) {
    if (at + 4 > b.size()) throw BuildError("unexpected end of data");
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

inline void writeU16(Bytes& b, uint64_t at, uint16_t v) {
    b.at(at + 1);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

inline void writeU32(Bytes& b, uint64_t at, uint32_t v) {
    b.at(at + 3);
    for (int i = 0; i < 4; i++)
        b[at + i] = uint8_t(v >> (8 * i));
}

inline uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}
