/*
 * Writes an in-memory parameter block out as the element tree of the intermediate document, and
 * picks and locks the file name for that document. An element is a CStream handle: Write with null
 * data and a format string sets attributes on it, Write with bytes and a length gives it content.
 * The document tables follow one pattern, a count on the container and then children numbered from
 * 0, while the tables with accessor methods are read from 1. Handles are scoped, so an exception
 * closes the open ones as it unwinds. Naming and writing share no state; the lock lives in an
 * object of the caller.
 */
#include "BLayout.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BAlloc.h"
#include "BCommon.h"
#include "BEngine.h"
#include "BEscape.h"
#include "BFile.h"
#include "BFailure.h"
#include "BPicture.h"
#include "BStorage.h"
#include "BStory.h"
#include "BUnicode.h"

namespace {

// A numbered child such as "FONT%03d".
std::unique_ptr<CStream> Child(CStream* parent, const char* format, int i)
{
    // The handle belongs to the caller and closes with its scope. Locals are destroyed in reverse
    // order, so a child declared after its parent goes first; keep that order when adding
    // elements. The number has at least three digits: 7 gives FONT007, 1234 gives FONT1234.
    char name[32];
    std::snprintf(name, sizeof name, format, i);
    return std::unique_ptr<CStream>(new CStream(parent, name, 1));
}

std::unique_ptr<CStream> Child(CStream* parent, const char* name)
{
    return std::unique_ptr<CStream>(new CStream(parent, name, 1));
}

// Names and arguments pair up by position, so a field added to one of these format strings needs
// its argument at the same place in the list below it. The five calls all set attributes on the
// one element passed in.
void WriteHeader(CStream* info, XHead& h)
{
    info->Write(nullptr, 0,
                "XHead_defaultLanguage %d XHead_defaultTabWidth %d XHead_pageStartNumber %d "
                "XHead_mirrorMargins %d XHead_borderOptions %d XHead_headers %d",
                h.defaultLanguage, h.defaultTabWidth, h.pageStartNumber, h.mirrorMargins, h.borderOptions,
                h.headers);
    info->Write(nullptr, 0,
                "XHead_originalFileType %s XHead_originalFileName %s XHead_originalTitle %s "
                "XHead_originalSubject %s XHead_originalAuthor %s",
                h.originalFileType, h.originalFileName, h.originalTitle, h.originalSubject, h.originalAuthor);
    info->Write(nullptr, 0,
                "XHead_originalFileSize %u XHead_originalFileCrDt %u XHead_originalFileMdDt %u "
                "XHead_numOfPages %l XHead_numOfWords %l XHead_numOfCharsNoSpace %l XHead_numOfCharsWithSpace %l",
                h.originalFileSize, h.originalFileCrDt, h.originalFileMdDt, h.numOfPages, h.numOfWords,
                h.numOfCharsNoSpace, h.numOfCharsWithSpace);
    info->Write(nullptr, 0,
                "XHead_trackRevisions %d XHead_trackFormatting %d XHead_revisionDisplay %d XHead_revisionBar %d "
                "XHead_adjustLineHeightInTable %d XHead_allowSpaceOfSameStyleInTable %d "
                "XHead_forgetLastTabAlignment %d XHead_layoutTableRowsApart %d XHead_useWord97LineBreakRules %d "
                "XHead_doNotUseHTMLParaAuSP %d XHead_balanceSBDB %d",
                h.trackRevisions, h.trackFormatting, h.revisionDisplay, h.revisionBar, h.adjustLineHeightInTable,
                h.allowSpaceOfSameStyleInTable, h.forgetLastTabAlignment, h.layoutTableRowsApart,
                h.useWord97LineBreakRules, h.doNotUseHTMLParaAuSP, h.balanceSBDB);
    info->Write(nullptr, 0,
                "XHead_ulTrailSpace %d XHead_backslashToYen %d XHead_spaceForUL %d XHead_shapeLayoutLikeWW8 %d "
                "XHead_footnoteLayoutLikeWW8 %d XHead_characterSpacingControl %d XHead_applyBreakingRules %d "
                "XHead_useWord2002TableStyleRules %d XHead_doNotShadeFormData %d XHead_alignTablesRowByRow %d",
                h.ulTrailSpace, h.backslashToYen, h.spaceForUL, h.shapeLayoutLikeWW8, h.footnoteLayoutLikeWW8,
                h.characterSpacingControl, h.applyBreakingRules, h.useWord2002TableStyleRules,
                h.doNotShadeFormData, h.alignTablesRowByRow);
}

void WriteFonts(CStream* doc, XParamBlock* block)
{
    auto fonts = Child(doc, "FONTS");
    int32_t n = 0;
    if (block->fonts) {
        // Runs before the size is read, so the count and the elements describe the renumbered
        // table. Without a table, fontLength is 0 and FONTS has no children.
        block->fonts->UpdateFonts();
        n = block->fonts->GetSize();
    }
    fonts->Write(nullptr, 0, "fontLength %l", n);
    for (int32_t i = 0; i < n; i++) {
        XFont* f = block->fonts->FontAt(i + 1);
        // A null entry leaves a gap and does not shift the numbers: of three fonts with the second
        // missing, fontLength is 3 and only FONT000 and FONT002 follow.
        if (!f) continue;
        auto font = Child(fonts.get(), "FONT%03d", i);
        // The %t conversion is given the address of fontMacFace, not its value; the two must
        // change together.
        font->Write(nullptr, 0,
                    "XFont_fontUniqueID %d XFont_fontMacFont %d XFont_fontMacSize %d XFont_fontMacFace %t "
                    "XFont_fontMacFlag %d XFont_fontMacLanguage %d XFont_fontRTFNumber %d XFont_fontFamily %d "
                    "XFont_fontCharset %d XFont_fontPanose %s XFont_fontAltName %s XFont_fontPCName %s "
                    "XFont_fontMacName %s",
                    f->fontUniqueID, f->fontMacFont, f->fontMacSize, &f->fontMacFace, f->fontMacFlag,
                    f->fontMacLanguage, f->fontRTFNumber, f->fontFamily, f->fontCharset, f->fontPanose,
                    f->fontAltName, f->fontPCName, f->fontMacName);
    }
}

void WriteStyles(CStream* doc, XParamBlock* block)
{
    auto styles = Child(doc, "STYLES");
    int32_t n = block->styles ? block->styles->GetSize() : 0;
    styles->Write(nullptr, 0, "styleLength %l", n);
    for (int32_t i = 0; i < n; i++) {
        XStyle* s = block->styles->StyleAt(i + 1);
        // The index is both the place in the table and the number in the element name, so an
        // absent style is skipped without renumbering those after it.
        if (s) WriteOneStyle(styles.get(), (int16_t)i, s, block);
    }
}

void WriteLevels(CStream* parent, XListLevel* levels, XParamBlock* block)
{
    // Writes kListLevels elements however many the list uses, so levels must point to an array of
    // at least that length.
    for (int16_t l = 0; l < kListLevels; l++) WriteOneListLevel(parent, l, &levels[l], block);
}

void WriteLists(CStream* doc, XParamBlock* block)
{
    auto lists = Child(doc, "LISTS");
    // A count without its array is taken as 0, which keeps the loop from indexing a null pointer.
    // The overrides and pictures below are handled the same way.
    int16_t defs = block->listDefs ? block->listDefCount : 0;
    lists->Write(nullptr, 0, "listDefCount %d", defs);
    for (int16_t i = 0; i < defs; i++) {
        XListDef& d = block->listDefs[i];
        auto def = Child(lists.get(), "LISTDEF%03d", i);
        def->Write(nullptr, 0,
                   "XListDef_listDefId %l XListDef_listId %l XListDef_listTemplateId %l XListDef_listSimple %d "
                   "XListDef_listMultiLevel %d XListDef_listHybrid %d XListDef_listRestartHdn %d "
                   "XListDef_listName %s XListDef_listStyleId %s XListDef_listStyleName %s",
                   d.listDefId, d.listId, d.listTemplateId, d.listSimple, d.listMultiLevel, d.listHybrid,
                   d.listRestartHdn, d.listName, d.listStyleId, d.listStyleName);
        WriteLevels(def.get(), d.listLevel, block);
    }

    int16_t ovrs = block->listOvrs ? block->listOvrCount : 0;
    lists->Write(nullptr, 0, "listOvrCount %d", ovrs);
    for (int16_t i = 0; i < ovrs; i++) {
        XListOvr& o = block->listOvrs[i];
        auto ovr = Child(lists.get(), "LISTOVR%03d", i);
        ovr->Write(nullptr, 0, "XListOvr_listIlst %l XListOvr_listIlfo %l XListOvr_listOverrideCount %d",
                   o.listIlst, o.listIlfo, o.listOverrideCount);
        for (int l = 0; l < kListLevels; l++) {
            char format[48];
            // The doubled percent sign survives this first formatting: l = 2 builds
            // "XListOvr_startOverride002 %d", and the Write below then fills in the value.
            std::snprintf(format, sizeof format, "XListOvr_startOverride%03d %%d", l);
            ovr->Write(nullptr, 0, format, o.startOverride[l]);
        }
        WriteLevels(ovr.get(), o.listLevel, block);
    }

    int16_t pics = block->listPics ? block->listPicCount : 0;
    lists->Write(nullptr, 0, "listPicCount %d", pics);
    for (int16_t i = 0; i < pics; i++) {
        XListPic& p = block->listPics[i];
        auto pic = Child(lists.get(), "LISTPIC%03d", i);
        // CPicture::Write catches its own failure and returns a code; FailedErr raises it again,
        // so a picture that cannot be stored stops the document. An entry without a picture still
        // gets its element and its bullet id.
        if (p.listPicture) FailedErr(p.listPicture->Write(pic.get()), __LINE__, __FILE__);
        pic->Write(nullptr, 0, "XListPic_listPicBulletId %l", p.listPicBulletId);
    }
}

void WriteColors(CStream* doc, XParamBlock* block)
{
    auto colors = Child(doc, "COLORS");
    int32_t n = block->colors ? block->colors->GetSize() : 0;
    colors->Write(nullptr, 0, "colorLength %l", n);
    for (int32_t i = 0; i < n; i++) {
        RGBColor* c = block->colors->ColorAt(i + 1);
        // As with the fonts, colorLength counts this entry although no element is written for it.
        if (!c) continue;
        auto color = Child(colors.get(), "COLOR%03d", i);
        color->Write(nullptr, 0, "color_red %d color_green %d color_blue %d", c->red, c->green, c->blue);
    }
}

void WriteAuthors(CStream* doc, XParamBlock* block)
{
    auto authors = Child(doc, "AUTHORS");
    int32_t n = block->authors ? block->authors->GetSize() : 0;
    authors->Write(nullptr, 0, "authorLength %l", n);
    for (int32_t i = 0; i < n; i++) {
        char* name = block->authors->GetAuthor((short)(i + 1));
        auto author = Child(authors.get(), "AUTHOR%03d", i);
        // Unlike a missing font or colour, an author without a name still gets an element, with an
        // empty author_name, so the AUTHOR numbers have no gaps.
        author->Write(nullptr, 0, "author_name %r", name ? name : "");
    }
}

void WriteBackground(CStream* doc, XParamBlock* block)
{
    auto background = Child(doc, "BACKGROUND");
    int32_t length = block->backLength;
    // The attribute carries backLength as stored, while the content is measured up to the first
    // zero byte, so the two can differ: a zero at offset 40 gives 40 bytes to encode even when
    // backLength is 100.
    background->Write(nullptr, 0, "backgroundLength %l", length);
    if (length <= 0 || !block->backBuffer) return;
    // The bytes up to the terminating zero byte, never past the buffer.
    int32_t n = (int32_t)strnlen(block->backBuffer, kBackgroundBufferSize);
    char* encoded = nullptr;
    int32_t encodedLength = 0;
    Bbase64encode(block->backBuffer, n, encoded, encodedLength);
    // Write can raise, and encoded is a plain pointer that unwinding would not free, so the
    // handler releases it and passes the exception on.
    try {
        if (encoded && encodedLength > 0) background->Write((const unsigned char*)encoded, encodedLength);
    } catch (...) {
        XFree(encoded);
        throw;
    }
    XFree(encoded);
}

} // namespace

