// The start-up checks: the record signatures, the stub's own CRC-32, the
// decoding buffers, the TextHeader and the end-record probe, and the separate
// entry-point check. Every failure here comes before the main dialog exists.
#include "startup.h"

#include "../base/bytes.h"
#include "../catalogue/catalogue.h"
#include "../catalogue/report.h"
#include "../format/own_parameter_block.h"
#include "../codec/crc32.h"

namespace {

// The tails of the five record signatures; each is completed with a leading
// 'P' at start-up, so the stub's bytes never hold a whole signature.
const char localHeaderTail[4] = {'K', 0x03, 0x04, 0};
const char centralHeaderTail[4] = {'K', 0x01, 0x02, 0};
const char endOfCentralTail[4] = {'K', 0x05, 0x06, 0};
const char spanMarkerTail[4] = {'K', '0', '0', 0};
const char descriptorTail[4] = {'K', 0x07, 0x08, 0};

constexpr uint32_t dosHeaderSize = 64;
constexpr uint32_t lfanewOffset = 60;
constexpr uint32_t entryPointOffset = 40; // AddressOfEntryPoint, from the PE signature

// The headers of this program's own kind of image, up to its section table.
#ifdef _WIN64
constexpr uint32_t peHeadersSize = pe32PlusHeadersSize;
#else
constexpr uint32_t peHeadersSize = pe32HeadersSize;
#endif

uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The next NUL-terminated string of the region at *position: its start and
// its length, which stops at the region's end when the terminator is missing.
const char* nextString(const char* region, uint32_t length, uint32_t* position, uint32_t* size) {
    const char* start = region + *position;
    uint32_t n = 0;
    while (*position < length && region[*position]) {
        ++*position;
        n++;
    }
    if (*position < length) ++*position; // the terminator
    *size = n;
    return start;
}

void copyCut(char* destination, const char* source, uint32_t size, uint32_t limit) {
    uint32_t n = size < limit ? size : limit;
    copyBytes(destination, source, n);
    destination[n] = 0;
}

void assembleSignature(char* field, const char* tail) {
    field[0] = 'P';
    copyBytes(field + 1, tail, 4);
}

} // namespace

void assembleSignatures(ExtractRun* run) {
    assembleSignature(run->localHeaderSig, localHeaderTail);
    assembleSignature(run->centralHeaderSig, centralHeaderTail);
    assembleSignature(run->endOfCentralSig, endOfCentralTail);
    assembleSignature(run->spanMarkerSig, spanMarkerTail);
    assembleSignature(run->descriptorSig, descriptorTail);
}

void openArchive(ExtractRun* run) {
    HFILE file = _lopen(run->exePath, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR) headerCorrupt();
    run->archiveFile = file;
    run->archiveOffset = parameterBlock.archiveOffset;
}

void checkStubCrc(HFILE file, uint32_t length, uint32_t storedValue, const uint8_t* magic) {
    // A range the file cannot hold is refused before anything is allocated.
    if (length == 0) headerCorrupt();
    LONG fileSize = _llseek(file, 0, FILE_END);
    if (fileSize < 0 || static_cast<uint32_t>(fileSize) < length) headerCorrupt();

    uint8_t* block = reinterpret_cast<uint8_t*>(lockedGlobalBlock(length));
    if (!block) headerCorrupt();
    bool good = _llseek(file, 0, FILE_BEGIN) == 0 && _lread(file, block, length) == length;

    // The first occurrence of the magic; the stubCrc field after it must lie
    // inside the range too.
    uint32_t found = length;
    for (uint32_t at = 0; good && at + parameterBlockMagicSize <= length; at++)
        if (block[at] == magic[0] && !bytesDiffer(block + at, magic, parameterBlockMagicSize)) {
            found = at;
            break;
        }
    good = good && found + pbStubCrc + 4 <= length;

    uint32_t start = 0;
    if (good) {
        fillBytes(block + found + pbStubCrc, 0, 4);
        if (parameterBlock.flags & flagCrcAfterHeaders) {
            // Past the PE headers: only when the DOS header is inside the range
            // and the section table starts inside it.
            good = length >= dosHeaderSize;
            if (good) {
                uint32_t lfanew = readU32(block + lfanewOffset);
                good = lfanew <= length && length - lfanew >= peHeadersSize;
                start = lfanew + peHeadersSize;
            }
        }
    }
    if (good) {
        uint32_t crc = crcAccumulate(0xFFFFFFFF, block + start, length - start);
        good = 0xFFFFFFFF - crc == storedValue;
    }
    freeGlobalBlock(block);
    if (!good) headerCorrupt();
}

