// The reading of the document-wide tables: header, mark, fonts, styles, lists, colours,
// authors and background come back from the "Quenby" element into the export block, and
// the exporter is told that the document starts.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "BAlloc.h"
#include "BEngineExp.h"
#include "BEscape.h"
#include "BFailure.h"
#include "BPicture.h"
#include "BProgWindow.h"
#include "BStorage.h"
#include "BStory.h"

namespace {

const char kFileName[] = "BEngineInit";
#define INIT_FAIL(code) Failure((code), __LINE__, kFileName)

// Opens a numbered element. The width of three is a minimum: 7 gives STYLE007 and 1200 gives
// STYLE1200. The stream closes when the pointer leaves its scope, so a child declared after its
// parent closes first.
std::unique_ptr<CStream> Child(CStream* parent, const char* format, int i)
{
    char name[32];
    std::snprintf(name, sizeof name, format, i);
    return std::unique_ptr<CStream>(new CStream(parent, name, 0));
}

std::unique_ptr<CStream> Child(CStream* parent, const char* name)
{
    return std::unique_ptr<CStream>(new CStream(parent, name, 0));
}

// Gives a zeroed record, so a field that Read does not fill stays 0. No constructor runs, which
// limits it to plain records, and a failed allocation throws, so callers need no null check.
template <class T>
T* NewRecord()
{
    T* record = (T*)XAlloc(sizeof(T));
    FailedNIL(record, __LINE__, kFileName);
    std::memset((void*)record, 0, sizeof(T));
    return record;
}

void ReadHeader(CStream* info, XHead& h)
{
    // Keys and addresses are paired by position, so a new field goes in at the same place in both.
    // The letters are not those of printf: in this code %l goes with int32_t counts and %d with
    // int16_t ones, and a field whose type changes needs its letter changed too.
    info->Read(nullptr, nullptr,
               "XHead_defaultLanguage %d XHead_defaultTabWidth %d XHead_pageStartNumber %d "
               "XHead_mirrorMargins %d XHead_borderOptions %d XHead_headers %d",
               &h.defaultLanguage, &h.defaultTabWidth, &h.pageStartNumber, &h.mirrorMargins, &h.borderOptions,
               &h.headers);
    info->Read(nullptr, nullptr,
               "XHead_originalFileType %s XHead_originalFileName %s XHead_originalTitle %s "
               "XHead_originalSubject %s XHead_originalAuthor %s",
               h.originalFileType, h.originalFileName,
               h.originalTitle, h.originalSubject,
               h.originalAuthor);
    info->Read(nullptr, nullptr,
               "XHead_originalFileSize %u XHead_originalFileCrDt %u XHead_originalFileMdDt %u "
               "XHead_numOfPages %l XHead_numOfWords %l XHead_numOfCharsNoSpace %l XHead_numOfCharsWithSpace %l",
               &h.originalFileSize, &h.originalFileCrDt, &h.originalFileMdDt, &h.numOfPages, &h.numOfWords,
               &h.numOfCharsNoSpace, &h.numOfCharsWithSpace);
    info->Read(nullptr, nullptr,
               "XHead_trackRevisions %d XHead_trackFormatting %d XHead_revisionDisplay %d XHead_revisionBar %d "
               "XHead_adjustLineHeightInTable %d XHead_allowSpaceOfSameStyleInTable %d "
               "XHead_forgetLastTabAlignment %d XHead_layoutTableRowsApart %d XHead_useWord97LineBreakRules %d "
               "XHead_doNotUseHTMLParaAuSP %d XHead_balanceSBDB %d",
               &h.trackRevisions, &h.trackFormatting, &h.revisionDisplay, &h.revisionBar, &h.adjustLineHeightInTable,
               &h.allowSpaceOfSameStyleInTable, &h.forgetLastTabAlignment, &h.layoutTableRowsApart,
               &h.useWord97LineBreakRules, &h.doNotUseHTMLParaAuSP, &h.balanceSBDB);
    info->Read(nullptr, nullptr,
               "XHead_ulTrailSpace %d XHead_backslashToYen %d XHead_spaceForUL %d XHead_shapeLayoutLikeWW8 %d "
               "XHead_footnoteLayoutLikeWW8 %d XHead_characterSpacingControl %d XHead_applyBreakingRules %d "
               "XHead_useWord2002TableStyleRules %d XHead_doNotShadeFormData %d XHead_alignTablesRowByRow %d",
               &h.ulTrailSpace, &h.backslashToYen, &h.spaceForUL, &h.shapeLayoutLikeWW8, &h.footnoteLayoutLikeWW8,
               &h.characterSpacingControl, &h.applyBreakingRules, &h.useWord2002TableStyleRules,
               &h.doNotShadeFormData, &h.alignTablesRowByRow);
}

// A count read from the file, bounded by what its field can hold.
int32_t Bounded(int32_t n, int32_t most) { return n < 0 ? 0 : n > most ? most : n; }

// The number of levels is fixed and not stored: definitions and overrides both read one element
// for each of the kListLevels places.
void ReadLevels(CStream* parent, XListLevel* levels)
{
    for (int16_t j = 0; j < kListLevels; j++) ReadOneListLevel(parent, j, levels[j]);
}

} // namespace

