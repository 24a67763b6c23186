// The compiled-in catalogue data, decoded with zlib (a decoder that is not
// ours): the offset table, every message text and both dialog templates, field
// by field, against the texts and layouts the program is meant to show.
#include "catalogue/catalogue.h"
#include "format/byte_cursor.h"

#include <gtest/gtest.h>
#include "zlib_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Each test decodes the stream again and gets its own copy, so no test depends on another. The
// stream is unpacked by zlib alone, so a fault in the program's own decoder cannot hide a fault in
// the data.
Bytes decodedCatalogue() {
    return zlibraw::inflate(catalogueStream, catalogueStreamLength);
}

// Reads from the entry's offset up to the first zero byte, so an entry that begins with its
// terminator gives "". n has to be below catalogueMainDialog: the entry with that number is a
// binary template, not a text.
std::string message(const Bytes& catalogue, int n) {
    return reinterpret_cast<const char*>(catalogue.data() + catalogueOffsets[n]);
}

// --- offsets and messages ---

TEST(CatalogueData, MessagesLieBackToBackBeforeTheTemplate) {
    Bytes catalogue = decodedCatalogue();
    EXPECT_EQ(catalogueOffsets[0], 0u);
    // The last round compares the end of the last message with the start of the template, so a gap
    // or an overlap anywhere in the table shows up. The + 1 counts the terminator: entry 7,
    // "NOAUTO", has 6 characters and takes 7 bytes, so entry 8 must begin 7 bytes after it.
    for (int n = 0; n < catalogueMainDialog; n++) {
        uint32_t end = catalogueOffsets[n] + uint32_t(message(catalogue, n).size()) + 1;
        EXPECT_EQ(end, catalogueOffsets[n + 1]) << "entry " << n;
    }
    uint32_t templateAt = catalogueOffsets[catalogueMainDialog];
    // The 650 bytes include the zero bytes after the last control, which the layout test below
    // checks one by one.
    EXPECT_EQ(catalogue.size(), templateAt + 650);
    // The decoded catalogue leaves the block's sentinels alone, and the 1024
    // bytes the main dialog is started from stay inside the block.
    EXPECT_LE(catalogue.size(), catalogueSentinelAt);
    // This bound is tighter than the one before it, because 1024 bytes are copied while the
    // template holds only 650. With the sentinels at 5617, the template may begin at 4593 at the
    // latest, so longer messages can break this check while the catalogue itself still fits.
    EXPECT_LE(templateAt + mainTemplateCopySize, catalogueSentinelAt);
}

// The texts are compared whole, with their line breaks, double spaces and placeholders, so a
// change to a message has to be made here too. Numbers missing from this table are either in the
// list of empty entries further down or, like 12, 27, 33, 40 and 43, in neither list.
TEST(CatalogueData, MessagesAreTheProgramsTexts) {
    struct Case {
        int n;
        const char* text;
    } cases[] = {
        {0, "This is an incomplete self-extractor;\nplease re-create the file and try again."},
        {1, "Please insert disk %d in drive %s."},
        {2, "Please insert last disk of set in drive %s."},
        {4, "The disk in the drive appears to be\nmissing or has an incorrect label.\n"
            "Insert disk number %d."},
        {5, "No password specified"},
        {6, "Incorrect password specified"},
        {7, "NOAUTO"},
        {8, "Setup"},
        {9, "AUTO"},
        {10, "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"},
        {11, "Abort unzip operation?"},
        {13, "Unzip Aborted"},
        {16, "File %s already exists.  Overwrite file?"},
        {17, "No folder specified."},
        {21, "%d file(s) unzipped successfully"},
        {22, "To unzip all files in %s to the specified folder press the Unzip button."},
        {28, "Can't create output file: %s"},
        {29, "Unsupported compression method"},
        {30, "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file "
             "transfer error."},
        {31, "Invalid ZIP header.  Possible cause: file transfer error."},
        {32, "Could not create \"%s\" - unzip operation cancelled."},
        {34, "Unzipping %s"},
        {35, "Error writing to %s.  Possible cause: disk full."},
        {36, "Error reading %s.  Possible cause: bad disk or file transfer error."},
        {37, "I/O error on file.  Possible cause: file transfer error."},
        {38, "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the "
             "folder specified in the \"Unzip To Folder\" field. This folder will be created if "
             "it does not exist.\n\nYou can also unzip this file with a standard zip utility "
             "like Tolvex or PKUNZIP."},
        {39, "Zip file is damaged, truncated, or has been changed since it was created.   If you "
             "downloaded this file, try downloading again."},
        {45, "Drive %s is not a valid drive, unzip operation cancelled."},
        {48, "Unzip to Folder:"},
        {49, "TEMP"},
        {50, "Zip contains filenames longer than are allowed by\nWindows. Tolvex "
             "Self-Extractor cannot process this\nZip file."},
        {51, "this self-extractor file"},
    };
    Bytes catalogue = decodedCatalogue();
    for (const Case& c : cases)
        EXPECT_EQ(message(catalogue, c.n), c.text) << "message " << c.n;
}

