#include "builder/output/resources.h"

#include "builder/input/names.h"
#include "builder/output/icon_file.h"
#include "builder/input/read_file.h"
#include "builder/output/pe_image.h"
#include "builder/output/self_extractor.h"
#include "format/parameter_block.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <tuple>

namespace {

constexpr char resourceSectionName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
constexpr uint32_t resourceSectionCharacteristics = 0x40000040; // initialised data, readable

constexpr uint32_t directorySize = 16;
constexpr uint32_t directoryEntrySize = 8;
constexpr uint32_t dataEntrySize = 16;
constexpr uint32_t subdirectoryBit = 0x80000000;
constexpr uint32_t nameBit = 0x80000000;
constexpr size_t maxResources = 10000; // far more than a stub holds; bounds a hostile tree

constexpr uint16_t iconGroupShown = 1; // the group the shell shows: the first
constexpr uint32_t groupHeaderSize = 6;
constexpr uint32_t groupEntrySize = 14;

// The file bytes [rva, rva + size) inside one section's data; throws when
// they are not all there.
ByteView bytesAtRva(ByteView image, const std::vector<SectionHeader>& headers, uint32_t rva,
                    uint64_t size) {
    for (const SectionHeader& h : headers) {
        uint64_t inSection = uint64_t(rva) - h.virtualAddress;
        if (rva >= h.virtualAddress && inSection < h.rawSize && size <= h.rawSize - inSection &&
            uint64_t(h.rawPointer) + h.rawSize <= image.size())
            return image.subspan(h.rawPointer + inSection, size);
    }
    throw BuildError("the resources name data outside the file's sections");
}

struct TreeReader {
    ByteView image;
    std::vector<SectionHeader> headers;
    ByteView tree; // from the root directory to its section's end
    bool named = false;
    std::vector<Resource> found;
};

void readDirectory(TreeReader& t, uint32_t offset, int level, Resource path) {
    ByteReader r{t.tree, offset + 12};
    uint16_t namedCount = takeU16(r);
    uint16_t numberedCount = takeU16(r);
    if (r.overrun) throw BuildError("a resource directory lies outside its section");
    for (uint32_t i = 0; i < uint32_t(namedCount) + numberedCount; i++) {
        uint32_t name = takeU32(r);
        uint32_t target = takeU32(r);
        if (r.overrun) throw BuildError("a resource directory lies outside its section");
        if (name & nameBit) {
            t.named = true;
            continue;
        }
        uint16_t id = uint16_t(name);
        (level == 0 ? path.type : level == 1 ? path.id : path.language) = id;
        bool subdirectory = target & subdirectoryBit;
        if (subdirectory != (level < 2))
            throw BuildError("the resource tree is not three levels deep");
        if (subdirectory) {
            readDirectory(t, target & ~subdirectoryBit, level + 1, path);
            continue;
        }
        ByteReader d{t.tree, target};
        uint32_t rva = takeU32(d);
        uint32_t size = takeU32(d);
        path.codePage = takeU32(d);
        if (d.overrun) throw BuildError("a resource's data entry lies outside its section");
        if (t.found.size() >= maxResources) throw BuildError("the file holds too many resources");
        ByteView data = bytesAtRva(t.image, t.headers, rva, size);
        path.data.assign(data.begin(), data.end());
        t.found.push_back(path);
    }
}

bool byKey(const Resource& a, const Resource& b) {
    return std::tie(a.type, a.id, a.language) < std::tie(b.type, b.id, b.language);
}

// Where each entry of a group resource stands in it: as many as its header
// counts, as far as its data holds them.
std::vector<uint32_t> groupEntries(ByteView group) {
    std::vector<uint32_t> entries;
    uint16_t count = fieldU16(group, 4);
    for (uint32_t i = 0; i < count && groupHeaderSize + (i + 1) * groupEntrySize <= group.size();
         i++)
        entries.push_back(groupHeaderSize + i * groupEntrySize);
    return entries;
}

// The icon images' resource ids that a group resource names.
std::vector<uint16_t> groupImageIds(ByteView group) {
    std::vector<uint16_t> ids;
    for (uint32_t at : groupEntries(group))
        ids.push_back(fieldU16(group, at + 12));
    return ids;
}

// Group 1 and its images replaced by the icon file's images, in the
// language group 1 had (neutral when the stub had none).
void replaceIcon(std::vector<Resource>& resources, const std::vector<IconImage>& images) {
    uint16_t language = 0;
    std::vector<uint16_t> oldImages;
    for (const Resource& r : resources)
        if (r.type == resourceGroupIcon && r.id == iconGroupShown) {
            language = r.language;
            std::vector<uint16_t> ids = groupImageIds(r.data);
            oldImages.insert(oldImages.end(), ids.begin(), ids.end());
        }
    std::erase_if(resources, [&](const Resource& r) {
        return (r.type == resourceGroupIcon && r.id == iconGroupShown) ||
               (r.type == resourceIcon &&
                std::find(oldImages.begin(), oldImages.end(), r.id) != oldImages.end());
    });
    uint32_t nextId = 1;
    for (const Resource& r : resources)
        if (r.type == resourceIcon) nextId = std::max<uint32_t>(nextId, r.id + 1u);
    if (nextId + images.size() > 0xFFFF) throw BuildError("the icon file holds too many images");

    Resource group{resourceGroupIcon, iconGroupShown, language, 0, {}};
    ByteWriter g = appendingTo(group.data);
    putU16(g, 0);
    putU16(g, 1); // icons, not cursors
    putU16(g, uint16_t(images.size()));
    for (const IconImage& image : images) {
        uint16_t id = uint16_t(nextId++);
        putU8(g, uint8_t(image.width & 0xFF)); // 256 is written 0
        putU8(g, uint8_t(image.height & 0xFF));
        putU8(g, image.colours);
        putU8(g, 0);
        putU16(g, image.planes);
        putU16(g, image.bitCount);
        putU32(g, uint32_t(image.data.size()));
        putU16(g, id);
        resources.push_back({resourceIcon, id, language, 0, image.data});
    }
    resources.push_back(std::move(group));
}

// Makes the headers one file alignment unit (or more) longer when the
// section table has no room for two more headers (the resources' and the
// payload's): every section's data moves up by as much.
void makeRoomForTwoSections(Bytes& image, const PeLayout& pe) {
    std::vector<SectionHeader> headers = sectionHeaders(image, pe);
    uint64_t firstRaw = firstSectionData(image, pe);
    uint32_t lowestVa = UINT32_MAX;
    for (const SectionHeader& h : headers)
        lowestVa = std::min(lowestVa, h.virtualAddress);
    uint64_t tableEnd = pe.sectionTable + uint64_t(pe.numberOfSections) * sectionHeaderSize;
    if (tableEnd > firstRaw ||
        std::any_of(image.begin() + std::ptrdiff_t(tableEnd),
                    image.begin() + std::ptrdiff_t(firstRaw), [](uint8_t b) { return b != 0; }))
        throw BuildError("the stub's headers hold data after the section table");
    uint64_t needed = tableEnd + 2 * sectionHeaderSize;
    if (needed <= firstRaw) return;
    uint32_t grow = uint32_t(alignUp(needed - firstRaw, pe.fileAlignment));
    if (alignUp(uint64_t(pe.sizeOfHeaders) + grow, pe.sectionAlignment) > lowestVa ||
        readU32(image, dataDirectoryOffset(pe, debugDirectory) + 4) != 0 ||
        readU32(image, pe.peOffset + fhPointerToSymbolTable) != 0)
        throw BuildError("the stub's headers have no room for its resource section");
    image.insert(image.begin() + std::ptrdiff_t(firstRaw), grow, 0);
    writeU32(image, pe.optionalHeader + ohSizeOfHeaders, pe.sizeOfHeaders + grow);
    for (const SectionHeader& h : headers)
        if (h.rawSize != 0 && h.rawPointer >= firstRaw)
            writeU32(image, h.at + shPointerToRawData, h.rawPointer + grow);
}

// The resources as a section of their own after the image's last one, and
// the resource entry of the data directory pointing at them. The old tree
// stays where it is, unused.
void appendResourceSection(Bytes& image, const std::vector<Resource>& resources) {
    makeRoomForTwoSections(image, readPeLayout(image));
    PeLayout pe = readPeLayout(image);
    uint64_t imageEnd = endOfImage(image, pe);
    if (imageEnd > UINT32_MAX) throw BuildError("the stub's image is too large");
    Bytes tree = makeResourceTree(resources, uint32_t(imageEnd));
    uint64_t rawPointer = alignUp(image.size(), pe.fileAlignment);
    uint64_t rawSize = alignUp(tree.size(), pe.fileAlignment);
    if (rawPointer + rawSize > UINT32_MAX) throw BuildError("the stub's image is too large");

    ByteWriter header{image, pe.sectionTable + uint64_t(pe.numberOfSections) * sectionHeaderSize};
    putBytes(header, {reinterpret_cast<const uint8_t*>(resourceSectionName), 8});
    putU32(header, uint32_t(tree.size()));
    putU32(header, uint32_t(imageEnd));
    putU32(header, uint32_t(rawSize));
    putU32(header, uint32_t(rawPointer));
    putBytes(header, std::array<uint8_t, 12>{}); // no relocations or line numbers
    putU32(header, resourceSectionCharacteristics);

    writeU16(image, pe.peOffset + fhNumberOfSections, uint16_t(pe.numberOfSections + 1));
    writeU32(image, pe.optionalHeader + ohSizeOfImage,
             uint32_t(alignUp(imageEnd + tree.size(), pe.sectionAlignment)));
    uint64_t initialised =
        uint64_t(readU32(image, pe.optionalHeader + ohSizeOfInitializedData)) + rawSize;
    writeU32(image, pe.optionalHeader + ohSizeOfInitializedData,
             uint32_t(std::min<uint64_t>(initialised, UINT32_MAX)));
    writeU32(image, dataDirectoryOffset(pe, resourceDirectory), uint32_t(imageEnd));
    writeU32(image, dataDirectoryOffset(pe, resourceDirectory) + 4, uint32_t(tree.size()));
    writeU32(image, pe.optionalHeader + ohCheckSum, 0);

    image.resize(size_t(rawPointer), 0);
    image.insert(image.end(), tree.begin(), tree.end());
    image.resize(size_t(rawPointer + rawSize), 0);
}

std::string iconSizeText(ByteView group, const std::vector<Resource>& resources,
                         uint16_t language) {
    std::string text;
    for (uint32_t at : groupEntries(group)) {
        unsigned width = group[at] ? group[at] : 256, height = group[at + 1] ? group[at + 1] : 256;
        uint16_t id = fieldU16(group, at + 12);
        bool png = false;
        for (const Resource& r : resources)
            if (r.type == resourceIcon && r.id == id && r.language == language)
                png = r.data.size() >= 4 && std::memcmp(r.data.data(), "\x89PNG", 4) == 0;
        text += (text.empty() ? "" : ", ") + std::to_string(width) + "x" + std::to_string(height) +
                " " + std::to_string(fieldU16(group, at + 6)) + "-bit" + (png ? " PNG" : "");
    }
    uint16_t count = fieldU16(group, 4);
    return std::to_string(count) + (count == 1 ? " image: " : " images: ") + text;
}

} // namespace

