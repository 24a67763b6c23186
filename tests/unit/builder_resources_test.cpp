// --icon and --version-info: the stub's resources written anew in a section
// of their own on both stubs, read back by --inspect and by the builder's own
// resource reader; icon files and version strings that are wrong refused
// before any output exists; the resource tree, icon and version readers on
// hostile bytes.
#include "builder_fixtures.h"

#include "builder/output/icon_file.h"
#include "builder/output/resources.h"
#include "builder/output/version_info.h"
#include "builder/output/pe_image.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <tuple>

using namespace builder_test;

namespace {

// --- icon files made here ---

Bytes bigEndian32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

void append(Bytes& to, ByteView bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// An icon image as a DIB: the header with twice the height, the palette, the
// colour rows and the AND mask.
Bytes bitmapImage(unsigned size, unsigned bits) {
    Bytes b;
    ByteWriter w = appendingTo(b);
    for (uint32_t v : {40u, size, 2 * size})
        putU32(w, v);
    putU16(w, 1);
    putU16(w, uint16_t(bits));
    for (int i = 0; i < 6; i++)
        putU32(w, 0);
    unsigned palette = bits <= 8 ? 1u << bits : 0;
    for (unsigned i = 0; i < palette; i++)
        putU32(w, 0x00C04000 + i);
    size_t colourRow = (size * bits + 31) / 32 * 4, maskRow = (size + 31) / 32 * 4;
    b.resize(b.size() + colourRow * size, 0x5A);
    b.resize(b.size() + maskRow * size, 0);
    return b;
}

// A whole PNG file of size x size RGBA pixels.
Bytes pngImage(unsigned size) {
    auto chunk = [](Bytes& out, const char* type, ByteView data) {
        append(out, bigEndian32(uint32_t(data.size())));
        Bytes typed(type, type + 4);
        append(typed, data);
        append(out, typed);
        append(out, bigEndian32(uint32_t(crc32(0, typed.data(), uInt(typed.size())))));
    };
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header = bigEndian32(size);
    append(header, bigEndian32(size));
    append(header, Bytes{8, 6, 0, 0, 0});
    chunk(out, "IHDR", header);
    Bytes rows;
    for (unsigned y = 0; y < size; y++) {
        rows.push_back(0);
        for (unsigned x = 0; x < size; x++)
            append(rows, Bytes{uint8_t(x), uint8_t(y), 0x80, 0xFF});
    }
    Bytes packed(compressBound(uLong(rows.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, rows.data(), uLong(rows.size()));
    packed.resize(packedSize);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

struct IconShape {
    unsigned size, bits;
    bool png;
};

// The four kinds a current .ico holds.
const std::vector<IconShape> iconSpecs = {
    {16, 4, false}, {32, 8, false}, {48, 32, false}, {256, 32, true}};

Bytes iconFile(const std::vector<IconShape>& descriptions, std::vector<Bytes>* images = nullptr) {
    Bytes file;
    ByteWriter w = appendingTo(file);
    putU16(w, 0);
    putU16(w, 1);
    putU16(w, uint16_t(descriptions.size()));
    Bytes data;
    for (const IconShape& s : descriptions) {
        Bytes image = s.png ? pngImage(s.size) : bitmapImage(s.size, s.bits);
        putU8(w, uint8_t(s.size & 0xFF));
        putU8(w, uint8_t(s.size & 0xFF));
        putU8(w, s.bits == 4 ? 16 : 0);
        putU8(w, 0);
        putU16(w, 1);
        putU16(w, uint16_t(s.bits));
        putU32(w, uint32_t(image.size()));
        putU32(w, uint32_t(6 + 16 * descriptions.size() + data.size()));
        append(data, image);
        if (images) images->push_back(image);
    }
    append(file, data);
    return file;
}

const char* versionOptions = "--version-info 'ProductName=Frobnicator Suite' "
                             "--version-info 'CompanyName=Tolvex Tests Ltd.' "
                             "--version-info FileVersion=1.2.3.4 "
                             "--version-info ProductVersion=65535.0.7.12 "
                             "--version-info 'LegalCopyright=\xC2\xA9 2027 \xC3\x9C\x6E\x69' "
                             "--version-info 'Comments=\xE4\xB8\xAD\xE6\x96\x87 \"quoted\"'";

const Resource* findResource(const std::vector<Resource>& all, uint16_t type, uint16_t id) {
    for (const Resource& r : all)
        if (r.type == type && r.id == id) return &r;
    return nullptr;
}

// The raw bytes of the section named name, or empty.
ByteView sectionBytes(ByteView file, const char* name) {
    for (unsigned i = 0; i < sectionCount(file); i++) {
        uint32_t h = sectionHeader(file, i);
        if (std::memcmp(&file[h], name, std::strlen(name)) == 0)
            return file.subspan(u32(file, h + 20), u32(file, h + 16));
    }
    return {};
}

class BuilderResources : public ScratchTest {
  protected:
    RunResult tool(const std::string& arguments) {
        return run("cd " + sh(dir.string()) + " && " + sh(TOLVEX_BUILD_EXE) + " " + arguments);
    }
};

TEST_F(BuilderResources, IconAndVersionRoundTripThroughInspectOnBothStubs) {
    makeTree();
    std::vector<Bytes> images;
    writeBytes(dir / "brand.ico", iconFile(iconSpecs, &images));
    for (const StubKind& kind : stubKinds) {
        SCOPED_TRACE(kind.name);
        Bytes stub = readBytes(kind.path);
        Bytes file =
            buildOk("tree", "out.exe",
                    std::string("--for-signing --icon brand.ico ") + versionOptions, kind.path);
        RunResult inspect = tool("--inspect out.exe");
        EXPECT_EQ(inspect.exitCode, 0) << inspect.output;
        for (const char* line :
             {"icon:                group 1, 4 images: 16x16 4-bit, 32x32 8-bit, 48x48 32-bit, "
              "256x256 32-bit PNG\n",
              "version info:        language 0000, code page 1200\n",
              "  file version       1.2.3.4\n", "  product version    65535.0.7.12\n",
              "  ProductName        \"Frobnicator Suite\"\n",
              "  CompanyName        \"Tolvex Tests Ltd.\"\n",
              "  LegalCopyright     \"\xC2\xA9 2027 \xC3\x9Cni\"\n",
              "  Comments           \"\xE4\xB8\xAD\xE6\x96\x87 \"quoted\"\"\n",
              "stub CRC           holds", "entry point        holds"})
            EXPECT_NE(inspect.output.find(line), std::string::npos) << line << inspect.output;
        RunResult test = tool("--test out.exe");
        EXPECT_EQ(test.exitCode, 0) << test.output;
        RunResult unzip = run("unzip -tq " + sh((dir / "out.exe").string()));
        EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
        EXPECT_EQ(storedPeChecksum(file), peChecksum(file));

        // Every image byte for byte under the group's ids; the stub's other
        // resources (its manifest) kept as they were.
        std::vector<Resource> built = readResources(file), own = readResources(stub);
        const Resource* group = findResource(built, resourceGroupIcon, 1);
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(fieldU16(group->data, 4), images.size());
        for (size_t i = 0; i < images.size(); i++) {
            const Resource* image =
                findResource(built, resourceIcon, fieldU16(group->data, 6 + 14 * i + 12));
            ASSERT_NE(image, nullptr) << i;
            EXPECT_EQ(image->data, images[i]) << i;
            EXPECT_EQ(image->language, findResource(own, resourceGroupIcon, 1)->language);
        }
        const Resource* manifest = findResource(built, resourceManifest, 1);
        ASSERT_NE(manifest, nullptr);
        EXPECT_EQ(manifest->data, findResource(own, resourceManifest, 1)->data);
        EXPECT_EQ(built.size(), own.size() - 2 + images.size() + 1); // two old images, a version

        // The stub's code is there unchanged, wherever the headers' growth put it.
        EXPECT_TRUE(std::ranges::equal(sectionBytes(file, ".text"), sectionBytes(stub, ".text")));
    }
}

// A second reader's view: 7-Zip opens the built file as a PE image, parses
// its version information and lists every resource of the new tree.
TEST_F(BuilderResources, SevenZipReadsTheVersionInformationAndEveryResource) {
    if (run("command -v 7zz").exitCode != 0) GTEST_SKIP() << "no 7zz";
    makeTree();
    writeBytes(dir / "brand.ico", iconFile(iconSpecs));
    for (const StubKind& kind : stubKinds) {
        SCOPED_TRACE(kind.name);
        buildOk("tree", "out.exe", std::string("--icon brand.ico ") + versionOptions, kind.path);
        RunResult r = run("7zz l -tpe " + sh((dir / "out.exe").string()));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        for (const char* part :
             {"FileVersion: 1.2.3.4\n", "ProductVersion: 65535.0.7.12\n",
              "ProductName: Frobnicator Suite\n", "CompanyName: Tolvex Tests Ltd.\n",
              ".rsrc/0/version.txt", ".rsrc/1033/ICON/1.ico", ".rsrc/1033/ICON/3.ico",
              ".rsrc/1033/ICON/4\n", ".rsrc/1033/GROUP_ICON/1", ".rsrc/1033/MANIFEST/1"})
            EXPECT_NE(r.output.find(part), std::string::npos) << part << r.output;
        EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
    }
}

TEST_F(BuilderResources, InspectOfAFileWithoutTheOptionsShowsTheStubsIconAndNoVersion) {
    makeTree();
    buildOk("tree");
    RunResult inspect = tool("--inspect out.exe");
    EXPECT_EQ(inspect.exitCode, 0) << inspect.output;
    EXPECT_NE(inspect.output.find("icon:                group 1, 2 images: 32x32 4-bit, 16x16 "
                                  "4-bit\nversion info:        none\n"),
              std::string::npos)
        << inspect.output;
}

TEST_F(BuilderResources, VersionLanguageFollowsTheCodePage) {
    makeTree();
    struct Case {
        const char* options;
        const char* line;
    } cases[] = {
        {"", "language 0000, code page 1200"},
        {"--codepage 932", "language 0411, code page 932"},
        {"--codepage 1251", "language 0419, code page 1251"},
        {"--codepage 1252", "language 0000, code page 1252"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        buildOk("tree", "out.exe", std::string(c.options) + " --version-info ProductName=X");
        RunResult inspect = tool("--inspect out.exe");
        EXPECT_NE(inspect.output.find(c.line), std::string::npos) << inspect.output;
        std::vector<Resource> built = readResources(readBytes(dir / "out.exe"));
        const Resource* version = findResource(built, resourceVersion, 1);
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->language, readVersionResource(version->data).language);
    }
}

TEST_F(BuilderResources, OutputWithTheOptionsIsReproducible) {
    makeTree();
    writeBytes(dir / "brand.ico", iconFile(iconSpecs));
    std::string options = std::string("--icon brand.ico ") + versionOptions;
    for (const StubKind& kind : stubKinds) {
        SCOPED_TRACE(kind.name);
        Bytes first = buildOk("tree", "a.exe", options, kind.path);
        Bytes second = buildOk("tree", "b.exe", "--threads 1 " + options, kind.path);
        EXPECT_EQ(first, second);
    }
}

// A broken icon file made from a good one with one field changed.
Bytes patched(Bytes file, uint64_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        file.at(at++) = b;
    return file;
}

TEST_F(BuilderResources, BadIconFilesAndVersionStringsAreRefusedBeforeAnyOutput) {
    makeTree();
    Bytes good = iconFile({{32, 8, false}, {256, 32, true}});
    uint32_t pngAt = fieldU32(good, 6 + 16 + 12);
    struct Case {
        const char* what;
        Bytes icon; // written as bad.ico, or none when empty
        std::string options;
        const char* message;
    } cases[] = {
        {"not an icon", Bytes{'M', 'Z', 0, 0, 0, 0, 0, 0}, "--icon bad.ico",
         "bad.ico is not a valid icon file: it does not start as an icon file does"},
        {"a cursor", patched(good, 2, {2}), "--icon bad.ico", "it is a cursor file"},
        {"no images", patched(good, 4, {0, 0}), "--icon bad.ico", "it holds no images"},
        {"short directory", Bytes(good.begin(), good.begin() + 20), "--icon bad.ico",
         "its directory of 2 images is cut off"},
        {"image past the end", patched(good, 6 + 8, {0xFF, 0xFF, 0xFF, 0}), "--icon bad.ico",
         "image 1 (32x32): its data lies outside the file"},
        {"bitmap of another size", patched(good, 6 + 16 * 2 + 4, {16}), "--icon bad.ico",
         "its bitmap is 16 by 32 pixels, its entry says 32 by 32"},
        {"bitmap cut short", patched(good, 6 + 8, {0x40, 0, 0, 0}), "--icon bad.ico",
         "its bitmap needs"},
        {"PNG of another size", patched(good, pngAt + 16 + 2, {0x02}), "--icon bad.ico",
         "its PNG image is 512 by 256 pixels, its entry says 256 by 256"},
        {"no such file", {}, "--icon missing.ico", "missing.ico"},
        {"no =", {}, "--version-info ProductName", "--version-info wants KEY=VALUE"},
        {"unknown key", {}, "--version-info Version=1", "unknown key \"Version\"; the keys are"},
        {"three numbers",
         {},
         "--version-info FileVersion=1.2.3",
         "FileVersion wants four numbers of 0-65535 such as 1.2.3.4, not \"1.2.3\""},
        {"number too big",
         {},
         "--version-info ProductVersion=1.2.3.65536",
         "ProductVersion wants four numbers"},
        {"not a number", {}, "--version-info FileVersion=1.2.3.x", "FileVersion wants"},
        {"empty value", {}, "--version-info CompanyName=", "CompanyName has an empty value"},
        {"given twice",
         {},
         "--version-info ProductName=A --version-info ProductName=B",
         "ProductName is given twice"},
        {"not UTF-8",
         {},
         "--version-info $'Comments=\\xff'",
         "the value of Comments is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.icon.empty()) writeBytes(dir / "bad.ico", c.icon);
        RunResult r = run("cd " + sh(dir.string()) + " && bash -c " +
                          sh(std::string(sh(TOLVEX_BUILD_EXE)) + " --stub " + sh(stubPath()) + " " +
                             c.options + " -o out.exe tree"));
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_TRUE(entry.path().filename() == "tree" || entry.path().filename() == "bad.ico")
                << entry.path();
        fs::remove(dir / "bad.ico");
    }
}

// --- the readers on their own ---

// As a section at the image's end would hold it: the stub's headers with
// the tree as their only section, at rva.
Bytes imageWithTree(ByteView tree, uint32_t rva) {
    Bytes image = readBytes(stubPath());
    PeLayout pe = readPeLayout(image);
    writeU16(image, pe.peOffset + fhNumberOfSections, 1);
    uint32_t h = pe.sectionTable;
    writeU32(image, h + shVirtualSize, uint32_t(tree.size()));
    writeU32(image, h + shVirtualAddress, rva);
    writeU32(image, h + shSizeOfRawData, uint32_t(tree.size()));
    writeU32(image, h + shPointerToRawData, uint32_t(image.size()));
    writeU32(image, dataDirectoryOffset(pe, resourceDirectory), rva);
    append(image, tree);
    return image;
}

TEST(ResourceTree, WrittenTreeReadsBackSortedWithEveryResource) {
    std::vector<Resource> given = {
        {resourceManifest, 1, 0x409, 0, Bytes{'<', 'x', '/', '>'}},
        {resourceIcon, 7, 0x409, 0, Bytes(300, 1)},
        {resourceIcon, 2, 0x409, 0, Bytes(5, 2)},
        {resourceVersion, 1, 0x411, 932, Bytes(3, 3)},
        {resourceIcon, 2, 0x407, 0, Bytes(1, 4)},
        {resourceGroupIcon, 1, 0x409, 0, Bytes(20, 5)},
    };
    uint32_t rva = 0x3000;
    Bytes tree = makeResourceTree(given, rva);
    Bytes image = imageWithTree(tree, rva);

    std::vector<Resource> read = readResources(image);
    std::vector<Resource> expected = given;
    std::sort(expected.begin(), expected.end(), [](const Resource& a, const Resource& b) {
        return std::tie(a.type, a.id, a.language) < std::tie(b.type, b.id, b.language);
    });
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].type, expected[i].type);
        EXPECT_EQ(read[i].id, expected[i].id);
        EXPECT_EQ(read[i].language, expected[i].language);
        EXPECT_EQ(read[i].codePage, expected[i].codePage);
        EXPECT_EQ(read[i].data, expected[i].data);
    }
    // The data entries after the directories (4 types, 5 ids, 6 languages):
    // every RVA on an 8-byte boundary inside the tree.
    uint32_t dataEntries = 16 + 8 * 4 + (16 * 4 + 8 * 5) + (16 * 5 + 8 * 6);
    for (uint32_t i = 0; i < given.size(); i++) {
        uint32_t dataRva = fieldU32(tree, dataEntries + 16 * i);
        EXPECT_EQ(dataRva % 8, 0u) << i;
        EXPECT_LE(dataRva - rva + fieldU32(tree, dataEntries + 16 * i + 4), tree.size()) << i;
    }

    // A tree that is damaged is refused, never read past its section.
    struct Damage {
        const char* what;
        uint64_t at;
        uint32_t value;
        const char* message;
    } damages[] = {
        {"root entry points at itself", 16 + 4, 0x80000000, "not three levels deep"},
        {"data outside the sections", dataEntries, 0x7FFFFFF0, "outside the file's sections"},
        {"directory past the tree", 16 + 4, 0xFFFFFF00, "outside its section"},
    };
    uint32_t treeAt = uint32_t(image.size() - tree.size());
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes broken = image;
        writeU32(broken, treeAt + d.at, d.value);
        try {
            readResources(broken);
            ADD_FAILURE() << "read a damaged tree";
        } catch (const BuildError& e) {
            EXPECT_NE(std::string(e.what()).find(d.message), std::string::npos) << e.what();
        }
    }
}

TEST(VersionResource, StringsAndNumbersReadBackAsWritten) {
    VersionInfo info;
    for (const char* s :
         {"FileVersion=10.20.30.40", "ProductVersion=0.0.0.65535", "ProductName=Tolvex",
          "LegalCopyright=\xC2\xA9 me", "Comments=\xF0\x9F\x98\x80 outside the BMP",
          "OriginalFilename=odd.exe"}) // lengths that leave every padding case
        addVersionString(info, s);
    setVersionLanguage(info, 936);
    Bytes resource = makeVersionResource(info);
    EXPECT_EQ(fieldU16(resource, 0), resource.size());
    VersionInfo read = readVersionResource(resource);
    EXPECT_EQ(read.strings, info.strings);
    EXPECT_EQ(versionText(read.fileVersion), "10.20.30.40");
    EXPECT_EQ(versionText(read.productVersion), "0.0.0.65535");
    EXPECT_EQ(read.language, 0x0804);
    EXPECT_EQ(read.codePage, 936);
    // The fixed part: its signature, right after the padded key.
    EXPECT_EQ(fieldU32(resource, 40), 0xFEEF04BDu);

    // Cut anywhere, it is refused or read without running past its bytes.
    for (size_t n = 0; n < resource.size(); n += 7) {
        Bytes cut(resource.begin(), resource.begin() + std::ptrdiff_t(n));
        try {
            readVersionResource(cut);
        } catch (const BuildError&) {
        }
    }
}

TEST(IconFile, ReadsEverySizeAndFillsMissingDepthsFromTheImage) {
    std::vector<Bytes> images;
    Bytes file = iconFile(iconSpecs, &images);
    // An entry that leaves planes and depth out, as some editors write it.
    file = patched(file, 6 + 16 * 2 + 4, {0, 0, 0, 0});
    std::vector<IconImage> read = readIconFile(file, "x.ico");
    ASSERT_EQ(read.size(), iconSpecs.size());
    for (size_t i = 0; i < read.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].width, iconSpecs[i].size);
        EXPECT_EQ(read[i].height, iconSpecs[i].size);
        EXPECT_EQ(read[i].bitCount, iconSpecs[i].bits);
        EXPECT_EQ(read[i].planes, 1);
        EXPECT_EQ(read[i].png, iconSpecs[i].png);
        EXPECT_EQ(read[i].data, images[i]);
    }
}