void IntermediateName(const HFSUniStr255& source, HFSUniStr255& out)
{
    // Only the last dot counts: "a.b.doc" gives "a.b.xml", "notes" gives "notes.xml" and ".doc"
    // gives just ".xml".
    int n = source.length > 255 ? 255 : source.length;
    int cut = n;
    for (int i = n - 1; i >= 0; i--)
        if (source.unicode[i] == '.') {
            cut = i;
            break;
        }
    const char ext[] = ".xml";
    // Leaves room for the four units of the extension within the 255 of a name: a name of 255
    // units without a dot is cut to 251.
    if (cut > 255 - 4) cut = 255 - 4;
    out.length = 0;
    for (int i = 0; i < cut; i++) out.unicode[out.length++] = source.unicode[i];
    for (int i = 0; ext[i]; i++) out.unicode[out.length++] = (uint16_t)ext[i];
}

bool CNameLock::Claim(const HFSUniStr255& folder, const HFSUniStr255& name)
{
    // An object holds one lock at most, so a new claim gives up the old one first, even when the
    // new one then fails.
    Release();
    std::string dir, file;
    // True means that the name may be used, not that a lock is held; Held tells the two apart. The
    // folder must end in "/", because the path is built by plain joining.
    if (!NameToUTF8(folder, dir) || !NameToUTF8(name, file)) return true;
    std::string path = dir + file + ".lock";
    // The lock file may be removed by the run that held it between our open and our lock:
    // the lock counts only when the name still leads to the file we locked.
    for (int attempt = 0; attempt < 100; attempt++) {
        // O_NOFOLLOW makes the open fail on a symbolic link at the end of the path, which then
        // counts as a lock that cannot be made. O_CLOEXEC keeps the descriptor out of programs
        // started by exec, where an inherited copy would keep the lock alive after this run has
        // closed its own.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return true;
        // LOCK_NB answers at once instead of waiting. Only a refusal because the lock is taken
        // gives false; other errors, such as a volume without lock support, give true.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved first, because close may change errno.
            int e = errno;
            close(fd);
            return !(e == EWOULDBLOCK || e == EAGAIN);
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fFd = fd;
            fPath = path;
            return true;
        }
        // The name no longer leads to the file that was locked, so this lock protects nothing; the
        // next pass opens whatever is there now.
        close(fd);
    }
    // After 100 lost races the name counts as taken, so ClaimIntermediateName moves on to the next
    // one.
    return false;
}

