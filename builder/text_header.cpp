#include "builder/text_header.h"

#include "format/parameter_block.h"

namespace {

void checkString(const std::string& s, const char* what, uint32_t limit) {
    if (s.find('\0') != std::string::npos)
        throw BuildError(std::string("the ") + what + " contains a NUL byte");
    if (s.size() > limit)
        throw BuildError(std::string("the ") + what + " is " + std::to_string(s.size()) +
                         " bytes long; at most " + std::to_string(limit) + " are allowed");
}

} // namespace

Bytes makeTextHeader(const TextHeaderStrings& text) {
    checkString(text.folder, "default folder", textFolderMax);
    checkString(text.question, "start-up question", textQuestionMax);
    checkString(text.caption, "caption", textCaptionMax);
    checkString(text.info, "information text", textInfoMax);
    if (text.folder.empty() && text.question.empty() && text.caption.empty() && text.info.empty())
        return {};
    const std::string unused; // string 2
    Bytes out;
    for (const std::string* s :
         {&text.folder, &unused, &text.question, &text.caption, &text.info}) {
        out.insert(out.end(), s->begin(), s->end());
        out.push_back(0);
    }
    if (out.size() > textHeaderMaxSize)
        throw BuildError("the texts take " + std::to_string(out.size()) +
                         " bytes with their terminators; at most " +
                         std::to_string(textHeaderMaxSize) + " are allowed in all");
    return out;
}
