// libFuzzer target for the builder's readers of what --icon and the stub's
// resources bring in (tests/fuzz/run.sh), with ASan and UBSan. The first
// byte picks the reader, the rest is its input:
//   even  an .ico file: refused, or images of 1..256 pixels a side, each
//         with its data;
//   odd   a VERSIONINFO resource: refused, or read as strings and numbers
//         that, written again, read back the same.
#include "builder/output/icon_file.h"
#include "builder/output/version_info.h"
#include "tests/fuzz/fuzz_fail.h"

namespace {

constexpr size_t maxInput = 64 * 1024;

constexpr char target[] = "resources_fuzz";

bool sameVersion(const VersionInfo& a, const VersionInfo& b) {
    return a.strings == b.strings && a.fileVersion == b.fileVersion &&
           a.productVersion == b.productVersion && a.language == b.language &&
           a.codePage == b.codePage;
}

void iconFile(const Bytes& input) {
    std::vector<IconImage> images;
    try {
        images = readIconFile(input, "fuzz.ico");
    } catch (const BuildError&) {
        return;
    }
    if (images.empty()) fail(target, "an icon file of no images was taken");
    for (const IconImage& image : images) {
        if (image.width < 1 || image.width > 256 || image.height < 1 || image.height > 256)
            fail(target, "an image's size is out of range");
        if (image.data.empty() || image.data.size() > input.size())
            fail(target, "an image's data is not within the file");
    }
}

void versionResource(const Bytes& input) {
    VersionInfo read;
    try {
        read = readVersionResource(input);
    } catch (const BuildError&) {
        return;
    }
    Bytes written;
    try {
        written = makeVersionResource(read);
    } catch (const BuildError&) {
        return; // strings the reader took that no resource of 64 KiB holds
    }
    if (!sameVersion(readVersionResource(written), read))
        fail(target, "a version resource written again reads back otherwise");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > maxInput) return 0;
    // A copy of exactly the reader's input, so a read past it is caught.
    Bytes input(data + 1, data + size);
    if (data[0] & 1)
        versionResource(input);
    else
        iconFile(input);
    return 0;
}