// Every byte of a good input damaged, and every cut: each reader refuses with
// a BuildError or reads within the bytes it was given (ASan would see a read
// past them), and never throws anything else.
TEST(ResourceReaders, DamagedInputsAreRefusedOrReadWithinTheirBytes) {
    Resource group{resourceGroupIcon, 1, 0x409, 0, Bytes(20, 5)};
    Bytes tree = makeResourceTree({group, {resourceVersion, 1, 0, 0, Bytes(9, 3)}}, 0x3000);
    VersionInfo info;
    addVersionString(info, "ProductName=Tolvex");
    addVersionString(info, "FileVersion=1.2.3.4");
    setVersionLanguage(info, 0);
    struct Reader {
        const char* what;
        Bytes good;
        std::function<void(const Bytes&)> read;
    } readers[] = {
        {"resource tree", tree, [](const Bytes& b) { readResources(imageWithTree(b, 0x3000)); }},
        {"version information", makeVersionResource(info),
         [](const Bytes& b) { readVersionResource(b); }},
        {"icon file", iconFile({{16, 4, false}, {16, 32, true}}),
         [](const Bytes& b) { readIconFile(b, "x.ico"); }},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.what);
        for (size_t at = 0; at < r.good.size(); at++) {
            for (int variant = 0; variant < 3; variant++) {
                Bytes damaged = r.good;
                if (variant == 0) damaged.resize(at);
                if (variant == 1) damaged[at] ^= 0xFF;
                if (variant == 2) damaged[at] = 0x80;
                try {
                    r.read(damaged);
                } catch (const BuildError&) {
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "at " << at << ", variant " << variant << ": " << e.what();
                }
            }
        }
    }
}

} // namespace
