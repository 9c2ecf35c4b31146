#include "BFormat.h"

#include <cmath>
#include <cstring>

#include "BAlloc.h"
#include "BFailure.h"
#include "BString.h"

namespace {

enum : short { kFailUnrenderable = 22, kFailTooLong = 7 };

inline bool IsHashOrZero(unsigned short c) { return c == '#' || c == '0'; }
inline bool IsPlaceholder(unsigned short c) { return c == '#' || c == '0' || c == '?'; }

// Counts kept in 8-bit fields stop at their top instead of wrapping.
inline void Bump(uint8_t& field)
{
    if (field < 255) field++;
}

const char* const kColorNames[8] = {"Black", "White", "Red", "Green", "Blue", "Yellow", "Magenta", "Cyan"};

} // namespace

// ---------------------------------------------------------------------------
// The shared output buffer

void ExFormat::BuffReset()
{
    sBuffLen = 0;
    sBuff[0] = 0;
}

void ExFormat::BuffPut(unsigned short c)
{
    if (sBuffLen >= 255) FAILED_ERR(kFailTooLong);
    sBuff[sBuffLen++] = c;
    sBuff[sBuffLen] = 0;
}

void ExFormat::BuffPut(const unsigned short* s, long n)
{
    for (long i = 0; i < n; i++) BuffPut(s[i]);
}

unsigned short* ExFormat::BuffCopy()
{
    auto* copy = (unsigned short*)XAlloc((sBuffLen + 1) * sizeof(unsigned short));
    FAILED_NIL(copy);
    std::memcpy(copy, sBuff, sBuffLen * sizeof(unsigned short));
    copy[sBuffLen] = 0;
    return copy;
}

// ---------------------------------------------------------------------------

ExFormat::ExFormat() : fIndex(0), fFormat(nullptr), fSections{0, 0, 0} {}

ExFormat::ExFormat(ExFormatPrefix* prefix, unsigned short* fmt) : fIndex(0), fFormat(nullptr), fSections{0, 0, 0}
{
    SetFormat(prefix, fmt);
}

ExFormat::~ExFormat()
{
    XFree(fFormat);
}

void ExFormat::SetFormat(ExFormatPrefix* prefix, unsigned short* fmt)
{
    XFree(fFormat);
    fSections[0] = fSections[1] = fSections[2] = 0;
    fIndex = prefix ? prefix->index : 0;
    if (fmt) {
        fFormat = XStrDup(fmt);
        FAILED_NIL(fFormat);
    }
}

void ExFormat::ResolveFormat()
{
    if (fFormat) return;
    if (fIndex > 49) FAILED_ERR(kFailUnrenderable);
    fFormat = XStrDup(sInternalFormats[fIndex]);
    FAILED_NIL(fFormat);
}

short ExFormat::CheckSections(unsigned short* fmt, short len)
{
    fSections[0] = fSections[1] = fSections[2] = 0;
    short count = 0;
    for (int i = 0; i < len; i++) {
        unsigned short c = fmt[i];
        if (c == '\\' || c == '_') {
            i++;
        } else if (c == ';') {
            if (count >= 3) FAILED_ERR(kFailUnrenderable);
            fSections[count++] = (i == len - 1) ? i : i + 1;
        }
    }
    return count + 1;
}

bool ExFormat::SetProperSection(short count, double* value, unsigned short*& fmt, short& len)
{
    if (len == 0) return false;
    const short s2 = fSections[0], s3 = fSections[1], s4 = fSections[2];
    if (!value) {
        if (count < 4) {
            len = 0;
            return false;
        }
        fmt += s4;
        len -= s4;
        return true;
    }
    if (*value < 0) {
        short start = s2;
        short n = s3 > s2 ? s3 - s2 - 1 : len - start;
        fmt += start;
        len = n;
    } else if (*value == 0) {
        short start = s3;
        short n = s4 > s3 ? s4 - s3 - 1 : len - start;
        fmt += start;
        len = n;
    } else {
        if (s2 != 0) len = s2 - 1;
    }
    return true;
}

unsigned char ExFormat::CheckColorName(unsigned short* name, short len)
{
    for (unsigned char k = 0; k < 8; k++) {
        const char* n = kColorNames[k];
        short nl = (short)std::strlen(n);
        if (nl != len) continue;
        short i = 0;
        while (i < len && name[i] == (unsigned char)n[i]) i++;
        if (i == len) return k;
    }
    return 255;
}