// These texts are checked by their shape and not word for word, so their wording, edition and
// build number may change without an edit here, as long as the fixed parts, line counts and
// placeholders stay.
TEST(CatalogueData, OurOwnTextsKeepTheirShape) {
    Bytes catalogue = decodedCatalogue();

    // 27: the fixed sentence, an empty line, then one paragraph of ours.
    std::string notFound = message(catalogue, msgArchiverNotFound);
    const std::string head = "Tolvex not found on your system.\n\n";
    // This has to stop the test on failure: substr below throws when the text is shorter than
    // head. compare itself copes with a short text and just reports a difference.
    ASSERT_EQ(notFound.compare(0, head.size(), head), 0) << notFound;
    std::string paragraph = notFound.substr(head.size());
    EXPECT_FALSE(paragraph.empty());
    // head already takes the two line breaks of the empty line, so one more here would mean a
    // second line or paragraph.
    EXPECT_EQ(paragraph.find('\n'), std::string::npos);
    // The first letter is left out so that the word matches with a capital or a small e.
    EXPECT_NE(paragraph.find("valuation"), std::string::npos)
        << "the paragraph says where evaluation versions come from: " << paragraph;

    // 43: five lines, the first fixed, the third empty.
    std::string about = message(catalogue, msgAbout);
    std::vector<std::string> lines;
    // Splits at each line break and keeps empty pieces: "a\n\nb" gives "a", "" and "b". The last
    // piece is stored before the loop ends; there end is npos, and substr cuts the huge length
    // down to what is left. A line break at the very end would add an empty sixth line and fail
    // the count.
    for (size_t at = 0;;) {
        size_t end = about.find('\n', at);
        lines.push_back(about.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 5u) << about;
    EXPECT_EQ(lines[0], "This self-extracting Zip file was created by");
    EXPECT_NE(lines[1].find("Tolvex Self-Extractor"), std::string::npos);
    EXPECT_EQ(lines[2], "");
    EXPECT_FALSE(lines[3].empty());
    EXPECT_FALSE(lines[4].empty());

    // The About text's second line: the product, its edition and build
    // number as the build gave them (no placeholder left).
    EXPECT_EQ(about.find('@'), std::string::npos) << about;
    EXPECT_NE(lines[1].find(", build "), std::string::npos) << lines[1];

    // The unsafe-name, path-too-long and unsupported-encryption messages take
    // the name once.
    std::string unsafe = message(catalogue, msgUnsafeName);
    std::string tooLong = message(catalogue, msgPathTooLong);
    std::string encryption = message(catalogue, msgUnsupportedEncryption);
    EXPECT_NE(tooLong.find("too long"), std::string::npos) << tooLong;
    for (const std::string& text : {unsafe, tooLong, encryption}) {
        // Needed before the next check, which would also hold for a text without any %s, since
        // find and rfind then both give npos. Equal positions mean a single %s, and the third
        // check makes sure that no other percent sign comes before it.
        EXPECT_NE(text.find("%s"), std::string::npos) << text;
        EXPECT_EQ(text.find("%s"), text.rfind("%s")) << text;
        EXPECT_EQ(text.find('%'), text.find("%s")) << text;
    }

    // No text of ours names a web or mail address.
    for (const std::string& text : {notFound, about, unsafe, tooLong, encryption})
        for (const char* address : {"http", "www.", ".com", "@"})
            EXPECT_EQ(text.find(address), std::string::npos) << text;
}

// An empty entry still takes one byte, its terminator, so its number keeps an offset of its own:
// entries 18, 19 and 20 begin one byte apart.
TEST(CatalogueData, NumbersTheProgramNeverShowsAreEmpty) {
    Bytes catalogue = decodedCatalogue();
    for (int n : {3, 14, 15, 18, 19, 20, 23, 24, 25, 26, 41, 42, 44, 46, 47})
        EXPECT_EQ(message(catalogue, n), "") << "entry " << n;
}

// --- dialog templates ---

// A reader over a DLGTEMPLATE in the standard in-memory layout.
struct TemplateReader {
    // All the readers below move this one position forward, so they must be called in the order in
    // which the fields are stored.
    ByteReader cursor;

    uint16_t word() {
        uint16_t v = takeU16(cursor);
        EXPECT_FALSE(cursor.overrun) << "the template ends inside a field";
        return v;
    }
    uint32_t dword() {
        uint32_t v = takeU32(cursor);
        EXPECT_FALSE(cursor.overrun) << "the template ends inside a field";
        return v;
    }
    // Coordinates are signed 16-bit values in the template, so 0xFFFF reads as -1.
    int16_t coordinate() { return int16_t(word()); }
    // A UTF-16 text up to its terminator; every character must be ASCII.
    std::string text() {
        std::string s;
        for (uint16_t c; (c = word()) != 0;) {
            // The check also makes the cast to char below lossless. The cursor already stands
            // behind the character, hence the - 2 in the message. The terminator is consumed as
            // well, so an empty text takes 2 bytes and the next field follows directly.
            EXPECT_LT(c, 0x80) << "non-ASCII character at " << cursor.at - 2;
            s += char(c);
        }
        return s;
    }
};

struct Control {
    uint32_t style;
    uint16_t id;
    uint16_t classOrdinal; // 0 when the class is named
    std::string className;
    int16_t x, y, cx, cy;
    std::string text;
};

struct Dialog {
    uint32_t style;
    int16_t x, y, cx, cy;
    std::string title;
    uint16_t pointSize;
    std::string face;
    std::vector<Control> controls;
    size_t end; // where the last control ends
};

// bytes must begin with the template itself, because the 4-byte boundaries are counted from index
// 0. The point size and face are read unconditionally, though a template has them only when its
// style includes DS_SETFONT.
Dialog parseTemplate(const Bytes& bytes) {
    TemplateReader r{{bytes}};
    Dialog d{};
    d.style = r.dword();
    EXPECT_EQ(r.dword(), 0u) << "dialog extended style";
    uint16_t count = r.word();
    d.x = r.coordinate();
    d.y = r.coordinate();
    d.cx = r.coordinate();
    d.cy = r.coordinate();
    // A zero word means that there is no menu, and likewise no special class below. Anything else
    // would be followed by more data that is not read here, and every later field would be
    // misplaced.
    EXPECT_EQ(r.word(), 0u) << "menu";
    EXPECT_EQ(r.word(), 0u) << "dialog class";
    d.title = r.text();
    d.pointSize = r.word();
    d.face = r.text();
    for (uint16_t i = 0; i < count; i++) {
        // Each control begins on a 4-byte boundary; the padding is zero.
        while (r.cursor.at % 4) {
            // In the main dialog the header ends at 54 (22 bytes of fixed fields, 2 for the empty
            // title, 2 for the point size, 28 for the face), so two padding bytes lead to the
            // first control at 56.
            EXPECT_EQ(bytes[r.cursor.at], 0) << "padding at " << r.cursor.at;
            r.cursor.at++;
        }
        // The zeroed start matters: only one of classOrdinal and className is filled below, and
        // expectControls compares both.
        Control c{};
        c.style = r.dword();
        EXPECT_EQ(r.dword(), 0u) << "control " << i << " extended style";
        c.x = r.coordinate();
        c.y = r.coordinate();
        c.cx = r.coordinate();
        c.cy = r.coordinate();
        c.id = r.word();
        // The class is either the word 0xFFFF and an ordinal, 4 bytes in all, or a UTF-16 name.
        // The marker is looked at without moving the cursor, because in the other case these two
        // bytes are the name's first character.
        if (r.cursor.at + 2 <= bytes.size() && bytes[r.cursor.at] == 0xFF &&
            bytes[r.cursor.at + 1] == 0xFF) {
            r.word();
            c.classOrdinal = r.word();
        } else {
            c.className = r.text();
        }
        c.text = r.text();
        // A size other than zero would mean extra bytes before the next control, which this parser
        // does not skip.
        EXPECT_EQ(r.word(), 0u) << "control " << c.id << " creation data";
        d.controls.push_back(c);
    }
    // Padding is skipped only in front of a control, so this is the exact end of the last one,
    // before any filler.
    d.end = r.cursor.at;
    return d;
}

// The ordinals by which a template refers to the predefined window classes instead of naming them.
constexpr uint16_t button = 0x0080, edit = 0x0081, staticText = 0x0082;

// Controls are compared by position, since their order in the template is also the tab order. The
// size check leaves only this function, not the calling test, and keeps the indexing below within
// both lists.
void expectControls(const std::vector<Control>& actual, const std::vector<Control>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        const Control& a = actual[i];
        const Control& e = expected[i];
        SCOPED_TRACE("control " + std::to_string(i + 1) + ", id " + std::to_string(e.id));
        EXPECT_EQ(a.id, e.id);
        EXPECT_EQ(a.style, e.style);
        EXPECT_EQ(a.classOrdinal, e.classOrdinal);
        EXPECT_EQ(a.className, e.className);
        EXPECT_EQ(a.x, e.x);
        EXPECT_EQ(a.y, e.y);
        EXPECT_EQ(a.cx, e.cx);
        EXPECT_EQ(a.cy, e.cy);
        EXPECT_EQ(a.text, e.text);
    }
}

