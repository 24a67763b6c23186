// libFuzzer target for the DEFLATE decoder in memory mode, built with ASan and
// UBSan (tests/fuzz/run.sh). Any input must end without touching memory
// outside the window, the input and the target; and whatever zlib decodes in
// full, the decoder decodes to the same bytes. The same input fed in small
// pieces, each piece's rest moved ahead of the next as a run's entry input
// does it, must give the same result, output and input consumption.
#include "codec/inflate.h"
#include "codec/memory.h"
#include "platform/host/host_control.h"
#include "base/sizes.h"
#include "format/own_parameter_block.h"
#include "platform/win32.h"
#include "tests/unit/inflate_support.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Every bit of input gives at most 258 / 2 bytes of output (a length-258
// match in two one-bit codes); the decoder takes at most a few bytes past the
// end. With inputs of at most 1 KiB, 2 MiB of target cannot be overrun.
constexpr size_t maxInput = 1024;
constexpr size_t targetSize = 2u << 20;

std::vector<uint8_t> window(inflateWindowAlloc);
std::vector<uint8_t> target(targetSize);
std::vector<uint8_t> reference(targetSize);

// zlib's raw decoding of the whole input; -1 unless it reaches the stream's end.
long zlibDecode(const uint8_t* data, size_t size) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) abort();
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = uInt(size);
    z.next_out = reference.data();
    z.avail_out = uInt(reference.size());
    int status = inflate(&z, Z_FINISH);
    long produced = status == Z_STREAM_END ? long(z.total_out) : -1;
    inflateEnd(&z);
    return produced;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > maxInput) return 0;
    // A copy of exactly the input's size, so a read past it is caught.
    std::vector<uint8_t> input(data, data + size);
    std::fill(window.begin(), window.end(), 0);
    MemoryDecode decode{};
    decode.inflate.window = window.data();
    int result =
        decodeBlob(&decode, input.data(), uint32_t(size), target.data(), uint32_t(target.size()));
    size_t produced = size_t(decode.outputNext - target.data());
    if (result < 0 || result > 2) abort();
    if (produced > target.size()) abort();
    const InflateState& state = decode.inflate;
    if (state.inputAvail < 0 || state.inputNext < input.data() ||
        state.inputNext + state.inputAvail != input.data() + size)
        abort();
    if (host::liveBlocks() != 0) abort(); // every table released

    // In pieces of 1 to 96 bytes, the size from the input's first byte.
    std::fill(window.begin(), window.end(), 0);
    inflate_test::MovingPieces pieces{};
    if (pieces.decode(window.data(), input.data(), size, 1 + (size ? input[0] : 0) % 96) != result)
        abort();
    // The same input taken, but for one byte: a careful fetch that loads the
    // next piece leaves the earlier one behind, and a whole byte of it (at
    // most: the fetch came because fewer than 16 bits were there) may still
    // lie unused in the bit buffer, which the pieces cannot hand back.
    size_t piecesLeft = pieces.left();
    if (piecesLeft > size_t(state.inputAvail) || size_t(state.inputAvail) - piecesLeft > 1) abort();
    if (result == 0 &&
        pieces.output != std::vector<uint8_t>(target.begin(), target.begin() + long(produced)))
        abort();

    long expected = zlibDecode(input.data(), size);
    if (expected >= 0) {
        // zlib refuses distances before the stream's start, so the fresh
        // window plays no part: the outputs must agree byte for byte.
        if (result != 0 || produced != size_t(expected)) abort();
        if (std::memcmp(target.data(), reference.data(), produced) != 0) abort();
    }
    return 0;
}