void CNameLock::Release()
{
    // Makes repeated calls harmless: Claim and the destructor call this without checking whether a
    // lock is held.
    if (fFd < 0) return;
    // Removed while still locked, so no other run can lock the file being removed.
    unlink(fPath.c_str());
    close(fFd);
    fFd = -1;
    fPath.clear();
}

void ClaimIntermediateName(const HFSUniStr255& source, const HFSUniStr255& folder, HFSUniStr255& out,
                           CNameLock& lock)
{
    HFSUniStr255 usual{};
    IntermediateName(source, usual);
    // IntermediateName puts the four units of the extension on every name, so the length is at
    // least 4 and stem is never negative.
    const int stem = usual.length - 4; // before ".xml"
    // Pass 0 tries the usual name and later passes put their number before the extension:
    // "report.xml", "report1.xml", "report2.xml". Only locks are tested; a document already on
    // disk under a name does not rule it out.
    for (int n = 0; n < 10000; n++) {
        HFSUniStr255 name = usual;
        if (n > 0) {
            char digits[8];
            int d = std::snprintf(digits, sizeof digits, "%d", n);
            int keep = stem;
            // Shortens the stem so that digits and extension still fit: a stem of 251 units with n
            // = 12 keeps 249, and 249 + 2 + 4 is 255.
            if (keep + d + 4 > 255) keep = 255 - 4 - d;
            name.length = 0;
            for (int i = 0; i < keep; i++) name.unicode[name.length++] = usual.unicode[i];
            for (int i = 0; i < d; i++) name.unicode[name.length++] = (uint16_t)digits[i];
            for (int i = stem; i < usual.length; i++) name.unicode[name.length++] = usual.unicode[i];
        }
        // A claim that succeeds without holding a lock ends the search too. A lock that is held
        // stays in the caller's object, which must live as long as the name is in use.
        if (lock.Claim(folder, name)) {
            out = name;
            return;
        }
    }
    FailedErr(-48, __LINE__, "BLayout");
}

