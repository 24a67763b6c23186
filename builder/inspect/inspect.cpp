/*
 * Reads a built self-extractor back and reports on it: its entry list, its stub parameters and
 * texts, or a decoding test of its entries. readView collects the PE layout, payload placement,
 * parameter block and texts into an SfxView, and startupChecks judges that view, so inspecting and
 * testing share the same verdicts. Listing goes through readZip and the central directory, while
 * testing walks the records front to back and decodes file data in memory. A file that does not
 * parse as a self-extractor ends in a BuildError there; failed checks and damaged entries are
 * reported and turn the exit code to 1.
 */
#include "builder/inspect/inspect.h"

#include "builder/pack/encrypt.h"
#include "builder/input/names.h"
#include "builder/output/pe_image.h"
#include "builder/output/resources.h"
#include "builder/output/self_extractor.h"
#include "builder/output/text_header.h"
#include "builder/input/zip_archive.h"
#include "codec/memory.h"
#include "format/parameter_block.h"
#include "format/entry_names.h"
#include "format/zip_records.h"
#include "base/sizes.h"

#include <libdeflate.h>

#include <cinttypes>
#include <vector>

namespace {

// What a built file says about itself.
struct SfxView {
    PeLayout pe;
    PayloadPlacement payload;
    uint32_t blockAt;
    // Copied unchanged from the parameter block. Zero has a meaning of its own in three of them:
    // stubCrc is then not compared, endOfCentralOffset is not probed, and textHeaderOffset says
    // there is no text header.
    uint32_t stubCrc, archiveOffset, textHeaderOffset, endOfCentralOffset, totalUncompressed, flags,
        expectedEntryPoint;
    uint16_t completeMarker;
    // Empty when readView found no usable text header, otherwise exactly five or seven strings, so
    // testing for empty is enough before indexing the first five.
    std::vector<std::string> texts; // the TextHeader's five strings (seven in installer mode)
};

// The run command of installer mode as a command line: the program in quotes
// when its name holds a blank, then its arguments; "" without flagRunProgram.
std::string runCommandText(const SfxView& v, unsigned codePage) {
    // With the flag set, readView stores seven texts or none, so the size test catches a file
    // whose text header offsets were unusable and keeps indexes 5 and 6 in range.
    if (!(v.flags & flagRunProgram) || v.texts.size() < 7) return "";
    std::string program = fromCodePage(v.texts[5], codePage);
    // The quotes go round the program alone: my setup.exe with the argument /s becomes "my
    // setup.exe" /s, so the blank in the name does not read as the start of the arguments.
    if (program.find(' ') != std::string::npos) program = "\"" + program + "\"";
    std::string arguments = fromCodePage(v.texts[6], codePage);
    return printable(arguments.empty() ? program : program + " " + arguments);
}

struct FlagName {
    uint32_t bit;
    const char* name;
};

// inspectSelfExtractor prints the set bits in this order and ORs every row into its mask of known
// bits. A new flag needs a row here, or it is reported among the bits the stub ignores.
constexpr FlagName flagNames[] = {
    {flagOverwriteAll, "overwrite (--overwrite)"},
    {flagCustomCaption, "custom caption"},
    {flagEncrypted, "encrypted, asks for the password"},
    {flagUnattended, "unattended (--auto)"},
    {flagCrcAfterHeaders, "stub CRC from the section table (--for-signing)"},
    {flagMultiDisk, "multi-disk set"},
    {flagPartsNamedExe, "parts named .EXE"},
    {flagCaptionSetup, "setup caption (--setup-caption)"},
    {flagQuestionYesNo, "Yes/No question"},
    {flagQuestionOkCancel, "with Yes/No: OK/Cancel question"},
    {flagRunProgram, "installer mode, runs a program (--run)"},
    {flagKeepFolder, "keeps its folder (--keep)"},
};

// Throws when the PE headers do not parse or when the payload section is missing from a file that
// is not a set with .ZIP parts. Offsets that contradict each other are kept as they stand, because
// startupChecks reports them and a throw here would cost the user the rest of the report.
SfxView readView(ByteView file) {
    SfxView v{};
    try {
        v.pe = readPeLayout(file);
    } catch (const BuildError& e) {
        throw BuildError(std::string("not a self-extractor: ") + e.what());
    }
    v.payload = findPayloadSection(file);
    v.blockAt = findParameterBlock(file);
    // The first disk of a set with .ZIP parts carries no payload when it has
    // no text header: its archive lies in the part beside it.
    bool setWithZipParts = (readU32(file, v.blockAt + pbFlags) & flagMultiDisk) &&
                           !(readU32(file, v.blockAt + pbFlags) & flagPartsNamedExe);
    if (v.payload.fileOffset == 0 && !setWithZipParts)
        throw BuildError("not a built self-extractor: the file has no " PAYLOAD_SECTION_NAME
                         " payload section (a bare stub?)");
    v.stubCrc = readU32(file, v.blockAt + pbStubCrc);
    v.archiveOffset = readU32(file, v.blockAt + pbArchiveOffset);
    v.textHeaderOffset = readU32(file, v.blockAt + pbTextHeaderOffset);
    v.endOfCentralOffset = readU32(file, v.blockAt + pbEndOfCentralOffset);
    v.totalUncompressed = readU32(file, v.blockAt + pbTotalUncompressed);
    v.flags = readU32(file, v.blockAt + pbFlags);
    v.completeMarker = readU16(file, v.blockAt + pbCompleteMarker);
    v.expectedEntryPoint = readU32(file, v.blockAt + pbExpectedEntryPoint);
    // These comparisons keep the slice below inside the file and its length above zero. When they
    // fail the texts stay empty, and callers treat the file as having no text header.
    if (v.textHeaderOffset != 0 && v.textHeaderOffset < v.archiveOffset &&
        v.archiveOffset <= file.size()) {
        std::string region(reinterpret_cast<const char*>(&file[v.textHeaderOffset]),
                           v.archiveOffset - v.textHeaderOffset);
        size_t at = 0;
        // Strings end at a NUL or at the end of the region, and missing ones become "". A region
        // of "ab", NUL, NUL, "c" gives "ab", "", "c" and then empty strings; the test of at
        // against the size keeps substr from throwing once at has passed the end.
        for (int i = 0; i < ((v.flags & flagRunProgram) ? 7 : 5); i++) {
            size_t end = std::min(region.find('\0', at), region.size());
            v.texts.push_back(at < region.size() ? region.substr(at, end - at) : "");
            at = end + 1;
        }
    }
    return v;
}

// One start-up check of the stub with its verdict.
struct Check {
    const char* what;
    bool holds;
    std::string detail;
};

// Returns all five checks, passed or not, in the order they are printed. A failed one does not
// stop the others, so a single damaged value still leaves a full report.
std::vector<Check> startupChecks(ByteView file, const SfxView& v) {
    std::vector<Check> checks;
    char text[160];
    checks.push_back({"completion marker", v.completeMarker != 0,
                      v.completeMarker ? "set" : "0: an incomplete self-extractor"});
    // Settled before stubCrcOf is called: the CRC runs up to archiveOffset, so an offset beyond
    // the file would have it read past the last byte.
    bool rangeOk = v.archiveOffset > v.blockAt && v.archiveOffset <= file.size();
    if (v.stubCrc == 0) {
        checks.push_back({"stub CRC", true, "0: not checked"});
    } else if (!rangeOk) {
        checks.push_back({"stub CRC", false, "archiveOffset lies outside the file"});
    } else {
        // The start depends on the flags because flagCrcAfterHeaders begins the CRC at the section
        // table and leaves the headers before it out.
        uint32_t start = stubCrcStart(file, v.flags);
        uint32_t crc = stubCrcOf(file, v.blockAt, start, v.archiveOffset);
        std::snprintf(text, sizeof text, "%08" PRIx32 " over bytes %" PRIu32 "..%" PRIu32 "%s", crc,
                      start, v.archiveOffset,
                      crc == v.stubCrc ? "" : " (damaged: the stored value differs)");
        checks.push_back({"stub CRC", crc == v.stubCrc, text});
    }
    std::snprintf(text, sizeof text, "PE header %08" PRIx32 ", parameter block %08" PRIx32,
                  v.pe.entryPoint, v.expectedEntryPoint);
    checks.push_back({"entry point", v.pe.entryPoint == v.expectedEntryPoint, text});
    // Widened to 64 bits before 4 is added: in 32 bits an offset of 0xFFFFFFFE would wrap to 2,
    // pass the size test and be read out of range.
    bool endOk = v.endOfCentralOffset == 0 || (uint64_t(v.endOfCentralOffset) + 4 <= file.size() &&
                                               readU32(file, v.endOfCentralOffset) == sigEndRecord);
    checks.push_back({"end record", endOk,
                      v.endOfCentralOffset == 0 ? "not probed (offset 0)"
                      : endOk                   ? "found at endOfCentralOffset"
                                                : "missing at endOfCentralOffset"});
    uint32_t textMax = (v.flags & flagRunProgram) ? textHeaderRunMaxSize : textHeaderMaxSize;
    // The order comparison comes first to guard the unsigned subtraction: a header at 500 with the
    // archive at 400 would otherwise give a huge length instead of -100.
    bool textOk = v.textHeaderOffset == 0 || (v.textHeaderOffset < v.archiveOffset &&
                                              v.archiveOffset - v.textHeaderOffset <= textMax);
    checks.push_back({"text header", textOk,
                      textOk ? "fits" : "outside its " + std::to_string(textMax) + " bytes"});
    return checks;
}

// Two names are enough for the listing, since readZip without recompress throws for methods the
// stub cannot extract. The asterisk is explained under the list when an encrypted entry occurs.
std::string methodName(const ArchiveEntry& e) {
    std::string name = e.method == methodStored ? "Stored" : "Defl";
    return name + ((e.bitFlags & entryFlagEncrypted) ? "*" : "");
}

// Unpacks the DOS bit fields: the year counts from 1980 in the top seven bits of the date, and a
// time of 0x6BC0 gives 13 in its top five bits and 30 in the next six, so 13:30. The low five bits
// hold the seconds in steps of two and are not shown.
std::string dosTimeText(uint16_t time, uint16_t date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", 1980 + (date >> 9),
                  (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63);
    return text;
}

// Rounds the packed share to the nearest percent before subtracting: 1000 bytes packed to 333 give
// (33300 + 500) / 1000 = 33, so 67 saved. Data that grew gives a negative number, 10 bytes packed
// to 12 giving -20, and an empty entry gives 0 instead of a division by zero.
int percentSaved(uint64_t size, uint64_t packed) {
    return size == 0 ? 0 : int(100 - (packed * 100 + size / 2) / size);
}

// The stub's DEFLATE decoder over one entry's data; an empty string when the
// output has the entry's size and CRC, else what is wrong.
std::string decodeAndCheck(const ArchiveEntry& e, ByteView data) {
    Bytes target(size_t(e.uncompressedSize) + 1, 0);
    size_t produced = data.size();
    if (e.method == methodStored) {
        std::copy(data.begin(), data.end(), target.begin());
    } else if (e.method == methodDeflated) {
        std::vector<uint8_t> window(inflateWindowAlloc);
        MemoryDecode decode{};
        decode.inflate.window = window.data();
        Bytes input(data.begin(), data.end());
        // No input counts as damaged without calling the decoder, because even an empty DEFLATE
        // stream needs a final block. The target is one byte larger than the entry's declared
        // size, so output that is too long can show up as a wrong size below.
        int result = data.empty() ? 1
                                  : decodeBlob(&decode, input.data(), uint32_t(input.size()),
                                               target.data(), uint32_t(target.size()));
        produced = data.empty() ? 0 : size_t(decode.outputNext - target.data());
        if (result != 0)
            return "the DEFLATE data is damaged (decoder result " + std::to_string(result) + ")";
    } else {
        return "compression method " + std::to_string(e.method) + " is not supported";
    }
    if (produced != e.uncompressedSize)
        return "decodes to " + std::to_string(produced) + " bytes, not " +
               std::to_string(e.uncompressedSize);
    // Taken over the produced bytes only; the spare byte at the end of target would change the
    // CRC.
    uint32_t crc = uint32_t(libdeflate_crc32(0, target.data(), produced));
    if (crc != e.crc32) {
        char text[80];
        std::snprintf(text, sizeof text, "bad CRC %08" PRIx32 " (should be %08" PRIx32 ")", crc,
                      e.crc32);
        return text;
    }
    return "";
}

} // namespace

