// The document-wide fonts, revision authors and page background.
#include <cstring>
#include <string>

#include "BCommon.h"
#include "BEngine.h"
#include "BPictureBuilder.h"
#include "BXMLUtilities.h"
#include "TL_WordML_imp.h"
#include "TL_WordML_walker.h"
#include "TL_WordML_match.h"

namespace {

// Copies name into a fixed field, cut at a character boundary when it does not fit.
void CopyName(char* field, size_t size, const char* name)
{
    // A null name counts as an empty one, so the field ends up as an empty string.
    size_t n = name ? std::strlen(name) : 0;
    if (n >= size) {
        // Byte n is the first one left out. If it is a UTF-8 continuation byte, the cut would
        // split a character, so n moves back to that character's first byte: "abcé" has 5 bytes,
        // and in a field of 5 the cut moves from 4 to 3 and leaves "abc".
        n = size - 1;
        while (n > 0 && ((unsigned char)name[n] & 0xC0) == 0x80) n--;
    }
    if (n) std::memcpy(field, name, n);
    field[n] = 0;
}

} // namespace

// Only looks the name up, where BuildFont adds a font; a null name gives 0.
short CWordMLImporter::FindFont(char* name)
{
    if (!name) return 0;
    return CBaseTask::GetFont(name, fBlock);
}

short CWordMLImporter::BuildFont(char* name)
{
    XFont font;
    // Charset and family stay 0 for a font known only by its name.
    std::memset(&font, 0, sizeof font);
    CopyName(font.fontPCName, sizeof font.fontPCName, name);
    return CBaseTask::AddFont(&font, fBlock);
}

// A family that is missing or not in the list stays 0, the same code as Auto.
short CWordMLImporter::BuildFont(xmlNode* element)
{
    XFont font;
    std::memset(&font, 0, sizeof font);
    short found = 0;
    CopyName(font.fontPCName, sizeof font.fontPCName, GetPropAsChar(element, "name", found));
    for (xmlNode* c = element ? element->children : nullptr; c; c = c->next) {
        if (wordml::Is(c, "w", "charset")) {
            const char* v = GetPropAsChar(c, "val", found);
            if (v) font.fontCharset = (int16_t)GetCharAsLong(v, (int32_t)std::strlen(v), 1);
        } else if (wordml::Is(c, "w", "family")) {
            const char* v = GetPropAsChar(c, "val", found);
            if (!v) continue;
            static const struct {
                const char* word;
                int16_t code;
            } kFamilies[] = {{"Decorative", 5}, {"Modern", 3}, {"Roman", 1}, {"Script", 4}, {"Swiss", 2}, {"Auto", 0}};
            for (auto const& f : kFamilies)
                if (Compare(v, f.word) == 0) {
                    font.fontFamily = f.code;
                    break;
                }
        }
    }
    return CBaseTask::AddFont(&font, fBlock);
}

void CWordMLImporter::BuildFontsTable(xmlNode* fonts)
{
    for (xmlNode* c = fonts ? fonts->children : nullptr; c; c = c->next)
        if (wordml::Is(c, "w", "font")) BuildFont(c);
    // Added after the document's own fonts, and also when it has no font list. A local array,
    // because BuildFont takes a writable string.
    char symbol[] = "Symbol";
    BuildFont(symbol);
}

void CWordMLImporter::BuildAuthorsTable(xmlNode* first)
{
    // The lambda's answer tells the walk whether to go into the node's children: yes for ordinary
    // nodes, insertions and deletions, no for aml:annotation.
    WordMLWalk(first, true, [&](xmlNode* n) {
        bool annotation = wordml::Is(n, "aml", "annotation");
        bool revision = wordml::Is(n, "w", "ins") || wordml::Is(n, "w", "del");
        if (!annotation && !revision) return true;
        short found = 0;
        const char* author = GetPropAsChar(n, "author", found);
        if (author) {
            std::string name(author);
            CBaseTask::AddAuthor(name.data(), fBlock);
        }
        // Authors of revisions inside an insertion or deletion are collected too.
        return revision;
    });
}

// A given bgPict wins over the root's w:background. Without either, or without a buffer in the
// block, nothing is done.
void CWordMLImporter::BuildBackground(xmlNode* bgPict, xmlNode* root)
{
    xmlNode* element = bgPict;
    if (!element && root) element = wordml::Child(root->children, "w", "background");
    if (!element || !fBlock->backBuffer) return;
    char* text = nullptr;
    CPictureBuilder::MakeRTFBackground(element, text);
    if (!text) return;
    // The block's background holds kBackgroundBufferSize bytes with its terminator; a
    // text that does not fit is left out rather than cut inside a control word.
    size_t n = std::strlen(text);
    // Strictly less, because the terminator is copied too. When the text is too long, both buffer
    // and length keep their earlier values.
    if (n < (size_t)kBackgroundBufferSize) {
        std::memcpy(fBlock->backBuffer, text, n + 1);
        fBlock->backLength = (int32_t)n;
    }
    // The text is freed here whether or not it was copied.
    XFree(text);
}