// Both dialogs share style and font.
void expectHeader(const Dialog& d, int16_t x, int16_t y, int16_t cx, int16_t cy,
                  const char* title) {
    EXPECT_EQ(d.style, 0x90C800C4u);
    EXPECT_EQ(d.x, x);
    EXPECT_EQ(d.y, y);
    EXPECT_EQ(d.cx, cx);
    EXPECT_EQ(d.cy, cy);
    EXPECT_EQ(d.title, title);
    EXPECT_EQ(d.pointSize, 8);
    EXPECT_EQ(d.face, "MS Sans Serif");
}

void expectZeroTail(const Bytes& bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; i++)
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(CatalogueData, MainDialogTemplateIsTheLayout) {
    Bytes catalogue = decodedCatalogue();
    uint32_t at = catalogueOffsets[catalogueMainDialog];
    // Checked before the cut below, which needs at to lie inside the catalogue.
    ASSERT_EQ(catalogue.size(), at + 650u);
    Bytes bytes(catalogue.begin() + at, catalogue.end());

    // The copy puts the template at index 0, as parseTemplate needs; its offset in the catalogue
    // need not be a multiple of 4.
    Dialog d = parseTemplate(bytes);
    expectHeader(d, 94, 23, 230, 114, "");
    // Ids 1 and 2 are IDOK and IDCANCEL, so Unzip and Close are what the Enter and Escape keys
    // trigger. The ampersands are part of the stored texts and mark the access keys.
    expectControls(
        d.controls,
        {
            {0x50020080, 101, staticText, "", 6, 6, 162, 24, ""},
            {0x50020000, 105, staticText, "", 6, 32, 74, 8, "Unzip to &folder: "},
            {0x50810080, 106, edit, "", 6, 40, 108, 12, ""},
            {0x50010000, 115, button, "", 118, 39, 50, 14, "&Browse..."},
            {0x50010003, 102, button, "", 6, 56, 161, 10, "&Overwrite files without prompting"},
            {0x50010003, 111, button, "", 6, 70, 166, 10, ""},
            {0x50010001, 1, button, "", 174, 6, 50, 14, "&Unzip"},
            {0x50010000, 113, button, "", 174, 24, 50, 14, "Run &Tolvex"},
            {0x50010000, 2, button, "", 174, 42, 50, 14, "&Close"},
            {0x50010000, 112, button, "", 174, 60, 50, 14, "&About"},
            {0x50010000, 104, button, "", 174, 78, 50, 14, "&Help"},
            {0x50020080, 103, staticText, "", 17, 82, 153, 8, ""},
            {0x50020081, 109, staticText, "", 0, 101, 230, 8, ""},
            {0x50800000, 201, 0, "meter", 6, 98, 218, 12, ""},
        });
    // 642 bytes of template and 8 zero bytes make up the 650.
    EXPECT_EQ(d.end, 642u);
    expectZeroTail(bytes, d.end, bytes.size());
}

TEST(CatalogueData, PasswordDialogTemplateIsTheLayout) {
    // This template has a stream of its own outside the catalogue, so it already begins at index 0
    // and needs no cutting.
    Bytes bytes = zlibraw::inflate(passwordTemplateStream, passwordTemplateStreamLength);
    ASSERT_EQ(bytes.size(), 406u + 8u);
    EXPECT_LE(bytes.size(), passwordTemplateBlockSize);

    Dialog d = parseTemplate(bytes);
    expectHeader(d, 71, 71, 186, 76, "Tolvex Self-Extractor - Password");
    expectControls(d.controls, {
                                   {0x50020000, 401, staticText, "", 6, 6, 174, 24,
                                    "This self-extracting Zip file is password protected.\n\n"
                                    "Please type the &password:"},
                                   {0x508100A0, 402, edit, "", 6, 38, 174, 12, ""},
                                   {0x50010001, 1, button, "", 35, 56, 50, 14, "OK"},
                                   {0x50010000, 2, button, "", 101, 56, 50, 14, "Cancel"},
                               });
    EXPECT_EQ(d.end, 406u);
    expectZeroTail(bytes, d.end, bytes.size());
}

} // namespace
