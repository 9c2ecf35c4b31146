// The RTF file writer: its output targets, lookups and the head of the document.
#include "TL_RTF_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BEngine.h"
#include "BFailure.h"
#include "BFile.h"
#include "BLanguage.h"
#include "BString.h"
#include "TL_RTF_chars.h"
#include "TL_RTF_rules.h"

namespace {

const char kSource[] = "TL_RTF(exp)";

// kFormatBuffer serves two places: it is the free room WriteString guarantees to FormatSimple
// inside fPending, and the size of FormatWithLibrary's stack buffer. It must not exceed
// kPendingSize, or even an emptied fPending could not hold what FormatSimple may write.
enum : long { kFormatBuffer = 2048, kCopyBlock = 32768 };

// The range test comes before the table is read, so a family outside 0 to 7 falls back to "fnil"
// instead of indexing past the end. Family 2 gives "fswiss".
const char* FamilyWord(int16_t family)
{
    static const char* const words[] = {"fnil", "froman", "fswiss", "fmodern", "fscript", "fdecor", "ftech", "fbidi"};
    return family >= 0 && family <= 7 ? words[family] : "fnil";
}

// Matches one exact value, not a mask: 4 gives "tscfirstcol", but a combination such as 5 gives
// null, and RTF_WriteStyleSheet then writes that part without a condition word.
const char* StyleAttrWord(int16_t attr)
{
    switch (attr) {
    case 1: return "tscfirstrow";
    case 2: return "tsclastrow";
    case 4: return "tscfirstcol";
    case 8: return "tsclastcol";
    case 16: return "tscbandhorzodd";
    case 32: return "tscbandhorzeven";
    case 64: return "tscbandvertodd";
    case 128: return "tscbandverteven";
    case 256: return "tscnecell";
    case 512: return "tscnwcell";
    case 1024: return "tscsecell";
    case 2048: return "tscswcell";
    default: return nullptr;
    }
}

// Braces of ready-made RTF balance and never close a group they did not open.
bool Balanced(const char* text, long length)
{
    // A backslash is skipped together with the character after it, so an escaped brace does not
    // count as a group. "{a}}" fails when the depth drops to -1, "{a" fails because it ends at 1,
    // and an empty text passes.
    long depth = 0;
    for (long i = 0; i < length; i++) {
        if (text[i] == '\\') {
            i++;
        } else if (text[i] == '{') {
            depth++;
        } else if (text[i] == '}') {
            if (--depth < 0) return false;
        }
    }
    return depth == 0;
}

const char* ApplicationName()
{
    return program_invocation_short_name && *program_invocation_short_name ? program_invocation_short_name
                                                                            : "marlet";
}

} // namespace

// ---------------------------------------------------------------------------
// Object and output

CRTFFile::CRTFFile(XParamBlock* block, CFile* output)
    : fBlock(block), fOutput(output), fBody(nullptr), fToOutput(0), fRowIndex(0)
{
    // A temporary file of the private temporary folder, made with an exclusive create;
    // the file object removes it again when it is deleted.
    fBody = new (std::nothrow) CFile(BFourCC("temp"), BFourCC("Prlv"), 1, 0, kPermReadWrite, kPermReadWrite);
    FailedNIL(fBody, __LINE__, kSource);
    short err = fBody->Create(1);
    if (!err) err = fBody->Open();
    if (err) {
        // C++ does not run this class's destructor when its own constructor is left by a raise, so
        // the file object has to be released here before FailedErr.
        deleteIf(fBody);
        FailedErr(err, __LINE__, kSource);
    }
}

// Nothing is flushed here: bytes still in fPending are dropped, so a complete document depends on
// RTF_End having run. fOutput is left alone because the writer does not own it.
CRTFFile::~CRTFFile()
{
    deleteIf(fBody);
    while (fConverterCount > 0) delete fConverters[--fConverterCount];
}

