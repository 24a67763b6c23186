// Sizes of the buffers and text blocks that more than one layer handles.
#pragma once

constexpr unsigned pathBufferSize = 261;      // 260 characters and the terminator
constexpr unsigned entryNameBufferSize = 264; // a name of at most 200, or a target path
constexpr unsigned inflateWindowSize = 32768; // the decoder's sliding window
constexpr unsigned inflateWindowAlloc = 32776;
constexpr unsigned streamBufferSize = 2048; // EntryInput and EntryOutput pieces
constexpr unsigned streamBufferAlloc = 2068;
constexpr unsigned messageBufferSize = 500;
constexpr unsigned customCaptionSize = 65;
constexpr unsigned infoTextSize = 512;
constexpr unsigned startupQuestionSize = 514;