unsigned codePageOfBuiltFile(ByteView file) {
    try {
        SfxView v = readView(file);
        // The second text holds the recorded code page, not something to show;
        // inspectSelfExtractor reads it from the same place.
        return v.texts.empty() ? 0 : recordedCodePage(v.texts[1]);
    } catch (const BuildError&) {
        return 0; // not a built file: a plain ZIP archive, say
    }
}

int listSelfExtractor(ByteView file, const InspectOptions& options, FILE* out) {
    // Names as they are stored: UTF-8 ones stay so, others keep their bytes.
    ZipContents zip = readZip(file, utf8Names);
    std::fprintf(out, "  Length  Method     Size  Cmpr    Date    Time   CRC-32   Name\n"
                      "--------  ------  -------  ---- ---------- -----  --------  ----\n");
    // The sums are 64-bit because the entry sizes are 32-bit and a few large entries together can
    // exceed 4 GB.
    uint64_t size = 0, packed = 0;
    bool encrypted = false;
    for (const ArchiveEntry& e : zip.entries) {
        std::fprintf(out, "%8" PRIu32 "  %-6s %8zu  %3d%% %s  %08" PRIx32 "  %s%s\n",
                     e.uncompressedSize, methodName(e).c_str(), e.data.size(),
                     percentSaved(e.uncompressedSize, e.data.size()),
                     dosTimeText(e.modTime, e.modDate).c_str(), e.crc32,
                     printable(shownEntryName(e.name, e.utf8Name, options.codePage)).c_str(),
                     e.utf8Name ? "  (UTF-8)" : "");
        size += e.uncompressedSize;
        packed += e.data.size();
        encrypted |= (e.bitFlags & entryFlagEncrypted) != 0;
    }
    std::fprintf(out,
                 "--------          -------  ---                              -------\n"
                 "%8" PRIu64 "          %7" PRIu64 "  %3d%%                              %zu "
                 "entries\n",
                 size, packed, percentSaved(size, packed), zip.entries.size());
    if (encrypted) std::fprintf(out, "* encrypted\n");
    // The flags are read straight from the block, so only a file with a run command has to pass
    // readView and its stricter demands before the listing is finished.
    if (readU32(file, findParameterBlock(file) + pbFlags) & flagRunProgram) {
        SfxView v = readView(file);
        std::fprintf(out, "runs %s%s\n", runCommandText(v, options.codePage).c_str(),
                     (v.flags & flagKeepFolder) ? " (keeps its folder)" : "");
    }
    return 0;
}