void ExFormat::CheckFormat(unsigned short* s, short len, SVFormatInfo* info)
{
    enum Part { kInt, kDec, kExp, kDen, kNone };
    info->flags = 0;
    info->intDigits = info->numDigits = info->scale = info->decDigits = info->expDigits = 0;
    info->color = 255;
    if (len <= 0) return;

    uint32_t& f = info->flags;
    Part part = kInt;
    short run = 0;
    bool runOn = true;
    bool timeCtx = false;
    bool pendingM = false;
    auto at = [&](int k) -> unsigned short { return k >= 0 && k < len ? s[k] : 0; };

    for (int i = 0; i < len; i++) {
        unsigned short c = s[i];
        if (c == ';') break;
        switch (c) {
        case '_':
            i++;
            runOn = false;
            break;
        case '\\': {
            unsigned short n = at(i + 1);
            if (n && n != ' ' && n != '/' && n != ':' && n != ',') f |= kFmtLiteral;
            i++;
            runOn = false;
            break;
        }
        case '@':
            f |= kFmtText | kFmtLiteral;
            runOn = false;
            break;
        case '#':
        case '0':
        case '?':
            switch (part) {
            case kInt:
                Bump(info->intDigits);
                if (runOn) {
                    run++;
                } else {
                    run = 1;
                    runOn = true;
                }
                break;
            case kDec: Bump(info->decDigits); break;
            case kExp: Bump(info->expDigits); break;
            case kDen: {
                unsigned short n = at(i + 1);
                if (!(n >= '1' && n <= '9') && !(f & kFmtFixedDenominator)) Bump(info->scale);
                break;
            }
            case kNone: break;
            }
            if (!(f & kFmtKindMask)) f |= kFmtInteger;
            pendingM = false;
            break;
        case '.':
            if (f & kFmtTime) {
                f |= kFmtSubSecond;
            } else if (pendingM) {
                if (at(i + 1) == '0') f |= kFmtTime | kFmtSubSecond;
            } else {
                f |= kFmtDecimal;
                f &= ~kFmtInteger;
            }
            part = kDec;
            pendingM = false;
            runOn = false;
            break;
        case '1': case '2': case '3': case '4': case '5':
        case '6': case '7': case '8': case '9':
            if (part == kDen) {
                f |= kFmtFixedDenominator;
                uint32_t d = 0;
                short digits = 0;
                while (i < len && s[i] >= '0' && s[i] <= '9') {
                    if (++digits > 5) FAILED_ERR(kFailUnrenderable);
                    d = d * 10 + (s[i] - '0');
                    i++;
                }
                i--;
                info->setDenominator(d);
                part = kNone;
            } else {
                f |= kFmtLiteral;
            }
            break;
        case ',': {
            unsigned short prev = at(i - 1), next = at(i + 1);
            bool last = i == len - 1 || next == ';';
            if (i == 0) break;
            if (last && IsHashOrZero(prev)) {
                info->scale = 1;
            } else if (IsHashOrZero(prev) && IsHashOrZero(next)) {
                if (part == kInt) f |= kFmtThousands;
            } else if (IsHashOrZero(prev)) {
                uint8_t commas = 0;
                while (i < len && s[i] == ',') {
                    Bump(commas);
                    i++;
                }
                info->scale = commas;
                for (int k = i; k < len && s[k] != ';'; k++) {
                    if (s[k] == '\\') {
                        k++;
                        continue;
                    }
                    if (IsHashOrZero(s[k])) {
                        info->scale = 0;
                        FAILED_ERR(kFailUnrenderable);
                    }
                }
                i--;
            }
            break;
        }
        case '%':
            f |= kFmtPercent;
            runOn = false;
            break;
        case 'E':
        case 'e': {
            unsigned short n = at(i + 1);
            if (n == '+' || n == '-' || n == '0') {
                f |= kFmtScientific;
                f &= ~(kFmtInteger | kFmtDecimal);
                part = kExp;
                runOn = false;
            } else {
                f |= kFmtLiteral;
            }
            break;
        }
        case '+':
            if (!(f & kFmtScientific)) f |= kFmtLiteral;
            break;
        case '/':
            if (!(f & kFmtDate)) {
                f |= kFmtFraction;
                f &= ~kFmtInteger;
                part = kDen;
                runOn = false;
            }
            break;
        case 'd':
        case 'y':
            f |= kFmtDate;
            timeCtx = false;
            break;
        case 'h':
        case 's':
            f |= kFmtTime;
            timeCtx = true;
            break;
        case 'm': {
            int n = 0;
            while (i < len && s[i] == 'm') {
                n++;
                i++;
            }
            i--;
            if (n >= 3)
                f |= kFmtDate;
            else if (timeCtx)
                f |= kFmtTime;
            else
                pendingM = true;
            timeCtx = false;
            break;
        }
        case 'A':
        case 'a':
        case 'P':
        case 'p':
            f |= (f & kFmtTime) ? kFmtAmPm : kFmtLiteral;
            timeCtx = false;
            break;
        case 'M':
            if (!(f & kFmtAmPm)) f |= kFmtLiteral;
            break;
        case '"':
            f |= kFmtLiteral;
            i++;
            while (i < len && s[i] != '"') i++;
            runOn = false;
            break;
        case '[': {
            f |= kFmtLiteral;
            runOn = false;
            if (at(i + 1) == 'h' && at(i + 2) == ']') {
                f |= kFmtTime | kFmtSubSecond;
                timeCtx = true;
                break;
            }
            int start = i + 1;
            i++;
            while (i < len && s[i] != ']') {
                if (s[i] == '\\' || s[i] == '_') i++;
                i++;
            }
            int end = i < len ? i : len;
            if (end > start) {
                info->color = CheckColorName(s + start, (short)(end - start));
                if (info->color != 255) f |= kFmtColor;
            }
            break;
        }
        case 'G':
            if (len - i >= 7) {
                static const char kGeneral[] = "General";
                int k = 0;
                while (k < 7 && s[i + k] == (unsigned char)kGeneral[k]) k++;
                if (k == 7) {
                    f |= kFmtGeneral;
                    i += 6;
                }
            }
            runOn = false;
            break;
        case '(':
        case ')':
            f |= kFmtParentheses;
            runOn = false;
            break;
        case '$':
            f |= kFmtCurrency;
            runOn = false;
            break;
        case ' ':
        case '*':
            runOn = false;
            break;
        default:
            f |= kFmtLiteral;
            runOn = false;
            break;
        }
    }

    if (!(f & kFmtKindMask) && !(f & kFmtText)) {
        f |= pendingM ? kFmtDate : kFmtLiteral;
    } else if (f & kFmtFraction) {
        info->numDigits = (uint8_t)(run > 255 ? 255 : run);
        if (info->intDigits < info->numDigits) FAILED_ERR(kFailUnrenderable);
        info->intDigits -= info->numDigits;
    }
}