std::vector<Resource> readResources(ByteView image, bool* hasNamed) {
    PeLayout pe = readPeLayout(image);
    uint32_t rootRva = readU32(image, dataDirectoryOffset(pe, resourceDirectory));
    if (hasNamed) *hasNamed = false;
    if (rootRva == 0) return {};
    TreeReader t{image, sectionHeaders(image, pe), {}, false, {}};
    for (const SectionHeader& h : t.headers)
        if (rootRva >= h.virtualAddress && rootRva - h.virtualAddress < h.rawSize)
            t.tree =
                bytesAtRva(image, t.headers, rootRva, h.rawSize - (rootRva - h.virtualAddress));
    if (t.tree.size() < directorySize)
        throw BuildError("the resource directory lies outside the file's sections");
    readDirectory(t, 0, 0, Resource{});
    if (hasNamed) *hasNamed = t.named;
    std::sort(t.found.begin(), t.found.end(), byKey);
    return t.found;
}

Bytes makeResourceTree(std::vector<Resource> resources, uint32_t rva) {
    std::sort(resources.begin(), resources.end(), byKey);
    // Where each piece goes: directories level by level, then the data
    // entries, then the data.
    auto sameType = [](const Resource& a, const Resource& b) { return a.type == b.type; };
    auto sameId = [](const Resource& a, const Resource& b) {
        return a.type == b.type && a.id == b.id;
    };
    size_t types = 0, ids = 0;
    for (size_t i = 0; i < resources.size(); i++) {
        types += i == 0 || !sameType(resources[i - 1], resources[i]);
        ids += i == 0 || !sameId(resources[i - 1], resources[i]);
    }
    uint64_t typeDirectories = directorySize + directoryEntrySize * types;
    uint64_t idDirectories = typeDirectories + directorySize * types + directoryEntrySize * ids;
    uint64_t dataEntries =
        idDirectories + directorySize * ids + directoryEntrySize * resources.size();
    uint64_t dataAt = dataEntries + dataEntrySize * resources.size();
    uint64_t size = dataAt;
    for (const Resource& r : resources)
        size = alignUp(size, 8) + r.data.size();
    if (uint64_t(rva) + size > UINT32_MAX) throw BuildError("the resources are too large");

    Bytes tree(size_t(alignUp(size, 8)), 0);
    auto directory = [&](uint64_t at, size_t entries) {
        setU16(tree, at + 14, uint16_t(entries)); // all numbered
        return at + directorySize;
    };
    uint64_t rootEntry = directory(0, types);
    uint64_t typeAt = typeDirectories, idAt = idDirectories, entryAt = dataEntries;
    uint64_t typeEntry = 0, idEntry = 0;
    for (size_t i = 0; i < resources.size(); i++) {
        const Resource& r = resources[i];
        if (i == 0 || !sameType(resources[i - 1], r)) {
            size_t count = 0;
            for (size_t j = i; j < resources.size() && sameType(resources[j], r); j++)
                count += j == i || !sameId(resources[j - 1], resources[j]);
            setU32(tree, rootEntry, r.type);
            setU32(tree, rootEntry + 4, uint32_t(typeAt) | subdirectoryBit);
            rootEntry += directoryEntrySize;
            typeEntry = directory(typeAt, count);
            typeAt += directorySize + directoryEntrySize * count;
        }
        if (i == 0 || !sameId(resources[i - 1], r)) {
            size_t count = 0;
            for (size_t j = i; j < resources.size() && sameId(resources[j], r); j++)
                count++;
            setU32(tree, typeEntry, r.id);
            setU32(tree, typeEntry + 4, uint32_t(idAt) | subdirectoryBit);
            typeEntry += directoryEntrySize;
            idEntry = directory(idAt, count);
            idAt += directorySize + directoryEntrySize * count;
        }
        setU32(tree, idEntry, r.language);
        setU32(tree, idEntry + 4, uint32_t(entryAt));
        idEntry += directoryEntrySize;
        dataAt = alignUp(dataAt, 8);
        setU32(tree, entryAt, uint32_t(rva + dataAt));
        setU32(tree, entryAt + 4, uint32_t(r.data.size()));
        setU32(tree, entryAt + 8, r.codePage);
        entryAt += dataEntrySize;
        std::copy(r.data.begin(), r.data.end(), tree.begin() + std::ptrdiff_t(dataAt));
        dataAt += r.data.size();
    }
    return tree;
}