int inspectSelfExtractor(ByteView file, const InspectOptions& options, FILE* out) {
    SfxView v = readView(file);
    std::fprintf(out, "stub:                %s, %" PRIu32 " bytes before the payload\n",
                 v.pe.pe32Plus ? "64-bit twin (PE32+, x86-64)" : "32-bit stub (PE32, i386)",
                 v.payload.fileOffset);
    std::fprintf(out, "payload section:     at %" PRIu32 ", %" PRIu32 " bytes\n",
                 v.payload.fileOffset, v.payload.rawSize);
    std::fprintf(out, "parameter block:     at %" PRIu32 "\n", v.blockAt);
    std::fprintf(out, "  stubCrc            %08" PRIx32 "\n", v.stubCrc);
    std::fprintf(out, "  archiveOffset      %" PRIu32 "\n", v.archiveOffset);
    std::fprintf(out, "  textHeaderOffset   %" PRIu32 "\n", v.textHeaderOffset);
    std::fprintf(out, "  endOfCentralOffset %" PRIu32 "\n", v.endOfCentralOffset);
    std::fprintf(out, "  totalUncompressed  %" PRIu32 "\n", v.totalUncompressed);
    std::fprintf(out, "  flags              %08" PRIx32 "\n", v.flags);
    uint32_t known = 0;
    for (const FlagName& f : flagNames) {
        known |= f.bit;
        if (v.flags & f.bit) std::fprintf(out, "    %06" PRIx32 " %s\n", f.bit, f.name);
    }
    // What is left after masking out the bits of flagNames is printed as one value, so an unknown
    // flag still shows up in the report.
    if (v.flags & ~known)
        std::fprintf(out, "    %06" PRIx32 " bits the stub ignores\n", v.flags & ~known);
    std::fprintf(out, "  completeMarker     %04x\n", v.completeMarker);
    std::fprintf(out, "  expectedEntryPoint %08" PRIx32 "\n", v.expectedEntryPoint);
    if (v.texts.empty()) {
        std::fprintf(out, "text header:         none\n");
    } else {
        const char* names[] = {"folder", "(unused)", "question", "caption", "info"};
        // The difference cannot wrap here: texts are filled only when textHeaderOffset lies below
        // archiveOffset.
        std::fprintf(out, "text header:         %" PRIu32 " bytes\n",
                     v.archiveOffset - v.textHeaderOffset);
        unsigned recorded = recordedCodePage(v.texts[1]);
        if (recorded)
            std::fprintf(out, "  code page %u%s\n", recorded,
                         recorded == options.codePage ? "" : " (shown in another: --codepage)");
        // Index 1 is passed over because it carries the code page already printed above.
        for (int i = 0; i < 5; i++)
            if (i != 1)
                std::fprintf(out, "  %-9s \"%s\"\n", names[i],
                             printable(fromCodePage(v.texts[size_t(i)], options.codePage)).c_str());
        if (v.flags & flagRunProgram)
            std::fprintf(out, "  run       %s\n", runCommandText(v, options.codePage).c_str());
    }
    describeResources(file, out);
    bool allHold = true;
    std::fprintf(out, "checks:\n");
    for (const Check& c : startupChecks(file, v)) {
        std::fprintf(out, "  %-18s %s: %s\n", c.what, c.holds ? "holds" : "FAILS",
                     c.detail.c_str());
        allHold &= c.holds;
    }
    // A signature is reported on its own and does not touch allHold, so even the warning below
    // leaves the exit code to the start-up checks.
    if (uint32_t signature = certificateTableSize(file)) {
        std::fprintf(out, "signature:           certificate table of %" PRIu32 " bytes\n",
                     signature);
        // A signature changes the PE headers (its directory entry, the
        // checksum), which only --for-signing leaves out of the stub's CRC.
        if (!(v.flags & flagCrcAfterHeaders))
            std::fprintf(out, "warning: the file is signed but was not built with --for-signing: "
                              "it will report its header as corrupt. Build it again with "
                              "--for-signing and sign that.\n");
    }
    return allHold ? 0 : 1;
}

