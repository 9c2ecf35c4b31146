// The yes-or-no question with a "don't ask again" box. The box writes into the caller's
// flag, normally one of the do-not-ask flags of the preferences.
#pragma once
#include <array>
#include <cstdint>

#include "BString.h"

class CConfirmWindow {
public:
    // dontAsk 1: answers answerIfNotAsked and asks nothing. Otherwise asks localized
    // string stringId formatted with the arguments (Bformat): 1 yes, 0 no (also 0 when
    // the question cannot be shown).
    template <class... A>
    static int16_t Confirm(int16_t& dontAsk, int16_t answerIfNotAsked, int16_t stringId, const A&... args)
    {
        const std::array<BArg, sizeof...(A)> list{BArg(args)...};
        return VConfirm(dontAsk, answerIfNotAsked, stringId, BArgList(list.data(), list.size()));
    }
    static int16_t VConfirm(int16_t& dontAsk, int16_t answerIfNotAsked, int16_t stringId, BArgList args);
};
