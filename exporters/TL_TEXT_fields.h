// What of a field reaches a text file: its result, as the reader of the document sees it,
// never its instruction; nor the names of bookmarks. Shared by the plain-text and the
// Unicode-text extruders.
#pragma once
#include <cstdint>

class CFieldFilter {
public:
    enum : uint16_t { kFieldEnd = 20, kFieldBegin = 24, kFieldSeparator = 25 };
    // Chunk kinds: a simple field is its instruction, "{", then its result; a bookmark's
    // start is its name, its end a "Q".
    enum : int32_t { kSimpleField = 24, kBookmarkStart = 80, kBookmarkEnd = 81 };

    // Where the text a reader sees starts in the chunk: after the first "{" of a simple
    // field (at 0 when it has none), after the whole of a bookmark mark, else at 0.
    template <typename Unit> static int32_t VisibleStart(int32_t chunkKind, const Unit* text, int32_t count)
    {
        if (!text || count <= 0) return 0;
        if (chunkKind == kBookmarkStart || chunkKind == kBookmarkEnd) return count;
        if (chunkKind != kSimpleField) return 0;
        for (int32_t i = 0; i < count; i++)
            if (text[i] == '{') return i + 1;
        return 0;
    }

    template <typename Unit> static bool HasFieldUnit(const Unit* text, int32_t count)
    {
        for (int32_t i = 0; i < count; i++)
            if (text[i] == kFieldBegin || text[i] == kFieldSeparator || text[i] == kFieldEnd) return true;
        return false;
    }

    // Whether the unit goes into the text. The field units themselves never do; they move
    // the filter between a field's instruction and its result.
    bool Keep(uint32_t unit);
    // True inside an instruction: between a field's begin and its separator, or its end
    // when it has none.
    bool Hidden() const { return fHidden > 0; }

private:
    // The fields open from the outermost one still in its instruction inwards; fields
    // nested in an instruction are hidden whole, so their own parts need no stack.
    int32_t fHidden = 0;
};