void CRTFFile::Flush()
{
    if (fPendingLength == 0) return;
    long length = fPendingLength;
    // The count is cleared before the write, so that a write which fails and raises does not leave
    // the same bytes behind for a later Flush to send again.
    fPendingLength = 0;
    CFile* target = Target();
    short err = target ? target->Write(fPending, (unsigned long)length, kAtMark, 0) : (short)kFailNil;
    if (err) FailedErr(err, __LINE__, kSource);
}

// Keeps bytes in call order while gathering small writes. With 16380 bytes held, a 10-byte piece
// would make 16390, above 16384, so the held bytes go out first and the piece starts the buffer
// afresh. Null data or a length of 0 or less is ignored and leaves fLastByte as it was.
void CRTFFile::WriteText(const void* data, long length)
{
    if (!data || length <= 0) return;
    fLastByte = ((const char*)data)[length - 1];
    if (fPendingLength + length > kPendingSize) Flush();
    // A piece as large as the whole buffer goes straight to the target. Anything held has already
    // been flushed by the test above, so the order is kept.
    if (length >= kPendingSize) {
        CFile* target = Target();
        short err = target ? target->Write(data, (unsigned long)length, kAtMark, 0) : (short)kFailNil;
        if (err) FailedErr(err, __LINE__, kSource);
        return;
    }
    std::memcpy(fPending + fPendingLength, data, (size_t)length);
    fPendingLength += length;
}

namespace {

// The conversions control words use ("%d", "%s", "%ld", "%lld", "%u", "%c", "%%", no flags
// or widths) written straight into out; false for any other format, or when it does not
// fit, so that the C library writes it instead.
bool FormatSimple(char* out, long room, const char* format, va_list args, long& length)
{
    // Counts the bytes written so far; length is set from it only on success. After a false
    // return, out may hold part of the piece, which does no harm because WriteString has not
    // advanced fPendingLength over it.
    long at = 0;
    auto number = [&](unsigned long long m, bool negative) {
        char digits[24];
        int k = 0;
        // Digits come out lowest first and are copied back in reverse. The loop body runs at least
        // once, so 0 is written as "0", and 24 places are enough for the 20 digits of the largest
        // 64-bit value.
        do {
            digits[k++] = (char)('0' + m % 10);
            m /= 10;
        } while (m);
        // One place is reserved for a sign even when the number has none, so a positive number
        // that would just fit is refused and goes to the library instead.
        if (at + k + 1 > room) return false;
        if (negative) out[at++] = '-';
        while (k) out[at++] = digits[--k];
        return true;
    };
    for (const char* f = format; *f; f++) {
        if (*f != '%') {
            if (at >= room) return false;
            out[at++] = *f;
            continue;
        }
        switch (*++f) {
        case 'd': {
            int v = va_arg(args, int);
            // The negation is done on the unsigned value, so the most negative number gets its
            // right magnitude; negating it as a signed value would overflow.
            if (!number(v < 0 ? 0ull - (unsigned long long)(long long)v : (unsigned long long)v, v < 0)) return false;
            break;
        }
        case 'u':
            if (!number(va_arg(args, unsigned), false)) return false;
            break;
        case 'l': {
            long long v;
            if (f[1] == 'd') {
                v = va_arg(args, long);
                f += 1;
            } else if (f[1] == 'l' && f[2] == 'd') {
                v = va_arg(args, long long);
                f += 2;
            } else {
                return false;
            }
            if (!number(v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v, v < 0)) return false;
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (!text) text = "(null)";
            for (; *text; text++) {
                if (at >= room) return false;
                out[at++] = *text;
            }
            break;
        }
        case 'c':
            if (at >= room) return false;
            out[at++] = (char)va_arg(args, int);
            break;
        case '%':
            if (at >= room) return false;
            out[at++] = '%';
            break;
        // This also catches a format ending in a lone "%": the byte read is then the terminating
        // NUL, and returning here keeps the loop from stepping past it.
        default: return false;
        }
    }
    length = at;
    return true;
}

} // namespace

