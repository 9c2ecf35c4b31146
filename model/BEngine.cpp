/*
 * Sets up and tears down the XParamBlock of a task, and serves lookups of authors, colors, fonts,
 * styles and list definitions through it. BuildBlock has to run with a task before the Add and Get
 * calls, because it creates the tables they forward to, and DestroyBlock gives those back. The
 * block's text and background buffers are arrays inside the task, so the task must outlive the
 * block. Theme support comes from one global set of hooks shared by all tasks.
 */
#include "BEngine.h"

#include <cstring>
#include <new>

#include "BAlloc.h"
#include "BFailure.h"
#include "BPicture.h"

// Each hook is tested before it is called. While make is null, BuildBlock leaves the theme null
// and theme font names are stored like ordinary ones.
XThemeHooks gThemeHooks = {nullptr, nullptr, nullptr};

CBaseTask::CBaseTask(XEngineBlock* block) : fWindow(nullptr)
{
    // With a null block the settings stay all zero, so BuildBlock later passes paperKind 0 to
    // DefPage.
    std::memset((void*)&fBlock, 0, sizeof fBlock);
    if (block) fBlock = *block;
    std::memset(fChunk, 0, sizeof fChunk);
    std::memset(fBackground, 0, sizeof fBackground);
}

void CBaseTask::ResetAll()
{
    std::memset(fChunk, 0, sizeof fChunk);
    std::memset(fBackground, 0, sizeof fBackground);
}

void CBaseTask::BuildBlock(CBaseTask* task, XParamBlock* block)
{
    // DestroyBlock relies on this: list pointers and theme must be null until something fills
    // them. A block that still owns tables must be destroyed first, or their pointers are lost
    // here.
    std::memset((void*)block, 0, sizeof *block);
    block->textEncoding = kChunkUTF16;
    DefForm(block->form);
    DefRule(block->rule);
    DefPage(block->page, task ? task->fBlock.paperKind : 2);
    // Without a task the block holds defaults only, with no buffers or lookup tables.
    if (!task) return;

    // Two blocks built from the same task share these arrays, so building the second wipes the
    // text of the first.
    task->ResetAll();
    block->textBuffer = task->fChunk;
    block->backBuffer = task->fBackground;
    if (gThemeHooks.make) {
        block->theme = gThemeHooks.make();
        FAILED_NIL(block->theme);
    }
    block->authors = new (std::nothrow) CAuthorArray;
    FAILED_NIL(block->authors);
    block->colors = new (std::nothrow) CColorArray;
    FAILED_NIL(block->colors);
    block->fonts = new (std::nothrow) CFontArray;
    FAILED_NIL(block->fonts);
    block->styles = new (std::nothrow) CStyleArray;
    FAILED_NIL(block->styles);
}

namespace {
void FreeLevels(XListLevel* levels)
{
    for (int i = 0; i < 9; i++) {
        XFree(levels[i].levelText);
        ClearForm(levels[i].levelForm);
    }
}
} // namespace

void CBaseTask::DestroyBlock(XParamBlock* block)
{
    // A picture the importer left in the current record belongs to the block.
    ClearForm(block->form);
    // The levels own separate allocations, so they are released before the arrays that hold their
    // pointers.
    if (block->listDefs)
        for (int16_t i = 0; i < block->listDefCount; i++) FreeLevels(block->listDefs[i].listLevel);
    if (block->listOvrs)
        for (int16_t i = 0; i < block->listOvrCount; i++) FreeLevels(block->listOvrs[i].listLevel);
    if (block->listPics)
        for (int16_t i = 0; i < block->listPicCount; i++) deleteIf(block->listPics[i].listPicture);
    XFree(block->listDefs);
    XFree(block->listOvrs);
    XFree(block->listPics);
    if (block->theme) {
        if (gThemeHooks.release) gThemeHooks.release(block->theme);
        block->theme = nullptr;
    }
    deleteIf(block->authors);
    deleteIf(block->colors);
    deleteIf(block->fonts);
    deleteIf(block->styles);
}

int16_t CBaseTask::AddAuthor(char* name, XParamBlock* block)
{
    return block->authors->AddAuthor(name);
}

int16_t CBaseTask::GetAuthor(char* name, XParamBlock* block)
{
    return block->authors->GetAuthor(name);
}

int16_t CBaseTask::AddColor(RGBColor& color, XParamBlock* block)
{
    return block->colors->AddColor(color);
}

int16_t CBaseTask::AddColor(XBorder& border, XParamBlock* block)
{
    return AddColor(border.borderTint, block);
}