// Fills a zeroed style from its element and calls itself for the sub-styles, which are numbered
// from 0 again inside the parent's element. The caller must already have given the style an owner,
// since a failure part way leaves it half filled.
void ReadOneStyle(CStream* parent, int16_t index, XStyle* style)
{
    auto element = Child(parent, "STYLE%03d", index);
    {
        // The inner scope closes these three streams before the style's own fields are read from
        // the element.
        auto form = Child(element.get(), "styleForm");
        FailedErr(CStory::GetOneForm(form.get(), &style->styleForm), __LINE__, kFileName);
        // A style carries no picture, so later users of the form must find null here whatever
        // GetOneForm left.
        style->styleForm.picData = nullptr;
        auto rule = Child(element.get(), "styleRule");
        FailedErr(CStory::GetOneRule(rule.get(), &style->styleRule), __LINE__, kFileName);
        auto page = Child(element.get(), "stylePage");
        FailedErr(CStory::GetOnePage(page.get(), &style->stylePage), __LINE__, kFileName);
    }
    int16_t subs = 0;
    element->Read(nullptr, nullptr,
                  "XStyle_styleAttr %d XStyle_styleType %d XStyle_styleFlag %d XStyle_styleIndx %l "
                  "XStyle_styleSort %l XStyle_styleBits %l XStyle_styleBase %l XStyle_styleNext %l "
                  "XStyle_styleLink %l XStyle_styleName %s XStyle_styleSubCount %d",
                  &style->styleAttr, &style->styleType, &style->styleFlag, &style->styleIndx, &style->styleSort,
                  &style->styleBits, &style->styleBase, &style->styleNext, &style->styleLink, style->styleName, &subs);
    // The record holds nine sub-styles: further ones are not read.
    subs = (int16_t)Bounded(subs, kMaxSubStyles);
    // The count follows the pointers that are really set, not the number in the file. It grows
    // before the sub-style is read, so a failure inside the third one leaves a count of 3 with
    // three records for the owner to free.
    style->styleSubCount = 0;
    for (int16_t i = 0; i < subs; i++) {
        style->styleSub[i] = NewRecord<XStyle>();
        style->styleSubCount = (int16_t)(i + 1);
        ReadOneStyle(element.get(), i, style->styleSub[i]);
    }
}

// Reads one level of a list. The number text has no fixed size, so Read hands back a buffer with
// its length, and the level takes that buffer over. The form and the rule come from child
// elements.
void ReadOneListLevel(CStream* parent, int16_t index, XListLevel& level)
{
    auto element = Child(parent, "LEVEL%03d", index);
    unsigned short* text = nullptr;
    long count = 0;
    element->Read(&text, &count,
                  "XListLevel_levelStartAt %d XListLevel_levelNfc %d XListLevel_levelJc %d XListLevel_levelNfcn %d "
                  "XListLevel_levelJcn %d XListLevel_levelOld %d XListLevel_levelPrev %d "
                  "XListLevel_levelPrevSpace %d XListLevel_levelIndent %d XListLevel_levelSpace %d "
                  "XListLevel_levelnumbers %s XListLevel_levelTplc %l XListLevel_levelTentative %d "
                  "XListLevel_levelFollow %d XListLevel_levelLegal %d XListLevel_levelNoRestart %d "
                  "XListLevel_levelHasPicture %d XListLevel_levelPicture %d",
                  &level.levelStartAt, &level.levelNfc, &level.levelJc, &level.levelNfcn, &level.levelJcn,
                  &level.levelOld, &level.levelPrev, &level.levelPrevSpace, &level.levelIndent, &level.levelSpace,
                  level.levelnumbers, &level.levelTplc, &level.levelTentative,
                  &level.levelFollow, &level.levelLegal, &level.levelNoRestart, &level.levelHasPicture,
                  &level.levelPicture);
    // An earlier text is freed before the new one takes its place. The lists of ExportInit are
    // zeroed first, so there the pointer is null on the first reading.
    XFree(level.levelText);
    level.levelText = (uint16_t*)text;
    // Without a text the length is forced to 0, so pointer and length agree.
    level.levelTextLength = text ? (int32_t)count : 0;
    auto form = Child(element.get(), "levelForm");
    FailedErr(CStory::GetOneForm(form.get(), &level.levelForm), __LINE__, kFileName);
    level.levelForm.picData = nullptr;
    auto rule = Child(element.get(), "levelRule");
    FailedErr(CStory::GetOneRule(rule.get(), &level.levelRule), __LINE__, kFileName);
}