void WriteSheetCount(CStream* root, int32_t sheets) { root->Write(nullptr, 0, "SHEETS %l", sheets); }

CStream* NewSheet(CStream* root, int32_t index)
{
    char name[32];
    // The number is not padded, unlike those of the table children: 7 gives SHEET_7.
    std::snprintf(name, sizeof name, "SHEET_%d", (int)index);
    return new CStream(root, name, 1);
}

void WriteSheetName(CStream* sheet, const uint16_t* name, int32_t count)
{
    if (!name || count <= 0) return;
    // Enough room for the first 256 units, then cut at 255 bytes on a character boundary.
    char utf8[256 * 4 + 4];
    unsigned long outBytes = sizeof utf8;
    // Both sizes are in bytes, two for each UTF-16 unit. 256 units need at most 768 bytes of
    // UTF-8, so the buffer has room to spare.
    unsigned long inBytes = (unsigned long)(count > 256 ? 256 : count) * 2;
    long written = CUnicode::UTF16ToUTF8(utf8, &outBytes, name, &inBytes);
    size_t n = written >= 0 ? (size_t)written : (size_t)outBytes;
    if (n > 255) {
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to the start of
        // that character. With one ASCII letter and then 100 three-byte characters, byte 255 is
        // such a byte; the cut goes back to 253 and keeps the letter and 84 characters.
        n = 255;
        while (n > 0 && ((unsigned char)utf8[n] & 0xC0) == 0x80) n--;
    }
    utf8[n] = 0;
    sheet->Write(nullptr, 0, "sheetName %s", utf8);
}

