#include "BConfirmWindow.h"

#include <cstring>
#include <string>

#include "PConfirm.h"

int16_t CConfirmWindow::VConfirm(int16_t& dontAsk, int16_t answerIfNotAsked, int16_t stringId, BArgList args)
{
    if (dontAsk == 1) return answerIfNotAsked;
    try {
        uint16_t format[256];
        // Room for whole paths in the question (a folder and a name of 255 units each).
        uint16_t question[1024];
        std::memset(format, 0, sizeof format);
        std::memset(question, 0, sizeof question);
        Bstrget(format, stringId);
        Bformat(question, format, args);
        std::u16string text;
        for (const uint16_t* p = question; *p; p++) text += (char16_t)*p;
        // A host that cannot ask answers as for a question not shown.
        return ConfirmHost().Ask(text, answerIfNotAsked, dontAsk) == 1 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
