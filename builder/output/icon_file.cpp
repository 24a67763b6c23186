/*
 * Splits an icon file into its images and checks each one against its directory entry.
 * readIconFile hands the bytes to readImages, which walks the directory and passes each image's
 * data to checkPng or checkBitmap. Reasons for refusal travel as BadIcon, gain the image's number
 * on the way and leave as a BuildError with the file's name, so one bad image rejects the whole
 * file.
 */
#include "builder/output/icon_file.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t iconFileType = 1;
constexpr uint32_t iconDirectorySize = 6;
constexpr uint32_t iconEntrySize = 16;
constexpr uint32_t bitmapHeaderSize = 40; // BITMAPINFOHEADER; later versions are longer
constexpr uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Comes to 29 bytes; the chunk's CRC behind them is not counted or checked.
constexpr uint32_t pngIhdrEnd = 8 + 8 + 13; // the signature, the chunk's length and type, IHDR
constexpr uint32_t biRgb = 0, biBitfields = 3;

// Private to this file and turned into BuildError by readIconFile, so a new caller of the checks
// has to catch it too.
struct BadIcon {
    std::string why;
};

// A DIB image's checks: its header says the entry's size, and the file holds
// its palette, colour rows and mask.
void checkBitmap(const IconImage& image, ByteView data) {
    ByteReader r{data, 0};
    uint32_t headerSize = takeU32(r);
    int32_t width = int32_t(takeU32(r));
    int32_t height = int32_t(takeU32(r));
    uint16_t planes = takeU16(r);
    uint16_t bitCount = takeU16(r);
    uint32_t compression = takeU32(r);
    skipBytes(r, 12); // image size, resolution
    uint32_t used = takeU32(r);
    // One test covers all the reads above, as a read past the end marks the reader; the values
    // must not be used before it.
    if (r.overrun || headerSize < bitmapHeaderSize || headerSize > data.size())
        throw BadIcon{"its bitmap header is cut off"};
    // The header counts colour and mask rows together, so a 32 by 32 icon says 64. A negative
    // height, meaning rows stored top down, is refused here as well.
    if (width != int32_t(image.width) || height != 2 * int32_t(image.height))
        throw BadIcon{"its bitmap is " + std::to_string(width) + " by " +
                      std::to_string(height / 2) + " pixels, its entry says " +
                      std::to_string(image.width) + " by " + std::to_string(image.height)};
    if (planes != 1) throw BadIcon{"its bitmap has " + std::to_string(planes) + " planes, not 1"};
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32)
        throw BadIcon{"its bitmap has " + std::to_string(bitCount) + " bits per pixel"};
    if (compression != biRgb && !(compression == biBitfields && bitCount >= 16))
        throw BadIcon{"its bitmap is compressed (" + std::to_string(compression) + ")"};
    // Zero colours used means a full palette: 16 at 4 bits. Deeper images count none.
    uint64_t palette = bitCount <= 8 ? (used ? used : 1u << bitCount) : 0;
    if (palette > (1u << std::min<unsigned>(bitCount, 16)))
        throw BadIcon{"its bitmap's palette is longer than its colours"};
    // Three 4-byte masks follow a 40-byte header; longer headers contain them, so headerSize
    // already counts them.
    uint64_t masks = compression == biBitfields && headerSize == bitmapHeaderSize ? 12 : 0;
    // Rows are padded to four bytes. At 48 by 48 and 4 bits, a colour row takes 24 and a mask row
    // 8, so 40 + 64 + 32 * 48 = 1640 bytes are needed.
    uint64_t colourRow = (uint64_t(image.width) * bitCount + 31) / 32 * 4;
    uint64_t maskRow = (uint64_t(image.width) + 31) / 32 * 4;
    uint64_t needed =
        headerSize + masks + 4 * palette + (colourRow + maskRow) * uint64_t(image.height);
    if (needed > data.size())
        throw BadIcon{"its bitmap needs " + std::to_string(needed) + " bytes, the entry gives " +
                      std::to_string(data.size())};
}