void WriteStoryCounts(CStream* sheet, const int32_t counts[kSubStoryKinds])
{
    auto size = Child(sheet, "XSize");
    for (int k = 0; k < kSubStoryKinds; k++) {
        char format[32];
        // counts[0] becomes XSize_fIndx_000 and counts[7] becomes XSize_fIndx_007; a kind without
        // stories is written as 0, not left out.
        std::snprintf(format, sizeof format, "XSize_fIndx_%03d %%d", k);
        size->Write(nullptr, 0, format, (int16_t)counts[k]);
    }
}

void WriteOneStyle(CStream* parent, int16_t i, XStyle* style, XParamBlock* block)
{
    auto element = Child(parent, "STYLE%03d", i);
    {
        // The inner scope closes the three record handles before the element's own attributes are
        // written.
        auto form = Child(element.get(), "styleForm");
        CStory::SetOneForm(form.get(), &style->styleForm, block);
        auto rule = Child(element.get(), "styleRule");
        CStory::SetOneRule(rule.get(), &style->styleRule, block);
        auto page = Child(element.get(), "stylePage");
        CStory::SetOnePage(page.get(), &style->stylePage, block);
    }
    int16_t subs = style->styleSubCount < 0 ? 0 : style->styleSubCount;
    // The clamped count both bounds the walk over styleSub and is the number written, so a
    // negative count is stored as 0 and one that is too large as kMaxSubStyles.
    if (subs > kMaxSubStyles) subs = kMaxSubStyles;
    element->Write(nullptr, 0,
                   "XStyle_styleAttr %d XStyle_styleType %d XStyle_styleFlag %d XStyle_styleIndx %l "
                   "XStyle_styleSort %l XStyle_styleBits %l XStyle_styleBase %l XStyle_styleNext %l "
                   "XStyle_styleLink %l XStyle_styleName %s XStyle_styleSubCount %d",
                   style->styleAttr, style->styleType, style->styleFlag, style->styleIndx, style->styleSort,
                   style->styleBits, style->styleBase, style->styleNext, style->styleLink, style->styleName, subs);
    // Sub-styles nest inside the element of their parent and are numbered from 0 again there.
    // Nothing limits the depth, so a style must not contain itself through its sub-styles.
    for (int16_t j = 0; j < subs; j++)
        if (style->styleSub[j]) WriteOneStyle(element.get(), j, style->styleSub[j], block);
}