void distributeTextHeader(StartupState* state, const char* region, uint32_t length) {
    uint32_t position = 0;
    uint32_t size = 0;

    const char* folder = nextString(region, length, &position, &size);
    copyCut(state->run.targetFolder, folder, size, textFolderMax);

    nextString(region, length, &position, &size); // read past, not used

    const char* question = nextString(region, length, &position, &size);
    if (size) {
        // Without the block there is simply no start-up question.
        state->startupQuestion = lockedGlobalBlock(startupQuestionSize);
        if (state->startupQuestion)
            copyCut(state->startupQuestion, question, size, textQuestionMax);
    }

    const char* caption = nextString(region, length, &position, &size);
    if (parameterBlock.flags & flagCustomCaption)
        copyCut(state->customCaption, caption, size, textCaptionMax);

    const char* info = nextString(region, length, &position, &size);
    copyCut(state->infoText, info, size, textInfoMax);

    if (!(parameterBlock.flags & flagRunProgram)) return;
    InstallerSetup* installer = &state->installer;
    const char* program = nextString(region, length, &position, &size);
    copyCut(installer->program, program, size, textProgramMax);
    const char* arguments = nextString(region, length, &position, &size);
    copyCut(installer->arguments, arguments, size, textArgumentsMax);
}

static void readTextHeader(StartupState* state) {
    ExtractRun* run = &state->run;
    uint32_t offset = parameterBlock.textHeaderOffset;
    if (!offset) return;
    // A region that runs backwards or is longer than any builder writes is damage.
    if (offset > parameterBlock.archiveOffset) headerCorrupt();
    uint32_t length = parameterBlock.archiveOffset - offset;
    if (length >
        ((parameterBlock.flags & flagRunProgram) ? textHeaderRunMaxSize : textHeaderMaxSize))
        headerCorrupt();
    if (run->multiDisk) requestDisk(run, 1, 1);

    char region[textHeaderRunMaxSize];
    if (_llseek(run->archiveFile, static_cast<LONG>(offset), FILE_BEGIN) !=
        static_cast<LONG>(offset))
        headerCorrupt();
    if (_lread(run->archiveFile, region, length) != length) headerCorrupt();
    distributeTextHeader(state, region, length);
}

void probeEndRecord(ExtractRun* run) {
    uint32_t offset = parameterBlock.endOfCentralOffset;
    char signature[4];
    if (_llseek(run->archiveFile, static_cast<LONG>(offset), FILE_BEGIN) !=
            static_cast<LONG>(offset) ||
        _lread(run->archiveFile, signature, 4) != 4 ||
        bytesDiffer(signature, run->endOfCentralSig, 4))
        fatalMessage(msgDamaged);
}

bool checkEntryPoint(const char* exePath) {
    uint8_t* headers = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, peHeadersSize));
    if (!headers) return false;
    bool matches = false;
    HFILE file = _lopen(exePath, OF_READ | OF_SHARE_DENY_NONE);
    if (file != HFILE_ERROR) {
        if (_lread(file, headers, dosHeaderSize) == dosHeaderSize) {
            LONG lfanew = static_cast<LONG>(readU32(headers + lfanewOffset));
            if (_llseek(file, lfanew, FILE_BEGIN) == lfanew &&
                _lread(file, headers, peHeadersSize) == peHeadersSize)
                matches = readU32(headers + entryPointOffset) == parameterBlock.expectedEntryPoint;
        }
        _lclose(file);
    }
    LocalFree(headers);
    return matches;
}

void allocateDecodingBuffers(ExtractRun* run) {
    run->inflateWindow = static_cast<uint8_t*>(LocalAlloc(LPTR, inflateWindowAlloc));
    run->inputBuffer = static_cast<uint8_t*>(LocalAlloc(LPTR, streamBufferAlloc));
    run->outputBuffer = static_cast<uint8_t*>(LocalAlloc(LPTR, streamBufferAlloc));
    if (!run->inflateWindow || !run->inputBuffer || !run->outputBuffer) headerCorrupt();
}

bool loadConfiguration(StartupState* state) {
    ExtractRun* run = &state->run;
    assembleSignatures(run);
    buildCrcTable();
    openArchive(run);
    if (parameterBlock.stubCrc)
        checkStubCrc(run->archiveFile, parameterBlock.archiveOffset, parameterBlock.stubCrc,
                     parameterBlock.magic);
    run->multiDisk = (parameterBlock.flags & flagMultiDisk) ? 1 : 0;
    run->partsNamedExe = (parameterBlock.flags & flagPartsNamedExe) ? 1 : 0;

    allocateDecodingBuffers(run);
    buildCatalogue(run->inflateWindow);
    if (run->multiDisk) requestDisk(run, 1, 1);
    readTextHeader(state);
    if (!run->multiDisk && parameterBlock.endOfCentralOffset) probeEndRecord(run);
    return true;
}
