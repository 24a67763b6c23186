// What the builder tells the user on standard error: warnings, what
// --verbose tells, the progress line, the fatal message.
#pragma once

#include "builder/pack/compress.h"

#include <functional>
#include <string>

void warn(const std::string& text);
void note(const std::string& text);

// Whether to tell how the build goes: on a terminal, unless -q. Off a
// terminal only warnings and errors are written.
bool chatty(bool quiet);

// The progress line's writer, its rate counted from now; clearProgress
// wipes the line once the work is done.
std::function<void(const CompressProgress&)> progressLine();
void clearProgress();

// A message as the terminal should show it: its lines kept, any other control
// character (from a name, say) written out.
std::string messageText(const std::string& message);
