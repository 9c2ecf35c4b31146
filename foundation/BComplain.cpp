#include "BComplain.h"

#include <cstring>

namespace {
// "error %d at %s:%d" with the failure's code, file and line; a failure without a file
// name prints an empty name.
void FailureLine(uint16_t (&detail)[512], const CFail* fail)
{
    Bprint(detail, BXLit(u"error %d at %s:%d"), fail->fError, fail->fFile ? fail->fName : "", fail->fLine);
}
} // namespace

int16_t CComplain::ComplainId(CFail* fail, int16_t stringId, BArgList args, uint32_t flags)
{
    uint16_t format[256]; // a longer localized format is cut to 255 units
    Bstrget(format, stringId);
    return Complain(fail, format, args, flags);
}

int16_t CComplain::Complain(CFail* fail, const uint16_t* format, BArgList args, uint32_t flags)
{
    uint16_t message[512];
    uint16_t detail[512];
    std::memset(message, 0, sizeof message);
    std::memset(detail, 0, sizeof detail);
    Bformat(message, format, args);
    if (fail) FailureLine(detail, fail);
    return CMessageWindow::Message(message, detail, flags);
}

int16_t CComplain::Complain(CFail* fail, const uint16_t* text, const char* detail, uint32_t flags)
{
    uint16_t message[512];
    uint16_t line[512];
    std::memset(message, 0, sizeof message);
    std::memset(line, 0, sizeof line);
    if (text) Bformat(message, BXLit(u"%u"), {text});
    if (detail && *detail)
        Bformat(line, BXLit(u"%s"), {detail});
    else if (fail)
        FailureLine(line, fail);
    return CMessageWindow::Message(message, line, flags);
}
