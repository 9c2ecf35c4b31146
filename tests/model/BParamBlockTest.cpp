/*
 * Checks how a parameter block is built, filled and torn down: it borrows buffers and paper from a
 * task, and holds authors, colours, fonts and lists of its own. The fixture first puts counting
 * functions into the global theme hooks, then makes a task and builds a block on it, so a fixture
 * test starts with a complete block. Destroying a block sets its pointers to null, which lets a
 * test destroy it early although the fixture does so once more at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "BAlloc.h"
#include "BCommon.h"
#include "BEngine.h"
#include "BFailure.h"
#include "BPicture.h"

namespace {

// A stand-in theme: the model only keeps it and asks it for font names.
int gThemeObject;
std::map<int16_t, std::string> gThemeFonts;
int gThemesMade = 0;
int gThemesReleased = 0;

// The result is the address of a plain int, so the code under test may keep it and pass it on but
// must not look inside.
CTheme* MakeTheme()
{
    gThemesMade++;
    return reinterpret_cast<CTheme*>(&gThemeObject);
}
CTheme* MakeNoTheme() { return nullptr; }
void ReleaseTheme(CTheme*) { gThemesReleased++; }
const char* ThemeFont(CTheme*, int16_t code)
{
    auto it = gThemeFonts.find(code);
    // The characters belong to the map entry, so a test must leave that entry alone while the name
    // is in use. A code that was not entered gives null.
    return it == gThemeFonts.end() ? nullptr : it->second.c_str();
}

class Block : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = gThemeHooks;
        // The hooks must be in place before BuildBlock, which asks for a theme at once. The
        // counters restart too, so a test sees its own calls alone.
        gThemeHooks = {MakeTheme, ReleaseTheme, ThemeFont};
        gThemeFonts.clear();
        gThemesMade = gThemesReleased = 0;
        engine.paperKind = 1;
        task = new CBaseTask(&engine);
        CBaseTask::BuildBlock(task, &block);
    }
    void TearDown() override
    {
        // The block goes before the task because it points into the task's buffers, and before the
        // hooks are put back because destroying it calls the release hook.
        CBaseTask::DestroyBlock(&block);
        delete task;
        gThemeHooks = saved;
    }

    XThemeHooks saved;
    XEngineBlock engine{};
    CBaseTask* task = nullptr;
    XParamBlock block;
};

} // namespace

TEST(ParamBlock, WithoutTaskHoldsRecordsOnly)
{
    XParamBlock block;
    // Filled with letters so that the zero expected below can only have been written by
    // BuildBlock.
    std::memset(block.storyName, 'x', sizeof block.storyName);
    CBaseTask::BuildBlock(nullptr, &block);
    EXPECT_EQ(block.textEncoding, 0xFFFFu);
    EXPECT_EQ(block.storyName[0], 0);
    EXPECT_EQ(block.textBuffer, nullptr);
    EXPECT_EQ(block.fonts, nullptr);
    EXPECT_EQ(block.theme, nullptr);
    EXPECT_EQ(block.form.styleTag, -1);
    EXPECT_EQ(block.form.changeBits, 0u);
    EXPECT_EQ(block.rule.keepandPageBreak, 8);
    EXPECT_EQ(block.page.pageWidth, 12240); // Letter without a task
    CBaseTask::DestroyBlock(&block);
    // The second call must find null pointers and do nothing, or it would free the same memory
    // twice.
    CBaseTask::DestroyBlock(&block);
}

TEST_F(Block, TaskLendsBuffersAndPaper)
{
    // Equal addresses show that the block uses the task's memory directly instead of copying it.
    EXPECT_EQ(block.textBuffer, (void*)task->fChunk);
    EXPECT_EQ(block.backBuffer, task->fBackground);
    EXPECT_EQ(block.page.pageWidth, 11899); // the task's A4
    EXPECT_NE(block.authors, nullptr);
    EXPECT_NE(block.colors, nullptr);
    EXPECT_NE(block.styles, nullptr);
    EXPECT_EQ(gThemesMade, 1);
    CBaseTask::DestroyBlock(&block);
    EXPECT_EQ(gThemesReleased, 1);
    EXPECT_EQ(block.theme, nullptr);
    EXPECT_EQ(block.fonts, nullptr);
}

TEST_F(Block, HalfBuiltBlockIsSafeToDestroy)
{
    // The block from the fixture goes first, since building over it would lose what it owns.
    CBaseTask::DestroyBlock(&block);
    gThemeHooks.make = MakeNoTheme;
    try {
        CBaseTask::BuildBlock(task, &block);
        FAIL() << "a theme that cannot be made fails the block";
    } catch (CFail& f) {
        EXPECT_EQ(f.fError, kFailNil);
    }
    // The exception left the build unfinished, so destroying has to cope with members that were
    // not reached yet. TearDown makes a third call.
    CBaseTask::DestroyBlock(&block);
    CBaseTask::DestroyBlock(&block);
}

TEST_F(Block, DestroyReleasesWhatTheBlockOwns)
{
    // Lists with level texts and a picture bullet, and a picture left in the current
    // record: the sanitizer build reports any of them left behind.
    block.listDefCount = 2;
    block.listDefs = (XListDef*)XAlloc(2 * sizeof(XListDef));
    // The zero fill makes the level texts that are not set below null, so the release can tell
    // them from real blocks.
    std::memset((void*)block.listDefs, 0, 2 * sizeof(XListDef));
    // The ninth level of the second definition holds the text, so a release that stops after the
    // first definition or the first level leaves it behind.
    block.listDefs[1].listLevel[8].levelText = (uint16_t*)XAlloc(8);
    block.listOvrCount = 1;
    block.listOvrs = (XListOvr*)XAlloc(sizeof(XListOvr));
    std::memset((void*)block.listOvrs, 0, sizeof(XListOvr));
    block.listOvrs[0].listLevel[0].levelText = (uint16_t*)XAlloc(8);
    Rect r{0, 0, 10, 10};
    block.listPicCount = 1;
    block.listPics = (XListPic*)XAlloc(sizeof(XListPic));
    block.listPics[0].listPicture = new CPicture(r);
    block.form.picData = new CPicture(r);
    CBaseTask::DestroyBlock(&block);
    EXPECT_EQ(block.listDefs, nullptr);
    EXPECT_EQ(block.listPics, nullptr);
    EXPECT_EQ(block.form.picData, nullptr);
    // With a null list beside a count of 2, code that walks the lists after this must test the
    // pointer and not the count.
    EXPECT_EQ(block.listDefCount, 2); // the counts keep their values
}

// Two separate arrays with the same text get the same number, so authors are compared by content.
// Case counts: "ann" becomes author 2 beside "Ann".
TEST_F(Block, AuthorsAndColours)
{
    char ann[] = "Ann", ann2[] = "Ann", low[] = "ann";
    EXPECT_EQ(CBaseTask::AddAuthor(ann, &block), 1);
    EXPECT_EQ(CBaseTask::AddAuthor(ann2, &block), 1);
    EXPECT_EQ(CBaseTask::AddAuthor(low, &block), 2);
    EXPECT_EQ(CBaseTask::GetAuthor(low, &block), 2);

    XShade shade = kDefaultShade;
    shade.patternTint = RGBColor{0xFFFF, 0, 0};
    // The result is the number of the last colour added: red takes 1 and the fill takes 2. The
    // border then adds one colour that is neither, hence 3.
    EXPECT_EQ(CBaseTask::AddColor(shade, &block), 2); // tint first, then the white fill
    RGBColor red{0xFFFF, 0, 0};
    EXPECT_EQ(CBaseTask::GetColor(red, &block), 1);
    XBorder border = kDefaultBorder;
    EXPECT_EQ(CBaseTask::AddColor(border, &block), 3);
}

// A name is first tried as a theme name, ignoring case and hyphens: "MAJOR-ASCII" stands for code
// -99, which the hook answers with "Calibri", already held under id. The code for "minorAscii" is
// -95, and its "Cambria" is added as a new font.
TEST_F(Block, FontsByNameAndThemeName)
{
    XFont calibri;
    std::memset((void*)&calibri, 0, sizeof calibri);
    std::strcpy(calibri.fontPCName, "Calibri");
    int16_t id = CBaseTask::AddFont(&calibri, &block);

    gThemeFonts[-99] = "Calibri";
    gThemeFonts[-95] = "Cambria";
    char major[] = "MAJOR-ASCII", minor[] = "minorAscii", arial[] = "Arial", none[] = "majorBidi";
    EXPECT_EQ(CBaseTask::GetFont(major, &block), id); // theme name, font already held
    int16_t cambria = CBaseTask::GetFont(minor, &block);
    ASSERT_NE(cambria, 0);
    EXPECT_STREQ(CBaseTask::GetFont(cambria, &block)->fontPCName, "Cambria");
    int16_t a = CBaseTask::GetFont(arial, &block);
    EXPECT_STREQ(CBaseTask::GetFont(a, &block)->fontPCName, "Arial");
    EXPECT_EQ(CBaseTask::GetFont(arial, &block), a);
    // A theme that names no font for the code: the name asked for becomes a font.
    int16_t bidi = CBaseTask::GetFont(none, &block);
    EXPECT_STREQ(CBaseTask::GetFont(bidi, &block)->fontPCName, "majorBidi");
    // Calibri, Cambria, Arial and majorBidi: the repeated requests added nothing.
    EXPECT_EQ(block.fonts->GetSize(), 4);
    // Number 0 means no font. The cast selects the overload that takes a number, as a bare 0 could
    // also be a null name.
    EXPECT_EQ(CBaseTask::GetFont((int16_t)0, &block), nullptr);
}

// An override links its own number to a definition's id: 5 leads to 77, and 6 leads to 0xFFFFFFFE,
// the same 32 bits as -2. An unknown number such as 9 gives null.
TEST_F(Block, ListDefinitionsBehindOverrides)
{
    block.listDefCount = 2;
    block.listDefs = (XListDef*)XAlloc(2 * sizeof(XListDef));
    std::memset((void*)block.listDefs, 0, 2 * sizeof(XListDef));
    block.listDefs[0].listDefId = 77;
    std::strcpy(block.listDefs[0].listStyleId, "Outline");
    block.listDefs[1].listDefId = -2; // compared as unsigned numbers
    std::strcpy(block.listDefs[1].listStyleName, "outline");
    block.listOvrCount = 2;
    block.listOvrs = (XListOvr*)XAlloc(2 * sizeof(XListOvr));
    std::memset((void*)block.listOvrs, 0, 2 * sizeof(XListOvr));
    block.listOvrs[0] = XListOvr{};
    block.listOvrs[0].listIlfo = 5;
    block.listOvrs[0].listIlst = 77;
    block.listOvrs[1].listIlfo = 6;
    block.listOvrs[1].listIlst = (int32_t)0xFFFFFFFE;

    XListDef* d = CBaseTask::GetListDef(5, &block);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d, &block.listDefs[0]); // a copy
    EXPECT_EQ(d->listDefId, 77);
    EXPECT_EQ(CBaseTask::GetListDef(6, &block)->listDefId, -2);
    EXPECT_EQ(CBaseTask::GetListDef(9, &block), nullptr);

    EXPECT_EQ(CBaseTask::GetBaseDef(&block.listDefs[1], &block), &block.listDefs[1]);
    // The style id "Outline" of the first definition matches the style name "outline" of the
    // second, whatever the case. Once that name changes, the definition is its own base.
    EXPECT_EQ(CBaseTask::GetBaseDef(&block.listDefs[0], &block), &block.listDefs[1]);
    std::strcpy(block.listDefs[1].listStyleName, "other");
    EXPECT_EQ(CBaseTask::GetBaseDef(&block.listDefs[0], &block), &block.listDefs[0]);
}
