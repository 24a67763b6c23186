// Little-endian fields through one cursor, for the host side: the builder,
// the catalogue generator and the tests (the stub reads its few fields its
// own way).
//
// A ByteReader stands at an offset of a byte image and takes fields in the
// order a record lays them out, each take moving past its field, so that a
// parse reads like the record's layout. A take that would run past the end
// gives 0 and marks the reader overrun, and so does every take after it: a
// parse checks once, after the record.
//
// A ByteWriter puts fields at its offset of a byte vector and moves past them:
// over the bytes that are there, or appended where it stands at the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct ByteReader {
    std::span<const uint8_t> bytes; // the whole image
    uint64_t at = 0;                // the next field's offset
    bool overrun = false;           // some take ran past the end
};

struct ByteWriter {
    std::vector<uint8_t>& bytes;
    uint64_t at; // the next field's offset; at bytes.size() fields are appended
};

// True when n more bytes stand after the reader's offset.
inline bool readerHas(const ByteReader& r, uint64_t n) {
    return !r.overrun && r.at <= r.bytes.size() && n <= r.bytes.size() - r.at;
}

// The n-byte little-endian field at the reader, n at most 8.
inline uint64_t takeField(ByteReader& r, unsigned n) {
    if (!readerHas(r, n)) {
        r.overrun = true;
        return 0;
    }
    uint64_t value = 0;
    for (unsigned i = 0; i < n; i++)
        value |= uint64_t(r.bytes[r.at + i]) << (8 * i);
    r.at += n;
    return value;
}

inline uint8_t takeU8(ByteReader& r) {
    return uint8_t(takeField(r, 1));
}

inline uint16_t takeU16(ByteReader& r) {
    return uint16_t(takeField(r, 2));
}

inline uint32_t takeU32(ByteReader& r) {
    return uint32_t(takeField(r, 4));
}

// The next n bytes as they are (empty on overrun).
inline std::span<const uint8_t> takeBytes(ByteReader& r, uint64_t n) {
    if (!readerHas(r, n)) {
        r.overrun = true;
        return {};
    }
    std::span<const uint8_t> out = r.bytes.subspan(r.at, n);
    r.at += n;
    return out;
}

inline std::string takeText(ByteReader& r, uint64_t n) {
    std::span<const uint8_t> b = takeBytes(r, n);
    return std::string(b.begin(), b.end());
}

inline void skipBytes(ByteReader& r, uint64_t n) {
    takeBytes(r, n);
}

// One field where it stands: for the odd field outside a record's parse.
// Outside the bytes they give 0; use a reader to tell.
inline uint16_t fieldU16(std::span<const uint8_t> bytes, uint64_t at) {
    ByteReader r{bytes, at};
    return takeU16(r);
}

inline uint32_t fieldU32(std::span<const uint8_t> bytes, uint64_t at) {
    ByteReader r{bytes, at};
    return takeU32(r);
}

inline ByteWriter appendingTo(std::vector<uint8_t>& bytes) {
    return {bytes, bytes.size()};
}

// The bytes at the writer: over those there, or appended at the end. Throws
// std::out_of_range for bytes that would start past the end or straddle it.
inline void putBytes(ByteWriter& w, std::span<const uint8_t> b) {
    if (w.at == w.bytes.size()) {
        // Grown first and then filled: gcc 12 misreads an insert into an
        // empty vector as an overflow.
        w.bytes.resize(w.at + b.size());
        std::copy(b.begin(), b.end(), w.bytes.begin() + std::ptrdiff_t(w.at));
    } else {
        if (w.at > w.bytes.size() || b.size() > w.bytes.size() - w.at)
            throw std::out_of_range("a field past the end of the bytes");
        std::copy(b.begin(), b.end(), w.bytes.begin() + std::ptrdiff_t(w.at));
    }
    w.at += b.size();
}

inline void putText(ByteWriter& w, std::string_view text) {
    putBytes(w, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// The low n bytes of value, little-endian, n at most 8.
inline void putField(ByteWriter& w, uint64_t value, unsigned n) {
    uint8_t field[8];
    for (unsigned i = 0; i < n; i++)
        field[i] = uint8_t(value >> (8 * i));
    putBytes(w, {field, n});
}

inline void putU8(ByteWriter& w, uint8_t v) {
    putField(w, v, 1);
}

inline void putU16(ByteWriter& w, uint16_t v) {
    putField(w, v, 2);
}

inline void putU32(ByteWriter& w, uint32_t v) {
    putField(w, v, 4);
}

// One field where it stands, over the bytes there.
inline void setU16(std::vector<uint8_t>& bytes, uint64_t at, uint16_t v) {
    ByteWriter w{bytes, at};
    putU16(w, v);
}

inline void setU32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t v) {
    ByteWriter w{bytes, at};
    putU32(w, v);
}