// ---------------------------------------------------------------------------

unsigned short* ExFormat::FormatGeneral(unsigned short* text)
{
    if (!text) return nullptr;
    unsigned short* copy = XStrDup(text);
    FAILED_NIL(copy);
    return copy;
}

unsigned short* ExFormat::FormatNumber(double& value, unsigned char& colour, unsigned short width, SVFormatInfo& info,
                                       unsigned char& use1904)
{
    const unsigned char allow1904 = use1904;
    use1904 = 0;
    BuffReset();
    std::memset(&info, 0, sizeof info);
    info.flags = kFmtGeneral;
    // A value that is not a number has no text in any format.
    if (!std::isfinite(value)) FAILED_ERR(kFailUnrenderable);

    ResolveFormat();
    const int generalWidth = (int)(((width / 256) - 1) & 0xFFFF);
    const int32_t codeLen = Bxstrlen(fFormat);
    short len = (short)(codeLen > 32767 ? 32767 : codeLen);
    unsigned short* section = fFormat;
    double work = value;
    short count = CheckSections(fFormat, len);

    if (!SetProperSection(count, &work, section, len)) {
        colour = 255;
        unsigned short* text = GeneralFloatToStr(&work, generalWidth);
        FixDecimalPoint(text);
        return text;
    }
    const bool negative = value < 0;
    if (negative && fSections[0] != 0) work = -work;

    CheckFormat(section, len, &info);
    uint32_t& f = info.flags;
    if ((f & kFmtParentheses) && !negative) {
        f &= ~kFmtParentheses;
        f |= kFmtLiteral;
    }
    colour = (f & kFmtText) ? 255 : info.color;
    if (!(f & (kFmtText | kFmtFraction)))
        for (int k = 0; k < info.scale; k++) work /= 1000;
    if (!(f & kFmtText) && (f & kFmtPercent)) {
        work *= 100;
        if ((f & kFmtTime) && !(f & kFmtDate)) FAILED_ERR(kFailUnrenderable);
    }
    if (!std::isfinite(work)) FAILED_ERR(kFailUnrenderable);

    if (f & kFmtText) {
        unsigned short* text = FloatToStr(&work, 0, 10);
        FixDecimalPoint(text);
        BuffReset();
        long n = Bxstrlen(text);
        try {
            BuffPut(text, n);
        } catch (...) {
            XFree(text);
            throw;
        }
        return text;
    }
    if (f & kFmtGeneral) {
        unsigned short* text = GeneralFloatToStr(&work, generalWidth);
        FixDecimalPoint(text);
        unsigned char changed = 0;
        try {
            MakeTextFormatString(text, section, len, &info, changed);
        } catch (...) {
            XFree(text);
            throw;
        }
        return text;
    }
    if (f & (kFmtDate | kFmtTime)) {
        LongDateRec rec;
        unsigned char sw = allow1904;
        NumToDate(&work, rec, sw, 0);
        use1904 = sw;
        sDaysAdded = sw ? 1462 : 0;
        if (sw) value += 1462;
        unsigned short* text = FormatDate(&work, &rec, section, len, &info);
        sDaysAdded = 0;
        return text;
    }
    unsigned short* text = nullptr;
    struct Release {
        unsigned short*& t;
        ~Release() { XFree(t); }
    } release{text};
    if (f & kFmtScientific) {
        int precision = info.intDigits + info.decDigits - 1;
        text = FloatToStr(&work, 0x100, precision < 0 ? 0 : precision);
        PreFormatScientific(text, &info);
        return FormatFloatPoint(work, text, section, len, &info);
    }
    if (f & kFmtDecimal) {
        text = FloatToStr(&work, 0, info.decDigits);
        return FormatFloatPoint(work, text, section, len, &info);
    }
    if (f & kFmtFraction) return FormatFract(&work, section, len, &info);
    if (f & kFmtInteger) {
        // Beyond the 64-bit range the value is already whole: its exact digits.
        if (std::fabs(work) < 9.2233720368547758e18)
            text = LongLongToStr(std::llround(work));
        else
            text = FloatToStr(&work, 0, 0);
        return FormatFloatPoint(work, text, section, len, &info);
    }
    if (!(f & kFmtKindMask)) {
        text = (unsigned short*)XAlloc(sizeof(unsigned short));
        FAILED_NIL(text);
        text[0] = 0;
        unsigned char changed = 0;
        MakeTextFormatString(text, section, len, &info, changed);
        unsigned short* result = text;
        text = nullptr;
        return result;
    }
    return nullptr;
}

void ExFormat::FormatText(unsigned short*& text, unsigned char& colour, unsigned char& changed, SVFormatInfo& info)
{
    std::memset(&info, 0, sizeof info);
    info.flags = kFmtGeneral;
    ResolveFormat();
    const int32_t codeLen = Bxstrlen(fFormat);
    short len = (short)(codeLen > 32767 ? 32767 : codeLen);
    unsigned short* section = fFormat;
    short count = CheckSections(fFormat, len);
    if (!SetProperSection(count, nullptr, section, len)) {
        colour = 255;
        return;
    }
    short used = 0;
    while (used < len && section[used] != ';') {
        if (section[used] == '\\' || section[used] == '_') used++;
        used++;
    }
    if (used == 0) {
        if (text) text[0] = 0;
        colour = 255;
        return;
    }
    CheckFormat(section, len, &info);
    BuffReset();
    if (info.flags & (kFmtText | kFmtGeneral)) {
        MakeTextFormatString(text, section, len, &info, changed);
        colour = info.color;
    } else if (!(info.flags & kFmtKindMask)) {
        if (text) text[0] = 0;
        MakeTextFormatString(text, section, len, &info, changed);
        colour = info.color;
    } else {
        colour = 255;
    }
}