// Shows a running counter and asks the window whether to go on. A stop is raised as a failure, so
// this must be called where ExportInit can catch it. Without a window there is neither display nor
// stop.
void CExportEngine::Tick()
{
    if (!fWindow) return;
    fWindow->SetHiddenString(10226, fProgressCounter);
    fProgressCounter++;
    if (fWindow->DoIndetermined()) INIT_FAIL(kFailSilent);
}

// Fills the block table by table and only then tells the exporter that the document starts. It
// answers 1, or 0 with the reason in fInitError, since failures and lack of memory are caught
// here. The block is not destroyed on failure: what was already inserted stays in it for the
// caller to give back.
int16_t CExportEngine::ExportInit(CStream* tables, XParamBlock* block)
{
    fInitError = 0;
    try {
        Tick();
        CBaseTask::BuildBlock(fTask, block);
        block->exportOption = fExporterOption;
        block->progress = fWindow;
        if (fOutput) block->file = *fOutput;
        // The tables are the block's own; a block without a task has none to fill.
        FailedNIL(block->fonts, __LINE__, kFileName);

        // Header and mark are read into locals and copied once all tables are in, so a failure
        // before that leaves the block's own header and mark as they were.
        XHead head;
        std::memset(&head, 0, sizeof head);
        XInfo info;
        std::memset(&info, 0, sizeof info);
        {
            auto element = Child(tables, "XInfo");
            element->Read(nullptr, nullptr, "XInfo_fVers %d XInfo_fFlag %d XInfo_fMark %s", &info.fVers, &info.fFlag,
                          info.fMark);
            // The header fields lie in the same element as the XInfo fields, so both are read from
            // one stream.
            ReadHeader(element.get(), head);
        }
        Tick();

        {
            auto fonts = Child(tables, "FONTS");
            int32_t n = 0;
            fonts->Read(nullptr, nullptr, "fontLength %l", &n);
            n = Bounded(n, 32767);
            for (int32_t i = 0; i < n; i++) {
                auto element = Child(fonts.get(), "FONT%03d", i);
                XFont* f = NewRecord<XFont>();
                // The table gets the record before its fields are read, so a failing read leaves
                // it with an owner. Places count from 1 and elements from 0: FONT000 goes to place
                // 1.
                block->fonts->InsertElementsBefore(i + 1, &f, 1);
                element->Read(nullptr, nullptr,
                              "XFont_fontUniqueID %d XFont_fontMacFont %d XFont_fontMacSize %d XFont_fontMacFace %t "
                              "XFont_fontMacFlag %d XFont_fontMacLanguage %d XFont_fontRTFNumber %d XFont_fontFamily %d "
                              "XFont_fontCharset %d XFont_fontPanose %s XFont_fontAltName %s XFont_fontPCName %s "
                              "XFont_fontMacName %s",
                              &f->fontUniqueID, &f->fontMacFont, &f->fontMacSize, &f->fontMacFace, &f->fontMacFlag,
                              &f->fontMacLanguage, &f->fontRTFNumber, &f->fontFamily, &f->fontCharset, f->fontPanose, f->fontAltName, f->fontPCName, f->fontMacName);
            }
        }
        Tick();

        {
            auto styles = Child(tables, "STYLES");
            int32_t n = 0;
            styles->Read(nullptr, nullptr, "styleLength %l", &n);
            // The limit also keeps the index within the int16_t that ReadOneStyle takes. A stored
            // 40000 becomes 32767, and a negative count becomes 0.
            n = Bounded(n, 32767);
            for (int32_t i = 0; i < n; i++) {
                // A place the importer left empty (a style nothing uses) stays empty.
                char name[32];
                std::snprintf(name, sizeof name, "STYLE%03d", (int)i);
                // Asks whether the element exists before opening it. The null still takes up a
                // place, so later styles keep their numbers: with STYLE004 absent, place 5 holds
                // null and STYLE005 still lands at place 6.
                XStyle* s = styles->FindChild(name) ? NewRecord<XStyle>() : nullptr;
                // The table owns the style (and the sub-styles it counts) from here on.
                block->styles->InsertElementsBefore(i + 1, &s, 1);
                if (s) ReadOneStyle(styles.get(), (int16_t)i, s);
            }
        }
        Tick();

        {
            auto lists = Child(tables, "LISTS");
            // These counts are 16 bits wide, so they need no upper limit. At 0 or below the
            // matching array is not allocated.
            int16_t defs = 0, ovrs = 0, pics = 0;
            lists->Read(nullptr, nullptr, "listDefCount %d", &defs);
            if (defs > 0) {
                block->listDefs = (XListDef*)XAlloc((unsigned long)defs * sizeof(XListDef));
                FailedNIL(block->listDefs, __LINE__, kFileName);
                std::memset((void*)block->listDefs, 0, (size_t)defs * sizeof(XListDef));
                // Set once the array is zeroed and before its entries are read. If a later read
                // fails, each entry up to the count is either filled or zero, and the owner can
                // walk them all.
                block->listDefCount = defs;
                for (int16_t i = 0; i < defs; i++) {
                    XListDef& d = block->listDefs[i];
                    auto element = Child(lists.get(), "LISTDEF%03d", i);
                    element->Read(nullptr, nullptr,
                                  "XListDef_listDefId %l XListDef_listId %l XListDef_listTemplateId %l "
                                  "XListDef_listSimple %d XListDef_listMultiLevel %d XListDef_listHybrid %d "
                                  "XListDef_listRestartHdn %d XListDef_listName %s XListDef_listStyleId %s "
                                  "XListDef_listStyleName %s",
                                  &d.listDefId, &d.listId, &d.listTemplateId, &d.listSimple, &d.listMultiLevel,
                                  &d.listHybrid, &d.listRestartHdn, d.listName, d.listStyleId, d.listStyleName);
                    ReadLevels(element.get(), d.listLevel);
                }
            }
            lists->Read(nullptr, nullptr, "listOvrCount %d", &ovrs);
            if (ovrs > 0) {
                block->listOvrs = (XListOvr*)XAlloc((unsigned long)ovrs * sizeof(XListOvr));
                FailedNIL(block->listOvrs, __LINE__, kFileName);
                std::memset((void*)block->listOvrs, 0, (size_t)ovrs * sizeof(XListOvr));
                // As with the definitions, the count is set only when zeroed entries stand behind
                // it.
                block->listOvrCount = ovrs;
                for (int16_t i = 0; i < ovrs; i++) {
                    XListOvr& o = block->listOvrs[i];
                    auto element = Child(lists.get(), "LISTOVR%03d", i);
                    element->Read(nullptr, nullptr,
                                  "XListOvr_listIlst %l XListOvr_listIlfo %l XListOvr_listOverrideCount %d",
                                  &o.listIlst, &o.listIlfo, &o.listOverrideCount);
                    for (int j = 0; j < kListLevels; j++) {
                        char format[48];
                        // Each level has a key of its own, built here. The doubled percent sign
                        // leaves a %d for Read: level 3 gives "XListOvr_startOverride003 %d".
                        std::snprintf(format, sizeof format, "XListOvr_startOverride%03d %%d", j);
                        element->Read(nullptr, nullptr, format, &o.startOverride[j]);
                    }
                    ReadLevels(element.get(), o.listLevel);
                }
            }
            lists->Read(nullptr, nullptr, "listPicCount %d", &pics);
            if (pics > 0) {
                block->listPics = (XListPic*)XAlloc((unsigned long)pics * sizeof(XListPic));
                FailedNIL(block->listPics, __LINE__, kFileName);
                std::memset((void*)block->listPics, 0, (size_t)pics * sizeof(XListPic));
                block->listPicCount = pics;
                for (int16_t i = 0; i < pics; i++) {
                    XListPic& p = block->listPics[i];
                    auto element = Child(lists.get(), "LISTPIC%03d", i);
                    // The picture is built from the element itself. If that throws, the pointer in
                    // the zeroed entry stays null.
                    p.listPicture = new CPicture(element.get());
                    element->Read(nullptr, nullptr, "XListPic_listPicBulletId %l", &p.listPicBulletId);
                }
            }
        }
        Tick();

        {
            auto colors = Child(tables, "COLORS");
            int32_t n = 0;
            colors->Read(nullptr, nullptr, "colorLength %l", &n);
            n = Bounded(n, 32767);
            for (int32_t i = 0; i < n; i++) {
                auto element = Child(colors.get(), "COLOR%03d", i);
                RGBColor* c = NewRecord<RGBColor>();
                // Inserted before it is read, like the fonts, so the table owns the colour if the
                // read fails.
                block->colors->InsertElementsBefore(i + 1, &c, 1);
                element->Read(nullptr, nullptr, "color_red %d color_green %d color_blue %d", &c->red, &c->green,
                              &c->blue);
            }
        }

        {
            auto authors = Child(tables, "AUTHORS");
            int32_t n = 0;
            authors->Read(nullptr, nullptr, "authorLength %l", &n);
            n = Bounded(n, 32767);
            for (int32_t i = 0; i < n; i++) {
                auto element = Child(authors.get(), "AUTHOR%03d", i);
                char* name = nullptr;
                // A name has no fixed length, so Read is given the address of a pointer instead of
                // a buffer. The table keeps that pointer, and it is not freed here.
                element->Read(nullptr, nullptr, "author_name %r", &name);
                // An author without a name still takes a place, so the later ones keep their
                // numbers and the table holds no null.
                if (!name) name = XStrDup("");
                FailedNIL(name, __LINE__, kFileName);
                block->authors->InsertElementsBefore(i + 1, &name, 1);
            }
        }

        {
            auto background = Child(tables, "BACKGROUND");
            int32_t length = 0;
            background->Read(nullptr, nullptr, "backgroundLength %l", &length);
            // Set first, so a document without a background, or a block without a buffer, ends
            // with length 0.
            block->backLength = 0;
            // The stored length only tells whether there is a background; the length used below
            // comes from the decoded data.
            if (length > 0 && block->backBuffer) {
                unsigned char* raw = nullptr;
                long rawLength = 0;
                background->Read(&raw, &rawLength);
                char* decoded = nullptr;
                int32_t decodedLength = 0;
                if (raw && rawLength > 0) {
                    try {
                        Bbase64decode((const char*)raw, (int32_t)rawLength, decoded, decodedLength);
                    } catch (...) {
                        // The encoded text belongs to this function, so it must be freed before
                        // the failure goes on to the handlers below.
                        XFree(raw);
                        throw;
                    }
                }
                XFree(raw);
                // The buffer keeps its size: a longer background is cut, with its zero byte.
                int32_t n = decodedLength;
                if (n > kBackgroundBufferSize - 1) n = kBackgroundBufferSize - 1;
                if (n < 0) n = 0;
                if (decoded && n > 0) std::memcpy(block->backBuffer, decoded, (size_t)n);
                // One byte of the buffer was held back for this zero. When nothing was decoded n
                // is 0, and the block then reports an empty background whatever length the file
                // gave.
                block->backBuffer[n] = 0;
                block->backLength = n;
                XFree(decoded);
            }
        }
        // The theme element stores nothing.
        Child(tables, "THEME");

        // Header and mark must be in place before kSelInitAll below, because the exporter gets the
        // block with that message.
        block->head = head;
        BstrC2P(block->mark, info.fMark);
        Tick();

        int16_t code = fRegistry->CallTranslator(kSelInitAll, block);
        if (code) {
            // Set before the failure is raised, so that the caller can tell an error of the
            // exporter from a failure to read the tables; both end in the same handler and answer
            // 0.
            fTranslatorFailed = true;
            INIT_FAIL(code);
        }
        return 1;
    } catch (CFail& f) {
        f.Hook();
        fInitError = f.fError;
        return 0;
    } catch (std::bad_alloc&) {
        // Lack of memory from new is reported with the same code style as other failures, so the
        // caller has one field to look at.
        fInitError = kFailNil;
        return 0;
    }
}
