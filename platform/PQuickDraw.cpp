/*
 * Pattern handles are plain heap pointers: creating one answers null when memory runs out, and
 * DisposePixPat frees it, accepting null.
 */
#include "PQuickDraw.h"

#include <new>

PixPatHandle GetPixPat(int16_t id)
{
    PixPat* p = new (std::nothrow) PixPat{1, id, {0, 0, 0}};
    return p;
}

PixPatHandle NewPixPat()
{
    return new (std::nothrow) PixPat{0, 0, {0, 0, 0}};
}

void MakeRGBPat(PixPatHandle pattern, const RGBColor* color)
{
    if (!pattern || !color) return;
    pattern->patKind = 0;
    pattern->patColor = *color;
}

void DisposePixPat(PixPatHandle pattern)
{
    delete pattern;
}
