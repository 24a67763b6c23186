// The contract between the stub and the builder.
//
// Both sides include this header: the stub carries one ParameterBlock in its
// initialised data, the builder finds it in a copy of the stub by its magic and
// patches it. Nothing here depends on the platform.
//
// Layout of a built self-extractor:
//
//   +--------------------------------+  0
//   | DOS header, PE headers         |
//   | code, constants                |
//   | initialised data  ----------------> ParameterBlock (58 bytes, packed)
//   | resources, exports             |
//   +--------------------------------+
//   | section "_tolvex_" (payload)   |
//   |   TextHeader                   |  textHeaderOffset
//   |   ZIP: local headers + data    |  archiveOffset      (stubCrc covers [0 or
//   |        central directory       |                      the section table, archiveOffset))
//   |        end record              |  endOfCentralOffset
//   |   zero padding to 512          |
//   +--------------------------------+
//
// Offsets inside the ZIP's central directory and end record count from the
// start of the file, so the whole file is a valid ZIP archive.
//
// ParameterBlock, all integers little-endian, no gaps:
//
//   offset  width  field
//        0      8  magic              'K' 'D' 'V' 01 's' 'f' 'x' 02
//        8      4  stubCrc            CRC-32 of the covered range, this field zeroed; 0 = no check
//       12      4  archiveOffset      first local header; end of the stubCrc range
//       16      4  textHeaderOffset   0 = no TextHeader
//       20      4  endOfCentralOffset 0 = the end record is not probed
//       24      4  totalUncompressed  sum of the entries' uncompressed sizes
//       28      4  flags              see below
//       32     10  reserved           zeros
//       42      2  completeMarker     0 in a bare stub, 0xFFFF once built
//       44     10  reserved           u32 8, then six zeros
//       54      4  expectedEntryPoint AddressOfEntryPoint the PE header must hold
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct ParameterBlock {
    uint8_t magic[8];
    uint32_t stubCrc;
    uint32_t archiveOffset;
    uint32_t textHeaderOffset;
    uint32_t endOfCentralOffset;
    uint32_t totalUncompressed;
    uint32_t flags;
    uint8_t reservedA[10];
    uint16_t completeMarker;
    uint8_t reservedB[10];
    uint32_t expectedEntryPoint;
};
#pragma pack(pop)

static_assert(sizeof(ParameterBlock) == 58, "the ParameterBlock is 58 packed bytes");
static_assert(__builtin_offsetof(ParameterBlock, stubCrc) == 8);
static_assert(__builtin_offsetof(ParameterBlock, flags) == 28);
static_assert(__builtin_offsetof(ParameterBlock, completeMarker) == 42);
static_assert(__builtin_offsetof(ParameterBlock, expectedEntryPoint) == 54);

// The magic that marks the block, in the order the bytes stand in the file.
#define PARAMETER_BLOCK_MAGIC                                                                      \
    { 'K', 'D', 'V', 0x01, 's', 'f', 'x', 0x02 }
constexpr unsigned parameterBlockMagicSize = 8;

// Field offsets for code that patches the block inside a byte image.
constexpr unsigned pbStubCrc = 8;
constexpr unsigned pbArchiveOffset = 12;
constexpr unsigned pbTextHeaderOffset = 16;
constexpr unsigned pbEndOfCentralOffset = 20;
constexpr unsigned pbTotalUncompressed = 24;
constexpr unsigned pbFlags = 28;
constexpr unsigned pbReservedA = 32;
constexpr unsigned pbCompleteMarker = 42;
constexpr unsigned pbReservedB = 44;
constexpr unsigned pbExpectedEntryPoint = 54;

// Option bits of ParameterBlock::flags. Every bit the stub reads; others are ignored.
constexpr uint32_t flagOverwriteAll = 0x2;      // "Overwrite files without prompting" starts ticked
constexpr uint32_t flagCustomCaption = 0x10;    // TextHeader string 4 becomes customCaption
constexpr uint32_t flagEncrypted = 0x100;       // first Unzip asks for the password
constexpr uint32_t flagUnattended = 0x200;      // unattended mode by default
constexpr uint32_t flagCrcAfterHeaders = 0x800; // stubCrc range starts at the section table
constexpr uint32_t flagMultiDisk = 0x1000;      // the archive spans several disks
constexpr uint32_t flagPartsNamedExe = 0x8000;  // parts are NAME.EXE, not NAME.ZIP
constexpr uint32_t flagCaptionSetup = 0x40000;  // main dialog captioned customCaption or "Setup"
constexpr uint32_t flagQuestionYesNo = 0x80000; // start-up question: Yes/No
constexpr uint32_t flagQuestionOkCancel = 0x100000; // with 0x80000: OK/Cancel
constexpr uint32_t flagRunProgram = 0x200000;       // installer mode: TextHeader strings 6 and 7
constexpr uint32_t flagKeepFolder = 0x400000;       // with 0x200000: the folder stays afterwards

// The size of the PE signature, file header and optional header: with
// flagCrcAfterHeaders the stubCrc range starts this far after e_lfanew, where
// the section table begins. The stub is PE32; its 64-bit twin is PE32+, whose
// optional header is 16 bytes longer.
constexpr uint32_t pe32HeadersSize = 4 + 20 + 224;
constexpr uint32_t pe32PlusHeadersSize = 4 + 20 + 240;

// TextHeader: five NUL-terminated strings, at most this many bytes in all.
constexpr uint32_t textHeaderMaxSize = 1256;
constexpr uint32_t textFolderMax = 260;   // string 1, default target folder
constexpr uint32_t textQuestionMax = 513; // string 3, start-up question
constexpr uint32_t textCaptionMax = 64;   // string 4, custom caption
constexpr uint32_t textInfoMax = 511;     // string 5, information text

// Installer mode (flagRunProgram): two more strings after the fifth, in the
// same code page. The extractor unpacks into a new private folder (or, with
// flagKeepFolder and a default target folder, into that one), starts the
// program from there and hands back its exit code.
//   string 6  the program: an entry name of the archive, with '\' between
//             its components (a file, not a folder; checked by the builder)
//   string 7  its arguments; runArgumentsPlaceholder, at most once, stands
//             for the arguments the self-extractor itself was given
// The region may then be longer by the two strings with their terminators.
// Without flagRunProgram the TextHeader has five strings, as ever.
constexpr uint32_t textProgramMax = 200;   // string 6, as an entry name
constexpr uint32_t textArgumentsMax = 260; // string 7
constexpr uint32_t textHeaderRunMaxSize =
    textHeaderMaxSize + textProgramMax + 1 + textArgumentsMax + 1;
#define RUN_ARGUMENTS_PLACEHOLDER "%*"

// Characteristics of the payload section "_tolvex_": initialised data,
// readable, writable, executable, discardable.
constexpr uint32_t payloadSectionCharacteristics = 0xE2000040;
#define PAYLOAD_SECTION_NAME "_tolvex_"
