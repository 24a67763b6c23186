// Reading a Windows icon file (.ico): the images it holds, each as the icon
// resource that Windows loads (a device-independent bitmap with its mask, or
// a PNG file), and the directory entry that describes it.
//
// An .ico file, all integers little-endian:
//
//   offset  width  field
//        0      2  reserved           0
//        2      2  type               1 (2 would be a cursor)
//        4      2  count              images, at least 1
//        6   16*n  one entry per image:
//                    0  1  width      pixels, 0 = 256
//                    1  1  height     pixels, 0 = 256
//                    2  1  colours    palette entries, 0 = none or 256 and more
//                    3  1  reserved
//                    4  2  planes
//                    6  2  bit count
//                    8  4  bytes      the image's size
//                   12  4  offset     where the image starts in the file
//
// An image is a BITMAPINFOHEADER (40 bytes or more) with twice the icon's
// height (the colour rows, then the 1-bit AND mask), its palette and rows; or
// a whole PNG file, as Windows Vista and later take 256-pixel icons.
#pragma once

#include "builder/common/build_error.h"
#include "builder/common/bytes.h"

#include <string>
#include <vector>

struct IconImage {
    unsigned width, height; // pixels, 1..256
    uint8_t colours;        // as the directory entry gives them
    uint16_t planes, bitCount;
    bool png;
    Bytes data; // the image as a resource holds it
};

// The images of an .ico file, in its order; throws, naming the file as
// shownName and what is wrong, when the bytes are not a well-formed icon file.
std::vector<IconImage> readIconFile(ByteView file, const std::string& shownName);