// A PNG image's checks: the signature and the IHDR chunk with the entry's size.
void checkPng(const IconImage& image, ByteView data) {
    ByteReader r{data, 8};
    uint32_t length = takeU32(r); // big-endian in PNG
    std::string type = takeText(r, 4);
    // Offset 16 is the width, after the signature and the chunk's length and type.
    ByteReader be{data, 16};
    auto bigEndian = [&] {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v = v << 8 | takeU8(be);
        return v;
    };
    uint32_t width = bigEndian(), height = bigEndian();
    // The length 13 is big-endian in the file and reads as 0x0D000000 through the little-endian
    // takeU32.
    if (r.overrun || be.overrun || data.size() < pngIhdrEnd || type != "IHDR" ||
        length != 0x0D000000)
        throw BadIcon{"its PNG image has no header chunk"};
    if (width != image.width || height != image.height)
        throw BadIcon{"its PNG image is " + std::to_string(width) + " by " +
                      std::to_string(height) + " pixels, its entry says " +
                      std::to_string(image.width) + " by " + std::to_string(image.height)};
}

std::vector<IconImage> readImages(ByteView file) {
    ByteReader r{file, 0};
    uint16_t reserved = takeU16(r);
    uint16_t type = takeU16(r);
    uint16_t count = takeU16(r);
    if (r.overrun) throw BadIcon{"it is shorter than an icon file's header"};
    if (reserved != 0 || type != iconFileType)
        throw BadIcon{type == 2 && reserved == 0 ? "it is a cursor file"
                                                 : "it does not start as an icon file does"};
    if (count == 0) throw BadIcon{"it holds no images"};
    if (iconDirectorySize + uint64_t(count) * iconEntrySize > file.size())
        throw BadIcon{"its directory of " + std::to_string(count) + " images is cut off"};
    std::vector<IconImage> images;
    // The reader stays in the directory throughout; image data is cut out by offset, so images may
    // lie in any order.
    for (uint16_t i = 0; i < count; i++) {
        IconImage image{};
        image.width = takeU8(r);
        image.height = takeU8(r);
        image.colours = takeU8(r);
        skipBytes(r, 1);
        image.planes = takeU16(r);
        image.bitCount = takeU16(r);
        uint32_t size = takeU32(r);
        uint32_t offset = takeU32(r);
        // A byte cannot hold 256, so the format writes it as 0.
        image.width = image.width ? image.width : 256;
        image.height = image.height ? image.height : 256;
        std::string which = "image " + std::to_string(i + 1) + " (" + std::to_string(image.width) +
                            "x" + std::to_string(image.height) + "): ";
        // Subtracting instead of adding offset and size avoids a 32-bit wrap that would let a huge
        // size pass.
        if (size == 0 || offset > file.size() || size > file.size() - offset)
            throw BadIcon{which + "its data lies outside the file"};
        ByteView data = file.subspan(offset, size);
        // The size test comes first so that memcmp does not read past a shorter image.
        image.png = size >= sizeof pngSignature &&
                    std::memcmp(data.data(), pngSignature, sizeof pngSignature) == 0;
        try {
            if (image.png)
                checkPng(image, data);
            else
                checkBitmap(image, data);
        } catch (const BadIcon& e) {
            throw BadIcon{which + e.why};
        }
        // Windows picks an image by its directory entry; an entry that leaves
        // planes and depth out gets them from the image, as resource
        // compilers fill them in.
        if (image.planes == 0 && image.bitCount == 0) {
            image.planes = 1;
            // Offset 14 is the bit count in the bitmap header, which checkBitmap has already found
            // complete.
            image.bitCount = image.png ? 32 : fieldU16(data, 14);
        }
        image.data.assign(data.begin(), data.end());
        images.push_back(std::move(image));
    }
    return images;
}

} // namespace

std::vector<IconImage> readIconFile(ByteView file, const std::string& shownName) {
    try {
        return readImages(file);
    } catch (const BadIcon& e) {
        throw BuildError(shownName + " is not a valid icon file: " + e.why);
    }
}
