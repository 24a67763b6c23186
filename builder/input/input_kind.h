// Which input is taken for an archive whose entries are packed again, and
// which is packed as a file.
#pragma once

#include <string>

// Whether the file at path is to be taken for a ZIP archive: a file named
// .zip (whatever it holds, to say what is wrong with a damaged one), or a
// program with a ZIP archive at its end (a self-extractor). Any other file
// (a .docx, a .jar: ZIP archives too) is not.
bool looksLikeArchive(const std::string& path);