void WriteOneListLevel(CStream* parent, int16_t i, XListLevel* level, XParamBlock* block)
{
    auto element = Child(parent, "LEVEL%03d", i);
    element->Write(nullptr, 0,
                   "XListLevel_levelStartAt %d XListLevel_levelNfc %d XListLevel_levelJc %d XListLevel_levelNfcn %d "
                   "XListLevel_levelJcn %d XListLevel_levelOld %d XListLevel_levelPrev %d "
                   "XListLevel_levelPrevSpace %d XListLevel_levelIndent %d XListLevel_levelSpace %d "
                   "XListLevel_levelnumbers %s XListLevel_levelTplc %l XListLevel_levelTentative %d "
                   "XListLevel_levelFollow %d XListLevel_levelLegal %d XListLevel_levelNoRestart %d "
                   "XListLevel_levelHasPicture %d XListLevel_levelPicture %d",
                   level->levelStartAt, level->levelNfc, level->levelJc, level->levelNfcn, level->levelJcn,
                   level->levelOld, level->levelPrev, level->levelPrevSpace, level->levelIndent, level->levelSpace,
                   level->levelnumbers, level->levelTplc, level->levelTentative, level->levelFollow,
                   level->levelLegal, level->levelNoRestart, level->levelHasPicture, level->levelPicture);
    // The text becomes content of the LEVEL element, not an attribute, and goes in with its
    // explicit length. A level without text has only attributes and the two records.
    if (level->levelText && level->levelTextLength > 0)
        element->Write(level->levelText, level->levelTextLength, nullptr);
    auto form = Child(element.get(), "levelForm");
    CStory::SetOneForm(form.get(), &level->levelForm, block);
    auto rule = Child(element.get(), "levelRule");
    CStory::SetOneRule(rule.get(), &level->levelRule, block);
}

void WriteDocument(CStream* root, XParamBlock* block)
{
    // The block itself must not be null, but its tables may be: their writers then record a count
    // of 0.
    auto doc = Child(root, "Quenby");
    {
        auto info = Child(doc.get(), "XInfo");
        char mark[256];
        // A Pascal string has at most 255 characters, so 256 bytes also hold the terminating zero.
        BstrP2C(mark, block->mark);
        info->Write(nullptr, 0, "XInfo_fVers %d XInfo_fFlag %d XInfo_fMark %s", (int16_t)4000, (int16_t)0, mark);
        WriteHeader(info.get(), block->head);
    }
    // This call changes the block as well as writing it: the font table is renumbered here, and
    // whatever runs later sees the new numbers.
    WriteFonts(doc.get(), block);
    WriteStyles(doc.get(), block);
    WriteLists(doc.get(), block);
    WriteColors(doc.get(), block);
    WriteAuthors(doc.get(), block);
    WriteBackground(doc.get(), block);
    // The returned handle is a temporary that closes at the end of this statement, which leaves a
    // THEME element with nothing in it.
    Child(doc.get(), "THEME");
}
