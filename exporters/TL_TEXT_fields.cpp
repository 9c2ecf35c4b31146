#include "TL_TEXT_fields.h"

#include <climits>

bool CFieldFilter::Keep(uint32_t unit)
{
    switch (unit) {
    case kFieldBegin:
        if (fHidden < INT32_MAX) fHidden++;
        return false;
    case kFieldSeparator:
        // Only the separator of the outermost hidden field shows its result; a nested one's
        // result lies inside that instruction.
        if (fHidden == 1) fHidden = 0;
        return false;
    case kFieldEnd:
        // Ends a nested field, or a field that had no separator; the end of a result
        // changes nothing.
        if (fHidden > 0) fHidden--;
        return false;
    default: return fHidden == 0;
    }
}
