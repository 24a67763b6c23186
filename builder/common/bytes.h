// Byte images and the little-endian fields inside them.
#pragma once

#include "builder/common/build_error.h"
#include "format/byte_cursor.h"

#include <cstdint>
#include <span>
#include <vector>

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// A parse through a ByteReader that ran off the end of its bytes.
inline void checkNotOverrun(const ByteReader& r) {
    if (r.overrun) throw BuildError("unexpected end of data");
}

// Single little-endian fields inside a byte image. The readers refuse to run
// off the end; the writers put fields over bytes that are there.
inline uint16_t readU16(ByteView b, uint64_t at) {
    ByteReader r{b, at};
    uint16_t v = takeU16(r);
    checkNotOverrun(r);
    return v;
}

inline uint32_t readU32(ByteView b, uint64_t at) {
    ByteReader r{b, at};
    uint32_t v = takeU32(r);
    checkNotOverrun(r);
    return v;
}

inline void writeU16(Bytes& b, uint64_t at, uint16_t v) {
    b.at(at + 1);
    setU16(b, at, v);
}

inline void writeU32(Bytes& b, uint64_t at, uint32_t v) {
    b.at(at + 3);
    setU32(b, at, v);
}

inline uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}
