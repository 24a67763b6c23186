#include "builder/output/text_header.h"

#include "builder/input/names.h"
#include "format/parameter_block.h"

namespace {

// The option that gives each text, for messages.
constexpr const char* folderText = "the default folder (--folder)";
constexpr const char* questionText = "the start-up question (--question)";
constexpr const char* captionText = "the caption (--caption or --setup-caption=)";
constexpr const char* infoText = "the information text (--info)";
constexpr const char* programText = "the program of --run";
constexpr const char* argumentsText = "the arguments of --run";

void checkString(const std::string& s, const char* what, uint32_t limit, unsigned codePage) {
    if (s.find('\0') != std::string::npos)
        throw BuildError(std::string(what) + " holds a NUL byte");
    if (s.size() > limit)
        throw BuildError(std::string(what) + " takes " + std::to_string(s.size()) + " bytes" +
                         (codePage ? " in code page " + std::to_string(codePage) : "") +
                         "; at most " + std::to_string(limit) + " are allowed");
}

Bytes joinStrings(const TextHeaderStrings& text, const std::string& second) {
    Bytes out;
    for (const std::string* s :
         {&text.folder, &second, &text.question, &text.caption, &text.info}) {
        out.insert(out.end(), s->begin(), s->end());
        out.push_back(0);
    }
    if (text.run) {
        for (const std::string* s : {&text.program, &text.arguments}) {
            out.insert(out.end(), s->begin(), s->end());
            out.push_back(0);
        }
    }
    return out;
}

} // namespace

TextHeaderStrings textsInCodePage(const TextHeaderStrings& utf8, unsigned codePage) {
    TextHeaderStrings out;
    // The folder is a path the extractor takes apart at every backslash byte,
    // as it does a name.
    out.folder = nameToCodePage(utf8.folder, codePage, folderText);
    out.question = toCodePage(utf8.question, codePage, questionText);
    out.caption = toCodePage(utf8.caption, codePage, captionText);
    out.info = toCodePage(utf8.info, codePage, infoText);
    out.codePage = utf8.codePage;
    out.run = utf8.run;
    out.program = utf8.program;
    out.arguments = toCodePage(utf8.arguments, codePage, argumentsText);
    return out;
}

Bytes makeTextHeader(const TextHeaderStrings& text) {
    checkString(text.folder, folderText, textFolderMax, text.codePage);
    checkString(text.question, questionText, textQuestionMax, text.codePage);
    checkString(text.caption, captionText, textCaptionMax, text.codePage);
    checkString(text.info, infoText, textInfoMax, text.codePage);
    checkString(text.program, programText, textProgramMax, text.codePage);
    checkString(text.arguments, argumentsText, textArgumentsMax, text.codePage);
    bool noTexts =
        text.folder.empty() && text.question.empty() && text.caption.empty() && text.info.empty();
    if (noTexts && text.codePage == 0 && !text.run) return {};
    Bytes out = joinStrings(text, "");
    // The limit is the five strings'; installer mode's two come on top.
    uint64_t runSize = text.run ? text.program.size() + text.arguments.size() + 2 : 0;
    if (out.size() - runSize > textHeaderMaxSize)
        throw BuildError("the texts take " + std::to_string(out.size() - runSize) +
                         " bytes with their terminators; at most " +
                         std::to_string(textHeaderMaxSize) + " are allowed in all");
    if (text.codePage != 0) {
        Bytes marked = joinStrings(text, "cp" + std::to_string(text.codePage));
        if (marked.size() - runSize <= textHeaderMaxSize) return marked;
    }
    return out;
}

unsigned recordedCodePage(const std::string& secondString) {
    if (secondString.size() < 3 || secondString.size() > 6 || !secondString.starts_with("cp") ||
        secondString.find_first_not_of("0123456789", 2) != std::string::npos)
        return 0;
    unsigned codePage = unsigned(std::stoul(secondString.substr(2)));
    return isSupportedCodePage(codePage) ? codePage : 0;
}
