// Archive extraction: the front-to-back walk over the ZIP records, the entry
// pipeline, the byte streams between archive, decoder and output file, target
// paths and folders, and multi-disk sets.
#pragma once

#include <cstdint>

// --- archive walk (walk.cpp) ---
void walkArchive();
void readEntryName(uint32_t length, char* buffer);
void skipCentralRecord();
void readEndRecord();

// --- entry pipeline (entry.cpp) ---
void extractEntry();
int confirmOverwrite();
void extractEntryData();
void createOutputFile();
void stampFileTime();
void showUnzippingStatus();

// --- entry streams (streams.cpp) ---
// EntryInput: one byte of the entry's data into cell; 8, or 0 at the end of the data.
int nextInputByte(uint16_t* cell);
int32_t refillInput();
// EntryOutput: the first n bytes of the decoder's window as decoded output.
void flushWindow(uint32_t n);
int flushOutput();
void checkWrite(uint32_t written);

// --- target paths and folders (paths.cpp) ---
void buildTargetPath();
void createFolderChain();
bool isValidDrive(const char* path);
bool pathExists(const char* path, int* isFolder);
bool makeFolder(const char* path);
char* fileNamePart(const char* path);
void appendSeparator(char* path);
void trimTrailingSeparator(char* path);
bool hasUnsupportedChars(const char* path);
bool envTempFolder(const char* name, char* buffer);
bool windowsTempFolder(char* buffer);
bool defaultTargetFolder(char* target);
void resolveInitialFolder();
uint32_t textLength(const char* text);

// --- multi-disk sets (multi_disk.cpp) ---
uint16_t readDiskNumber(const char* drive);
void requestDisk(uint16_t number, int namedExe);
