// The program's catalogue for tests of code that shows messages, without the
// start-up path: the compiled-in stream inflated by zlib into a block that
// lives as long as the test program, so host::reset() never takes it away.
#pragma once

#include "catalogue/catalogue.h"
#include "base/sizes.h"
#include "format/own_parameter_block.h"
#include "platform/win32.h"

#include <zlib.h>

#include <cstdlib>
#include <vector>

inline void useCompiledCatalogue() {
    static std::vector<char> block = [] {
        std::vector<char> b(catalogueBlockSize);
        z_stream z{};
        z.next_in = const_cast<uint8_t*>(catalogueStream);
        z.avail_in = catalogueStreamLength;
        z.next_out = reinterpret_cast<Bytef*>(b.data());
        z.avail_out = catalogueSentinelAt;
        if (inflateInit2(&z, -15) != Z_OK || inflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
        inflateEnd(&z);
        return b;
    }();
    installCatalogue(block.data());
}
