// SfxState: the one process-wide state record of the self-extractor.
//
// Every subsystem keeps its fields here; the comment on each group names the
// code that owns it. Buffers and handles belong to the record for the life of
// the process and are released by releaseState() at the end of runExtractor().
#pragma once

#include "../platform/win32.h"
#include "../format/zip_records.h"
#include "../format/parameter_block.h"
#include "sizes.h"

#include <cstdint>


struct HuffmanEntry;    // a decoding table entry (codec/inflate.h)
struct InflateStreams;  // the decoder's source and sink (codec/inflate.h)
struct ExtractProgress; // what a run reports to the dialog (extract/extract.h)

struct SfxState {
    // --- process, command line, options (startup/main_routine) ---
    HINSTANCE moduleInstance;
    int useCodePageFont;
    HFONT codePageFont;
    HCURSOR waitCursor;
    HCURSOR arrowCursor;
    HMODULE shellLibrary;
    FARPROC SHBrowseForFolder; // each may be none
    FARPROC SHGetMalloc;
    FARPROC SHGetPathFromIDList;
    char* customCaption;   // 65-byte global block
    char* infoText;        // 512-byte global block
    char* messageBuffer;   // 500-byte global block
    char* startupQuestion; // 514-byte global block, or none
    char exePath[pathBufferSize];
    int newShell;
    int overwriteAll;
    int unattended;
    char targetFolder[pathBufferSize];

    // --- configuration (startup/configuration) ---
    char localHeaderSig[5];
    char centralHeaderSig[5];
    char endOfCentralSig[5];
    char spanMarkerSig[5];
    char descriptorSig[5];
    uint8_t* inflateWindow; // 32,776-byte local block
    uint8_t* inputBuffer;   // 2,068-byte local block
    uint8_t* outputBuffer;  // 2,068-byte local block

    // --- message catalogue (catalogue/) ---
    char* catalogueBlock; // 5,619-byte global block, or none before buildCatalogue

    // --- archive walk and multi-disk sets (extract/walk, extract/multidisk) ---
    HFILE archiveFile; // 0 while closed
    LocalEntryHeader entryHeader;
    char entryName[entryNameBufferSize];
    char entryDisplayName[entryNameBufferSize];
    int entryEncrypted;
    int entryHasDescriptor;
    int multiDisk;
    int partsNamedExe;
    uint16_t currentDisk;

    // --- target paths (extract/paths) ---
    // The last target path whose folders were all found or made in this run
    // (its separators mark them); "" at the start of a run and after a disk
    // is requested.
    char knownFolders[entryNameBufferSize];

    // --- entry pipeline (extract/entry, extract/run) ---
    const ExtractProgress* progress; // the dialog's side of the run being made
    HFILE outputFile;                // 0 when none is open
    int32_t filesDone;

    // --- entry streams (extract/streams) and memory mode (codec/memory) ---
    const uint8_t* inputNext;
    int32_t inputAvail;
    uint8_t* outputNext;
    uint8_t* outputEnd; // in memory mode, the end of the target block
    int outputOverrun;  // in memory mode, output went beyond outputEnd
    int32_t outputCount;
    uint32_t bytesDone;
    uint32_t bytesAtMeterUpdate;
    uint32_t entryBytesWritten; // output bytes of the current entry written so far

    // --- CRC-32 (codec/crc32) ---
    uint32_t crcTable[256];
    uint32_t crcValue;

    // --- DEFLATE decoder (codec/inflate) ---
    uint16_t windowPos;
    uint8_t windowFilled; // the stream's output has filled the window: every distance reaches it
    uintptr_t bitBuffer;  // a machine word: the decoder refills it a word at a time
    uint16_t bitCount;
    uint16_t fetchedByte;
    const uint8_t* inputSegmentStart;     // first input byte that can still be handed back
    uint16_t inputPastEnd;                // fetches the source answered with its end
    HuffmanEntry* blockTables[2];         // the code sets of the block being decoded
    const InflateStreams* inflateStreams; // the source and sink of the stream being decoded

    // --- traditional decryption (codec/decrypt) and the password prompt ---
    uint32_t cipherKeys[3];
    char* password; // global block of its length plus one, or none

    // --- main dialog and meter (ui/) ---
    HWND mainDialog;
    int meterShown;
    UINT_PTR meterTimer;
};

// The one instance.
extern SfxState sfx;

// The stub's own ParameterBlock, in initialised data where the builder finds
// and patches it. Read at run time, never written.
extern ParameterBlock parameterBlock;