// Registers both colors but returns only the result for patternFill.
int16_t CBaseTask::AddColor(XShade& shade, XParamBlock* block)
{
    AddColor(shade.patternTint, block);
    return AddColor(shade.patternFill, block);
}

int16_t CBaseTask::GetColor(RGBColor& color, XParamBlock* block)
{
    return block->colors->GetColor(color);
}

int16_t CBaseTask::AddFont(XFont* font, XParamBlock* block)
{
    return block->fonts->AddFont(font);
}

XFont* CBaseTask::GetFont(int16_t id, XParamBlock* block)
{
    return block->fonts->GetFont(id);
}

namespace {

struct ThemeName {
    const char* name;
    int16_t code;
};
const ThemeName kThemeNames[] = {
    {"majorAscii", -99}, {"majorHAnsi", -98}, {"majorBidi", -97}, {"majorEastAsia", -96},
    {"minorAscii", -95}, {"minorHAnsi", -94}, {"minorBidi", -93}, {"minorEastAsia", -92},
};

int16_t NewFont(const char* name, XParamBlock* block)
{
    XFont font;
    std::memset((void*)&font, 0, sizeof font);
    Bstrcpy(font.fontPCName, name, (short)sizeof font.fontPCName);
    return block->fonts->AddFont(&font);
}

// themes 0: a theme font name stays a plain name (the theme's own answer is looked up so).
int16_t FindFont(char* name, XParamBlock* block, bool themes)
{
    // Zero means not found. A name already in the table wins, even if it is also a theme name.
    int16_t id = block->fonts->GetFont(name);
    if (id != 0) return id;
    const char* themeFont = nullptr;
    if (themes) {
        for (const ThemeName& t : kThemeNames)
            if (Compare(name, t.name) == 0) {
                id = t.code;
                break;
            }
        // For example, "minorBidi" gives -93 and the hook is asked for that code. If it answers
        // null or an empty string, the code is dropped and "minorBidi" itself is registered.
        if (id < 0 && block->theme && gThemeHooks.font) themeFont = gThemeHooks.font(block->theme, id);
        if (themeFont && *themeFont) {
            char copy[256];
            Bstrcpy(copy, themeFont, (short)sizeof copy);
            // Passing false limits the recursion to one level, even if the theme answers with
            // another theme name.
            id = FindFont(copy, block, false);
            if (id != 0) return id;
            return NewFont(copy, block);
        }
    }
    return NewFont(name, block);
}

} // namespace

// A lookup can grow the table, since an unknown name is added. A null name returns 0 and adds
// nothing.
int16_t CBaseTask::GetFont(char* name, XParamBlock* block)
{
    if (!name) return 0;
    return FindFont(name, block, true);
}

int16_t CBaseTask::AddStyle(XStyle* style, XParamBlock* block)
{
    return block->styles->AddStyle(style);
}

int16_t CBaseTask::GetStyle(char*, XParamBlock*) { return 0; }

void CBaseTask::UpdateFonts(XParamBlock* block) { block->fonts->UpdateFonts(); }

// Goes from listIlfo to the override, then from its listIlst to the definition with that
// listDefId. The result is a copy in a single static record: the next successful call overwrites
// it, changes to it don't reach the block, and pointers inside it still belong to the block.
XListDef* CBaseTask::GetListDef(int32_t listIlfo, XParamBlock* block)
{
    static XListDef sDef;
    if (!block->listOvrs || !block->listDefs) return nullptr;
    for (int16_t o = 0; o < block->listOvrCount; o++) {
        XListOvr& ovr = block->listOvrs[o];
        if (ovr.listIlfo != listIlfo) continue;
        for (int16_t d = 0; d < block->listDefCount; d++)
            if ((uint32_t)block->listDefs[d].listDefId == (uint32_t)ovr.listIlst) {
                std::memcpy((void*)&sDef, (void*)&block->listDefs[d], sizeof sDef);
                return &sDef;
            }
    }
    return nullptr;
}

// Finds the definition whose listStyleName equals def's listStyleId, following one link only. A
// match points into the block's own array, so it lasts until DestroyBlock; otherwise def comes
// back unchanged, null included.
XListDef* CBaseTask::GetBaseDef(XListDef* def, XParamBlock* block)
{
    if (!def || def->listStyleId[0] == 0 || !block->listDefs) return def;
    for (int16_t d = 0; d < block->listDefCount; d++)
        if (Bstrcmp(block->listDefs[d].listStyleName, def->listStyleId, 0) == 0) return &block->listDefs[d];
    return def;
}
