/*
 * Traces an export as lines of text: the opening and closing handlers each write a bracketed
 * label, and the text handler writes the form, rule and page records whose position changed, then
 * a hexadecimal dump of the chunk. WriteText and WriteDump send their lines through WriteBytes to
 * the end of the file, while the record dumps are handed the file itself. For the hexadecimal
 * lines, WriteDump lends a buffer to Fill_Line, which points fLine at it; the drawing helpers
 * append through fLine, so they need that done first.
 */
#include "TL_Tokens_exp.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "BCommon.h"
#include "BFailure.h"
#include "BFile.h"
#include "BUnicode.h"

XDescribe TL_TOKENS_EXP = {
    "Tokens", "Tokens", 0, 0, 0x7F, 0x2F, 0x18, 0x00BB, 1,
    {
        {0, BFourCC("TEXT"), BFourCC("CWIE"), "", "txt"},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
    },
    0, {}, {}, nullptr,
};

CBaseTranslator* TL_TOKENS_EXP_NEW(XDescribe* describe) { return new (std::nothrow) CTokensExporter(describe); }

namespace {

const char kEquals[] = "================================================================================";
const char kHyphens[] = "--------------------------------------------------------------------------------";
const char kHex[] = "0123456789ABCDEF";
// A length byte of 3, then a colon and two spaces, in the layout AppendString reads.
const unsigned char kColon[] = "\003:  ";

} // namespace

// A position of -1 matches no record numbered from 0 up, so the first chunk dumps all three
// records.
CTokensExporter::CTokensExporter(XDescribe* describe)
    : CExporter(describe), fFormPosition(-1), fRulePosition(-1), fPagePosition(-1), fLine(nullptr)
{
}

void CTokensExporter::HandleInitAll()
{
    ReadPreferencesFile();
    WritePreferencesFile();
    Reply();
}

void CTokensExporter::Label(const char* text)
{
    WriteText("%s", text);
    Reply();
}

void CTokensExporter::HandleOpenHeader() { Label("[Header]"); }
void CTokensExporter::HandleOpenFooter() { Label("[Footer]"); }
void CTokensExporter::HandleOpenComment() { Label("[Comment]"); }
void CTokensExporter::HandleOpenBookMark() { Label("[BookMark]"); }
void CTokensExporter::HandleOpenFootnote() { Label("[Footnote]"); }
void CTokensExporter::HandleOpenEndnote() { Label("[Endnote]"); }
void CTokensExporter::HandleOpenGraphic() { Label("[Graphic]"); }
void CTokensExporter::HandleOpenMain() { Label("[Main]"); }
void CTokensExporter::HandleCloseHeader() { Label("[Closing Header]"); }
void CTokensExporter::HandleCloseFooter() { Label("[Closing Footer]"); }
void CTokensExporter::HandleCloseComment() { Label("[Closing Comment]"); }
void CTokensExporter::HandleCloseBookMark() { Label("[Closing BookMark]"); }
void CTokensExporter::HandleCloseFootnote() { Label("[Closing Footnote]"); }
void CTokensExporter::HandleCloseEndnote() { Label("[Closing Endnote]"); }
void CTokensExporter::HandleCloseGraphic() { Label("[Closing Graphic]"); }
void CTokensExporter::HandleCloseMain() { Label("[Closing Main]"); }

void CTokensExporter::HandleWriteText()
{
    WriteText("%s", kEquals);
    // The position is stored after the dump, so a dump that throws leaves the record counted as
    // not yet written.
    if (fFormPosition != fBlock->form.position) {
        DumpForm(fBlock->form, fFile);
        WriteText("%s", kHyphens);
        fFormPosition = (int16_t)fBlock->form.position;
    }
    if (fRulePosition != fBlock->rule.position) {
        DumpRule(fBlock->rule, fFile);
        WriteText("%s", kHyphens);
        fRulePosition = (int16_t)fBlock->rule.position;
    }
    if (fPagePosition != fBlock->page.position) {
        DumpPage(fBlock->page, fFile);
        WriteText("%s", kHyphens);
        fPagePosition = (int16_t)fBlock->page.position;
    }
    WriteDump();
    WriteText("%s", kEquals);
    Reply();
}