bool hasResourceOptions(const ResourceOptions& options) {
    return !options.iconPath.empty() || !options.version.strings.empty();
}

Bytes withResources(Bytes stub, const ResourceOptions& options, unsigned ansiCodePage) {
    if (!hasResourceOptions(options)) return stub;
    bool named = false;
    std::vector<Resource> resources = readResources(stub, &named);
    if (named)
        throw BuildError("the stub has resources with names, which a new resource section "
                         "would lose");
    if (!options.iconPath.empty())
        replaceIcon(resources,
                    readIconFile(readFileBytes(options.iconPath), printable(options.iconPath)));
    if (!options.version.strings.empty()) {
        VersionInfo version = options.version;
        setVersionLanguage(version, ansiCodePage);
        std::erase_if(resources, [](const Resource& r) { return r.type == resourceVersion; });
        resources.push_back(
            {resourceVersion, 1, version.language, 0, makeVersionResource(version)});
    }
    // The stub finds its parameter block by its magic, as the builder does:
    // the bytes given must not hold it.
    constexpr uint8_t magic[parameterBlockMagicSize] = PARAMETER_BLOCK_MAGIC;
    for (const Resource& r : resources)
        if (std::search(r.data.begin(), r.data.end(), std::begin(magic), std::end(magic)) !=
            r.data.end())
            throw BuildError("the icon or the version information holds the bytes that mark the "
                             "stub's parameter block");
    appendResourceSection(stub, resources);
    return stub;
}

