// Complaints: a localized message and the failure's detail line, shown in the message
// window; the answer is the button pressed (kMessageFirst, kMessageSecond, kMessageThird,
// or kMessageNone when nothing could be shown).
#pragma once
#include <array>
#include <cstdint>

#include "BFailure.h"
#include "BMessageWindow.h"
#include "BString.h"

class CComplain {
public:
    // The localized string stringId is the 16-bit format of the message; the arguments
    // follow Bformat (%d, %s, %u, %h). fail may be null: then there is no detail line.
    template <class... A>
    static int16_t Complain(CFail* fail, int16_t stringId, uint32_t flags, const A&... args)
    {
        const std::array<BArg, sizeof...(A)> list{BArg(args)...};
        return ComplainId(fail, stringId, BArgList(list.data(), list.size()), flags);
    }
    // The same with the format given.
    template <class... A>
    static int16_t Complain(CFail* fail, const uint16_t* format, uint32_t flags, const A&... args)
    {
        const std::array<BArg, sizeof...(A)> list{BArg(args)...};
        return Complain(fail, format, BArgList(list.data(), list.size()), flags);
    }
    // The worker: formats the message (cut to 511 units), adds "error %d at %s:%d" with the
    // failure's code, file and line when fail is given, and shows both.
    static int16_t Complain(CFail* fail, const uint16_t* format, BArgList args, uint32_t flags);
    // A ready text with an optional 8-bit detail (null or empty: none; pass nullptr, not 0).
    static int16_t Complain(CFail* fail, const uint16_t* text, const char* detail, uint32_t flags);

    static int16_t ComplainId(CFail* fail, int16_t stringId, BArgList args, uint32_t flags);
};