namespace {

// The C library's formatting of a piece, written whole however long it is.
__attribute__((noinline)) void FormatWithLibrary(CRTFFile& file, const char* format, va_list args)
{
    char buffer[kFormatBuffer];
    va_list again;
    // vsnprintf uses up the argument list it is given, so the second pass for a long piece needs a
    // copy taken before the first.
    va_copy(again, args);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) {
        va_end(again);
        Failure(kFailNil, __LINE__, kSource);
    }
    // vsnprintf returns the length without the NUL, so only n below 2048 means nothing was cut. At
    // n = 2048 the buffer holds just 2047 characters, and the piece is formatted again into 2049
    // bytes.
    if (n < (int)sizeof buffer) {
        va_end(again);
        file.WriteText(buffer, n);
        return;
    }
    // A piece that does not fit the buffer is written whole, never cut.
    std::vector<char> big;
    try {
        big.resize((size_t)n + 1);
    } catch (std::bad_alloc&) {
        va_end(again);
        Failure(kFailNil, __LINE__, kSource);
    }
    std::vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    file.WriteText(big.data(), n);
}

} // namespace

// Formats directly behind the held bytes when FormatSimple knows every conversion in the format,
// and otherwise hands the call to FormatWithLibrary, whose result comes back through WriteText.
// Both routes keep fLastByte up to date, which RTF_BeginParagraph relies on.
void CRTFFile::WriteString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    long simple = 0;
    // Straight into the pending room when the piece fits it.
    if (kPendingSize - fPendingLength < kFormatBuffer) Flush();
    bool done = FormatSimple(fPending + fPendingLength, kFormatBuffer, format, args, simple);
    va_end(args);
    if (done) {
        if (simple > 0) {
            fLastByte = fPending[fPendingLength + simple - 1];
            fPendingLength += simple;
        }
        return;
    }
    // The arguments once more from the start, for the C library.
    va_start(args, format);
    // The catch is there so that va_end runs for the second va_start even when formatting or
    // writing raises.
    try {
        FormatWithLibrary(*this, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

// Returns one static buffer that the next call overwrites, so the text must be used at once and
// two results cannot appear in one WriteString. Index -1 gives an empty string, which leaves a
// colour word without its number.
char* CRTFFile::PrintColor(short index)
{
    static char text[16];
    if (index == -1) text[0] = 0;
    else std::snprintf(text, sizeof text, "%d", (int)index);
    return text;
}

// ---------------------------------------------------------------------------
// Lookups

short CRTFFile::RTF_FindColor(RGBColor color)
{
    // -1 is the answer both for the automatic colour and for a document without a colour table;
    // callers take it as "no colour word" or, under a coloured style, as colour 0.
    if (EqualColors(color, kAutoColor)) return -1;
    if (!fBlock || !fBlock->colors) return -1;
    return fBlock->colors->GetColor(color);
}

// The number returned is the one RTF_WriteFontTable gives the font in its "\f" word, so the two
// must keep using fontRTFNumber. An unknown font id falls back to the language's default font, or
// to 0 without a language object.
short CRTFFile::RTF_FindFont(short language, short fontId)
{
    if (fBlock && fBlock->fonts)
        if (XFont* font = fBlock->fonts->GetFont(fontId)) return font->fontRTFNumber;
    return gLanguage ? gLanguage->DefFont(language) : 0;
}

// The language decides alone except for 1033, where the font is looked up by name to find the two
// symbol fonts. A result of 0 makes RTF_BeginRun leave out the charset word.
short CRTFFile::RTF_FindCharset(short language, short font)
{
    switch (language) {
    case 29: return 238;
    case 1025: return 178;
    case 1028: return 136;
    case 1032: return 161;
    case 1033: {
        // The symbol fonts are matched by the name of the model's font: there are no
        // platform font numbers to compare with.
        if (font == 0 || !fBlock || !fBlock->fonts) return 0;
        XFont* f = fBlock->fonts->GetFont(font);
        if (!f) return 0;
        return Bstrcmp(f->fontPCName, "Webdings", 0) == 0 || Bstrcmp(f->fontPCName, "Wingdings", 0) == 0 ? 2 : 0;
    }
    case 1037: return 177;
    case 1041: return 128;
    case 1042: return 129;
    case 1049: return 204;
    case 1054: return 222;
    case 2052: return 134;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Head

void CRTFFile::RTF_Begin()
{
    Flush(); // what is still held belongs to the body file
    // From here Target() is the output file. The Flush must come first: held body bytes would
    // otherwise land ahead of the header.
    fToOutput = 1;
    WriteString("{\\rtf1\\ansi\\uc%d\\deff0\\deflang%d\r\n", 1, (int)GetLangOfForm(fBlock->form));
}

void CRTFFile::RTF_End()
{
    RTF_EndSection();
    WriteString("}\r\n");
    // The final bytes sit in fPending until this call, since the destructor does not write them.
    Flush();
}

void CRTFFile::RTF_WriteFontTable()
{
    CFontArray* fonts = fBlock->fonts;
    if (!fonts || fonts->GetSize() <= 0) return;
    WriteString("{\\fonttbl");
    for (long i = 1; i <= fonts->GetSize(); i++) {
        XFont* font = fonts->FontAt(i);
        if (!font) continue;
        WriteString("{\\f%d\\%s\\fcharset%d ", (int)font->fontRTFNumber, FamilyWord(font->fontFamily),
                    (int)font->fontCharset);
        // One byte longer than the field, leaving room for a terminator when the name fills the
        // field completely.
        char name[sizeof font->fontPCName + 1];
        Bstrcpy(name, font->fontPCName, (short)sizeof font->fontPCName);
        WriteDocText(name);
        WriteString(";}");
    }
    WriteString("}\r\n");
}

void CRTFFile::RTF_WriteColorTable()
{
    CColorArray* colors = fBlock->colors;
    if (!colors || colors->GetSize() <= 0) return;
    // The semicolon directly after the keyword is an empty entry 0, the automatic colour, so the
    // first colour of the array becomes number 1.
    WriteString("{\\colortbl;");
    for (long i = 1; i <= colors->GetSize(); i++) {
        RGBColor* c = colors->ColorAt(i);
        if (!c) continue;
        // Scales 16-bit components to 8 bits: 65535 / 257 is 255 and 32896 / 257 is 128.
        WriteString("\\red%d\\green%d\\blue%d;", c->red / 257, c->green / 257, c->blue / 257);
    }
    WriteString("}\r\n");
}

void CRTFFile::RTF_WriteAuthorTable()
{
    CAuthorArray* authors = fBlock->authors;
    if (!authors || authors->GetSize() <= 0) return;
    // "Unknown" takes entry 0, so the authors count from 1. RTF_DoRevision agrees with this by
    // leaving out the author word for 0.
    WriteString("{\\*\\revtbl {Unknown;}");
    for (long i = 1; i <= authors->GetSize(); i++) {
        WriteString("{");
        WriteDocText(authors->GetAuthor((short)i));
        WriteString(";}");
    }
    WriteString("}\r\n");
}

// Writes styles under styleIndx - 1, the same shift that paragraphs, runs and rows apply to their
// style tags: style 5 is "\s4" here and "\s4" on a paragraph. Changing the shift in one place
// would detach text from its style.
void CRTFFile::RTF_WriteStyleSheet()
{
    CStyleArray* styles = fBlock->styles;
    if (!styles || styles->GetSize() <= 0) return;
    CRTFFile* self = this;
    WriteString("{\\stylesheet");
    for (long i = 1; i <= styles->GetSize(); i++) {
        XStyle* style = styles->StyleAt(i);
        if (!style) continue;
        const char* kind;
        switch (style->styleType) {
        case 1: kind = "ds"; break;
        case 2: kind = "s"; break;
        // Character and table styles without the ignorable mark: a reader that skips such
        // groups in the sheet would otherwise show their names, or keep their words.
        case 3: kind = "cs"; break;
        case 4: kind = "ts"; break;
        // Leaves the switch and goes on to the next style; StyleChain skips type 5 too, so such a
        // style is neither written nor used as a base.
        case 5: continue;
        default: kind = "s"; break;
        }
        // Style 1 gets no number word at all, which RTF reads as paragraph style 0. StyleChain
        // depends on this for paragraphs without a style.
        if (style->styleIndx == 1) WriteString("{");
        else WriteString("{\\%s%d", kind, (int)(style->styleIndx - 1));
        static const struct {
            int32_t bit;
            const char* word;
        } flags[] = {{0x01, "\\sautoupd"}, {0x02, "\\shidden"}, {0x04, "\\ssemihidden"}, {0x08, "\\slocked"},
                     {0x10, "\\spersonal"}, {0x20, "\\scompose"}, {0x40, "\\sreply"}};
        for (auto const& f : flags)
            if (style->styleBits & f.bit) WriteString("%s", f.word);
        CRuleWriter(self, style->styleRule, 1);
        CFormWriter(self, style->styleForm, 1);
        if (style->styleBase != -1) WriteString("\\sbasedon%d", (int)(style->styleBase - 1));
        if (style->styleNext != -1) WriteString("\\snext%d", (int)(style->styleNext - 1));
        if (style->styleLink != -1) WriteString("\\slink%d", (int)(style->styleLink - 1));
        char name[sizeof style->styleName + 1];
        Bstrcpy(name, style->styleName, (short)sizeof style->styleName);
        WriteString(" ");
        WriteDocText(name);
        WriteString(";}");
        if (style->styleType == 4) {
            // Limits the count to the size of styleSub, so a larger stored number cannot run past
            // the array.
            int16_t count = style->styleSubCount < kMaxSubStyles ? style->styleSubCount : (int16_t)kMaxSubStyles;
            for (int16_t k = 0; k < count; k++) {
                XStyle* sub = style->styleSub[k];
                if (!sub) continue;
                // A conditional part of a table style: ignorable, so that a reader without
                // them does not take it for the whole style, whose number it shares.
                WriteString("{\\*\\ts%d", (int)(style->styleIndx - 1));
                CRuleWriter(self, sub->styleRule, 1);
                CFormWriter(self, sub->styleForm, 1);
                if (const char* word = StyleAttrWord(sub->styleAttr)) WriteString("\\%s", word);
                WriteString(" ");
                WriteDocText(name);
                WriteString(";}");
            }
        }
    }
    WriteString("}\r\n");
}

// RTF_WriteListTable has already opened "{\leveltext"; this closes that group and writes the whole
// "\levelnumbers" group. For "%1.%2" the text is "\'00.\'01", the length is 3, and the
// placeholders are reported at positions 1 and 3.
void CRTFFile::WriteLevelText(XListLevel& level)
{
    // The reader takes the length as one byte: at most 255 units are written, and a
    // placeholder is never cut from its level digit.
    std::string text, numbers;
    long p = 0;
    const long count = level.levelTextLength;
    for (long i = 0; i < count && p < 255; i++) {
        const uint16_t c = level.levelText[i];
        char piece[32];
        if (c == '%' && i + 1 < count && level.levelText[i + 1] >= '1' && level.levelText[i + 1] <= '9') {
            int d = level.levelText[++i] - '0';
            std::snprintf(piece, sizeof piece, "\\'0%d", d - 1);
            text += piece;
            std::snprintf(piece, sizeof piece, "%s\\'%02x", numbers.empty() ? " " : "", (unsigned)(p + 1));
            numbers += piece;
        } else if (c == '\\' || c == '{' || c == '}') {
            text += '\\';
            text += (char)c;
        } else if (c == ';') {
            text += "\\'3b"; // a semicolon would end the level text
        } else if (c >= 33 && c <= 127) {
            text += (char)c;
        } else {
            std::snprintf(piece, sizeof piece, "\\u%d ?", (int)(int16_t)c);
            text += piece;
        }
        p++;
    }
    WriteString("\\'%02x", (unsigned)p);
    WriteText(text.data(), (long)text.size());
    WriteString(";}{\\levelnumbers");
    WriteText(numbers.data(), (long)numbers.size());
    WriteString(";}");
}

void CRTFFile::RTF_WriteListTable()
{
    CRTFFile* self = this;
    WriteString("{\\*\\listtable");
    if (fBlock->listPics && fBlock->listPicCount > 0) {
        WriteString("{\\*\\listpicture");
        for (int16_t i = 0; i < fBlock->listPicCount; i++) RTF_WritePict(fBlock->listPics[i].listPicture);
        WriteString("}");
    }
    for (int16_t d = 0; fBlock->listDefs && d < fBlock->listDefCount; d++) {
        XListDef* def = &fBlock->listDefs[d];
        WriteString("{\\list\\listemplateid%d", (int)def->listTemplateId);
        int levels = kListLevels;
        if (def->listSimple == 1) {
            WriteString("\\listsimple");
            if (def->listMultiLevel != 1) {
                WriteString("1");
                levels = 1;
            }
        } else if (def->listHybrid == 1) {
            WriteString("\\listhybrid");
        }
        // A list that names a list style takes its levels from that style's definition, while its
        // name and ids still come from def. When no base is found, its own levels are used.
        XListDef* base = def->listStyleId[0] ? CBaseTask::GetBaseDef(def, fBlock) : def;
        if (!base) base = def;
        for (int k = 0; k < levels; k++) {
            XListLevel& level = base->listLevel[k];
            WriteString("{\\listlevel\\levelnfc%d\\levelnfcn%d\\leveljc%d\\leveljcn%d", level.levelNfc, level.levelNfcn,
                        level.levelJc, level.levelJcn);
            WriteString("\\levelfollow%d\\levelstartat%d\\levelspace%d\\levelindent%d", level.levelFollow,
                        level.levelStartAt, level.levelSpace, level.levelIndent);
            if (level.levelTextLength > 0 && level.levelText) {
                WriteString("{\\leveltext");
                if (base->listHybrid == 1) WriteString("\\leveltemplateid%d", (int)level.levelTplc);
                WriteLevelText(level);
            }
            if (level.levelHasPicture == 1) WriteString("\\levelpicture%d", level.levelPicture);
            CFormWriter(self, level.levelForm, 1);
            CRuleWriter(self, level.levelRule, 1);
            WriteString("}");
        }
        char text[sizeof def->listName + 1];
        WriteString("{\\listname ");
        Bstrcpy(text, def->listName, (short)sizeof def->listName);
        WriteDocText(text);
        WriteString(";}\\listid%d", (int)def->listId);
        if (def->listStyleId[0]) {
            WriteString("\\liststyleid%d", (int)base->listId);
        } else if (def->listStyleName[0]) {
            WriteString("{\\*\\liststylename ");
            Bstrcpy(text, def->listStyleName, (short)sizeof def->listStyleName);
            WriteDocText(text);
            WriteString(";}");
        }
        WriteString("}");
    }
    WriteString("}");
    WriteString("{\\*\\listoverridetable");
    for (int16_t o = 0; fBlock->listOvrs && o < fBlock->listOvrCount; o++) {
        XListOvr& ovr = fBlock->listOvrs[o];
        // Stays 0 when no definition matches the override's listIlst; the override is written all
        // the same, so its "\ls" number still exists.
        int32_t listId = 0;
        for (int16_t d = 0; fBlock->listDefs && d < fBlock->listDefCount; d++)
            if (fBlock->listDefs[d].listDefId == ovr.listIlst) {
                listId = fBlock->listDefs[d].listId;
                break;
            }
        WriteString("{\\listoverride\\listid%d\\listoverridecount%d\\ls%d}", (int)listId, (int)ovr.listOverrideCount,
                    (int)ovr.listIlfo);
    }
    WriteString("}");
}

void CRTFFile::RTF_WriteInfo(XHead* head)
{
    WriteString("{\\info");
    if (head) {
        const struct {
            const char* word;
            const char* field;
            size_t size;
        } texts[] = {{"title", head->originalTitle, sizeof head->originalTitle},
                     {"subject", head->originalSubject, sizeof head->originalSubject},
                     {"author", head->originalAuthor, sizeof head->originalAuthor}};
        for (auto const& t : texts) {
            if (!t.field[0]) continue;
            char copy[129];
            Bstrcpy(copy, t.field, (short)t.size);
            WriteString("{\\%s ", t.word);
            WriteDocText(copy);
            WriteString("}");
        }
    }
    // The time is copied once, so the creation and revision stamps written below are equal. tm
    // counts years from 1900 and months from 0, hence the two additions.
    tm now = *CurrTime();
    for (const char* word : {"creatim", "revtim"})
        WriteString("{\\%s\\yr%d\\mo%d\\dy%d\\hr%d\\min%d}", word, now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                    now.tm_hour, now.tm_min);
    if (head) {
        WriteString("{\\nofpages%d\\nofwords%d\\nofchars%d\\nofcharsws%d}", (int)head->numOfPages,
                    (int)head->numOfWords, (int)head->numOfCharsNoSpace, (int)head->numOfCharsWithSpace);
        if (head->trackRevisions != 0) WriteString("\\revisions");
    }
    WriteString("{\\doccomm This document was created by ");
    WriteDocText(ApplicationName());
    WriteString("\r\n");
    WriteString("}");
    WriteString("}\r\n");
}

void CRTFFile::RTF_WriteBackground()
{
    if (fBlock->backLength <= 0 || !fBlock->backBuffer) return;
    // The importer's own RTF, written as it stands when it is whole; shape text whose
    // groups do not balance would take the rest of the document with it.
    long length = (long)strnlen(fBlock->backBuffer, (size_t)fBlock->backLength);
    if (Balanced(fBlock->backBuffer, length)) WriteText(fBlock->backBuffer, length);
}

void CRTFFile::RTF_WriteNumbering() {}

// Needs RTF_Begin to have run: WriteText must already point at the output file while fBody is
// being read. A body of 70000 bytes is copied as 32768, 32768 and 4464, and an empty one passes
// the loop once with nothing to copy.
void CRTFFile::RTF_WriteBody()
{
    // The head still held in fPending goes out here, ahead of the body.
    Flush();
    void* block = XAlloc(kCopyBlock);
    FailedNIL(block, __LINE__, kSource);
    try {
        unsigned long remaining = 0;
        short err = fBody->GetEOF(remaining);
        if (!err) err = fBody->SetPos(kFromStart, 0);
        if (err) FailedErr(err, __LINE__, kSource);
        do {
            unsigned long n = remaining < (unsigned long)kCopyBlock ? remaining : (unsigned long)kCopyBlock;
            if (n) {
                if ((err = fBody->Read(block, n, kAtMark, 0))) FailedErr(err, __LINE__, kSource);
                WriteText(block, (long)n);
            }
            remaining -= n;
        } while (remaining > 0);
    } catch (...) {
        // FailedErr leaves by a raise, so the copy block is released here before the error travels
        // on.
        XFree(block);
        throw;
    }
    XFree(block);
    // The body has been copied: its temporary file goes now rather than with the writer.
    fBody->Delete();
}