void describeResources(ByteView image, FILE* out) {
    std::vector<Resource> resources;
    try {
        resources = readResources(image);
    } catch (const BuildError& e) {
        std::fprintf(out, "resources:           unreadable: %s\n", e.what());
        return;
    }
    const Resource* version = nullptr;
    const Resource* group = nullptr;
    for (const Resource& r : resources) {
        if (r.type == resourceVersion && !version) version = &r;
        if (r.type == resourceGroupIcon && r.id == iconGroupShown && !group) group = &r;
    }
    if (!group)
        std::fprintf(out, "icon:                none\n");
    else
        std::fprintf(out, "icon:                group 1, %s\n",
                     iconSizeText(group->data, resources, group->language).c_str());
    if (!version) {
        std::fprintf(out, "version info:        none\n");
        return;
    }
    VersionInfo info;
    try {
        info = readVersionResource(version->data);
    } catch (const BuildError& e) {
        std::fprintf(out, "version info:        %s\n", e.what());
        return;
    }
    std::fprintf(out, "version info:        language %04x, code page %u\n", info.language,
                 info.codePage);
    std::fprintf(out, "  file version       %s\n", versionText(info.fileVersion).c_str());
    std::fprintf(out, "  product version    %s\n", versionText(info.productVersion).c_str());
    for (const auto& [key, value] : info.strings)
        std::fprintf(out, "  %-18s \"%s\"\n", printable(key).c_str(), printable(value).c_str());
}