// Failed start-up checks are counted but do not end the test, so the entries are still walked from
// archiveOffset. Every problem adds to failures, which decides both the closing line and the exit
// code.
int testSelfExtractor(ByteView file, const InspectOptions& options, FILE* out) {
    SfxView v = readView(file);
    int failures = 0;
    for (const Check& c : startupChecks(file, v))
        if (!c.holds) {
            std::fprintf(out, "FAILS  %s: %s\n", c.what, c.detail.c_str());
            failures++;
        }
    // The records front to back from archiveOffset, as the stub walks them.
    uint64_t p = v.archiveOffset;
    size_t files = 0;
    // The caller's explanation, when given, replaces the general message: for joined disks,
    // running off the end means that one is missing.
    auto pastTheEnd = [&](const char* what) {
        std::fprintf(out, "FAILS  %s\n",
                     options.pastTheEnd.empty() ? what : options.pastTheEnd.c_str());
        failures++;
    };
    // Each pass that does not break moves p forward by at least four bytes, so the walk ends.
    // Reaching the end record is the only way out that need not count a failure.
    for (;;) {
        if (p + 4 > file.size()) {
            pastTheEnd("the archive ends before its end record");
            break;
        }
        uint32_t sig = readU32(file, p);
        ByteReader r{file, p};
        // A set's stream starts with the spanning signature.
        if (sig == sigSpanMarker || (p == v.archiveOffset && sig == sigDataDescriptor)) {
            // Steps over the marker alone. In ZIP the spanning signature has the same value as a
            // data descriptor's, so that value is accepted only at archiveOffset; anywhere else it
            // ends in the failure for an unknown record.
            p += 4;
        } else if (sig == sigCentralHeader && p + centralHeaderSize <= file.size()) {
            // The end may lie beyond the file when the name, extra field or comment is cut off;
            // the size test at the top of the loop then reports it.
            p = takeCentralRecord(r).end;
        } else if (sig == sigEndRecord) {
            if (p != v.endOfCentralOffset && v.endOfCentralOffset != 0) {
                std::fprintf(out, "FAILS  the end record is not where the parameter block "
                                  "says\n");
                failures++;
            }
            break;
        } else if (sig == sigLocalHeader && p + localHeaderSize <= file.size()) {
            LocalRecord l = takeLocalRecord(r);
            ArchiveEntry e;
            e.bitFlags = l.fields.bitFlags;
            e.method = l.fields.method;
            e.modTime = l.fields.modTime;
            e.crc32 = l.fields.crc32;
            uint32_t compressedSize = l.fields.compressedSize;
            e.uncompressedSize = l.fields.uncompressedSize;
            uint16_t nameLength = l.fields.nameLength;
            uint64_t data = l.dataAt;
            // Must come before the name and data are copied. The name lies in front of the data,
            // so this one test covers both, and the 64-bit sum cannot wrap.
            if (data + compressedSize > file.size()) {
                pastTheEnd("an entry's data runs past the end of the file");
                break;
            }
            e.name = takeText(r, nameLength);
            e.data.assign(file.begin() + data, file.begin() + data + compressedSize);
            std::string shown =
                printable(shownEntryName(e.name, e.bitFlags & entryFlagUtf8, options.codePage));
            std::string problem;
            if (nameLength > maxEntryNameLength)
                problem = "the name is over 200 bytes";
            else if (isUnsafeEntryName(e.name.c_str(), nameLength))
                problem = "the extractor refuses the name as unsafe";
            // A folder has no data to test and passes on its name alone. An entry whose name is
            // refused is not decoded either, so its line gives the name as the reason.
            if (problem.empty() && !isFolderEntry(e)) {
                files++;
                Bytes plain;
                if (!(e.bitFlags & entryFlagEncrypted)) {
                    problem = decodeAndCheck(e, e.data);
                } else if (options.password.empty()) {
                    problem = "encrypted: give the password to test it";
                } else if (!decryptEntry(e, options.password, plain)) {
                    problem = "the password is wrong for this entry";
                } else {
                    problem = decodeAndCheck(e, plain);
                }
            }
            std::fprintf(out, "%s  %s%s%s\n", problem.empty() ? "OK   " : "FAILS", shown.c_str(),
                         problem.empty() ? "" : ": ", problem.c_str());
            failures += !problem.empty();
            // The next record follows the data directly: a header at 1000 with a name of 5 bytes
            // and no extra field puts the data at 1035, and 200 packed bytes lead to 1235. A
            // descriptor, when flagged, has to be skipped as well or the walk would stop on it.
            p = data + compressedSize +
                ((e.bitFlags & entryFlagDescriptor) ? dataDescriptorSize : 0);
        } else if ((sig == sigCentralHeader || sig == sigLocalHeader) &&
                   !options.pastTheEnd.empty()) {
            // Reached when a header's signature is present but its fixed part is cut off by the
            // end of the file. Without a text from the caller, the branch below reports the offset
            // instead.
            pastTheEnd("");
            break;
        } else {
            std::fprintf(out, "FAILS  no ZIP record at offset %" PRIu64 "\n", p);
            failures++;
            break;
        }
    }
    if (failures == 0)
        std::fprintf(out, "No errors: %zu files and the stub's checks.\n", files);
    else
        std::fprintf(out, "%d error%s.\n", failures, failures == 1 ? "" : "s");
    return failures == 0 ? 0 : 1;
}