void CTokensExporter::WriteBytes(const void* bytes, uint32_t length)
{
    FAILED_NIL(fFile);
    // At the end of the data fork, where the record dumps put their lines too.
    FAILED_ERR(fFile->Write((void*)bytes, length, 2, 0));
}

void CTokensExporter::WriteText(const char* format, ...)
{
    char line[4096];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text needs, not what it stored, so n is clamped
    // before it is used as an index. A text of 5000 characters gives 5000, is cut to 4094 and goes
    // out as 4095 bytes, the return taking the place of the terminating zero.
    int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0) n = 0;
    if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
    line[n++] = '\r';
    WriteBytes(line, (uint32_t)n);
}

void CTokensExporter::WriteDump()
{
    int32_t count = fBlock->textLength;
    try {
        std::unique_ptr<CUnicode> converter(new CUnicode((uint32_t)Lang2UCode(GetLangOfForm(fBlock->form)), 1));
        unsigned char line[256];
        for (int32_t offset = 0; offset < count; offset += 8) {
            Fill_Line(offset, (uint16_t*)fBlock->textBuffer, line, converter.get());
            WriteBytes(line + 1, line[0]);
        }
    } catch (CFail& f) {
        // A failure ends the hexadecimal lines early but goes no further, so the count line below
        // is still attempted.
        f.Hook();
    } catch (std::bad_alloc&) {
    }
    char text[64];
    int n = std::snprintf(text, sizeof text, "*** %d character%s%s", (int)count, count == 1 ? "" : "s", "\r");
    WriteBytes(text, (uint32_t)n);
}

void CTokensExporter::Append(unsigned char c)
{
    // The length byte can count 255 characters, which just fills the 256-byte buffer of WriteDump;
    // further ones are dropped.
    if (fLine[0] < 255) fLine[++fLine[0]] = c;
}

void CTokensExporter::AppendString(const unsigned char* pascal)
{
    for (int i = 1; i <= pascal[0]; i++) Append(pascal[i]);
}

void CTokensExporter::DrawHex6(uint32_t value)
{
    // Highest digit first: offset 24 becomes 000018. Bits above the low 24 do not show.
    for (int shift = 20; shift >= 0; shift -= 4) Append((unsigned char)kHex[(value >> shift) & 0xF]);
}

void CTokensExporter::DrawHex4(uint16_t value)
{
    for (int shift = 12; shift >= 0; shift -= 4) Append((unsigned char)kHex[(value >> shift) & 0xF]);
}

void CTokensExporter::Four_Blanks()
{
    for (int i = 0; i < 4; i++) Append(' ');
}

// A line takes at most 61 characters: 6 offset digits, 3 of separator, 8 groups of 5, 3 blanks, up
// to 8 text characters and the return. An offset at or past the end gives an empty line without a
// return.
void CTokensExporter::Fill_Line(int32_t offset, uint16_t* units, unsigned char* line, CUnicode* converter)
{
    fLine = line;
    line[0] = 0;
    int32_t count = fBlock->textLength;
    if (offset >= count) return;
    DrawHex6((uint32_t)offset);
    AppendString(kColon);
    for (int32_t i = 0; i < 8; i++) {
        // Places past the end of the chunk are filled with blanks, so the text column of a short
        // last line stays aligned.
        if (offset + i < count)
            DrawHex4(units[offset + i]);
        else
            Four_Blanks();
        Append(' ');
    }
    Append(' ');
    Append(' ');
    Append(' ');
    for (int32_t i = 0; i < 8 && offset + i < count; i++) {
        // Control bytes show as a dot, so a return inside the text cannot break the dump line.
        unsigned int byte = converter ? (unsigned int)converter->Translate(units[offset + i]) & 0xFF : 0;
        Append(byte < 32 ? '.' : (unsigned char)byte);
    }
    Append(13);
}
