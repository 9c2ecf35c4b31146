// The system's formatting: the small 16-bit printf, the 8-bit printf in the C locale, and
// date texts.
#include <locale.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "BString.h"
#include "BStringRoom.h"

namespace {

// Writes units into a buffer of known room, cutting where it is full.
class XWriter {
public:
    // Room must be at least 1, because room - 1 would wrap around; Bformat returns early for 0.
    // The unit set aside is for the terminator.
    XWriter(uint16_t* out, size_t room) : fOut(out), fMax(room - 1) {}
    bool Put(uint16_t u)
    {
        // fCut is set only when a unit is refused, so text that fits exactly does not count as cut
        // and keeps its last unit.
        if (fN >= fMax) {
            fCut = true;
            return false;
        }
        fOut[fN++] = u;
        return true;
    }
    uint16_t* End()
    {
        // A high surrogate whose partner did not fit goes too.
        if (fCut && fN > 0 && fOut[fN - 1] >= 0xD800 && fOut[fN - 1] <= 0xDBFF) fN--;
        fOut[fN] = 0;
        return fOut + fN;
    }
    bool Full() const { return fCut; }

private:
    uint16_t* fOut;
    size_t fMax;
    size_t fN = 0;
    bool fCut = false;
};

const BArg kNoArg;

// Hands out the arguments in order. Past the end of the list it answers kNoArg, so a format with
// more directives than arguments reads nothing outside the array.
const BArg& NextArg(BArgList args, size_t& next)
{
    if (next < args.fCount) return args.fArgs[next++];
    next++;
    return kNoArg;
}

// An integer argument as a signed value; false for arguments that are no number.
bool SignedOf(const BArg& a, int64_t& v)
{
    switch (a.fKind) {
    case BArg::kSigned: v = a.fInt; return true;
    // Values above INT64_MAX turn negative here. PutDecimal and the 'd' case of FormatOne
    // therefore deal with large unsigned arguments before they call this.
    case BArg::kUnsigned: v = (int64_t)a.fUInt; return true;
    case BArg::kDouble:
        // NaN is the one value unequal to itself and gives 0. The limits lie just inside the
        // 64-bit range, since casting a double beyond it is undefined.
        if (!(a.fDouble == a.fDouble)) v = 0;
        else if (a.fDouble >= 9.2e18) v = INT64_MAX;
        else if (a.fDouble <= -9.2e18) v = INT64_MIN;
        else v = (int64_t)a.fDouble;
        return true;
    default: return false;
    }
}

void PutDecimal(XWriter& w, const BArg& a)
{
    char digits[32];
    if (a.fKind == BArg::kUnsigned) {
        std::snprintf(digits, sizeof digits, "%llu", (unsigned long long)a.fUInt);
    } else {
        int64_t v;
        // An argument that is no number writes nothing, but NextArg has already passed it, so
        // later directives keep their own arguments.
        if (!SignedOf(a, v)) return;
        std::snprintf(digits, sizeof digits, "%lld", (long long)v);
    }
    for (const char* p = digits; *p; p++) w.Put((uint16_t)*p);
}

void PutBytes(XWriter& w, const char* s)
{
    if (!s) return;
    // Each byte becomes one unit with no decoding. The unsigned cast keeps byte 0xE9 at 0x00E9
    // where a signed char would give 0xFFE9.
    for (; *s; s++)
        if (!w.Put((unsigned char)*s)) return;
}

void PutUnits(XWriter& w, const uint16_t* s)
{
    if (!s) return;
    for (; *s; s++)
        if (!w.Put(*s)) return;
}

// Numbers are written in the C locale whatever the process's locale is.
class CLocaleScope {
public:
    CLocaleScope()
    {
        // Made once and kept for the life of the process. uselocale switches the calling thread
        // alone, so other threads keep their locale.
        static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
        fOld = c ? uselocale(c) : (locale_t)0;
    }
    ~CLocaleScope()
    {
        // Zero means the C locale could not be made and nothing was switched, so there is nothing
        // to restore.
        if (fOld) uselocale(fOld);
    }

private:
    locale_t fOld;
};

uint64_t Mask(uint64_t v, uint8_t size)
{
    // Cuts a sign-extended value back to its own width: -1 from a 2-byte argument becomes 0xFFFF.
    // Size 8 must skip the shift, as shifting by 64 is undefined; size 0 passes the value whole.
    return size >= 8 || size == 0 ? v : v & ((1ull << (size * 8)) - 1);
}

// One printf directive with its argument, written with the argument's own type.
void FormatOne(std::string& out, const std::string& flags, long width, long precision, char conv, const BArg& a)
{
    // The directive is put together again without the caller's length modifier. The integer cases
    // add "ll" themselves because they pass 64-bit values.
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    char small[128];
    std::string big;
    // The value's type must agree with the directive in s, as snprintf cannot check it. Its result
    // is the full length needed: a width of 200 does not fit the 128 bytes, so the text is written
    // again into a string of 201.
    auto emit = [&](const std::string& s, auto value) {
        int n = std::snprintf(small, sizeof small, s.c_str(), value);
        if (n < 0) return;
        if ((size_t)n < sizeof small) {
            out.append(small, (size_t)n);
        } else {
            big.assign((size_t)n + 1, 0);
            std::snprintf(big.data(), big.size(), s.c_str(), value);
            out.append(big.data(), (size_t)n);
        }
    };
    switch (conv) {
    case 'd':
    case 'i': {
        // Printed as unsigned, since as a signed value it would show as negative.
        if (a.fKind == BArg::kUnsigned && a.fUInt > (uint64_t)INT64_MAX) {
            emit(spec + "llu", (unsigned long long)a.fUInt);
            return;
        }
        int64_t v;
        if (SignedOf(a, v)) emit(spec + "lld", (long long)v);
        return;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        uint64_t v;
        // Masked to the size of the argument, so %x of a 4-byte -1 gives ffffffff and not sixteen
        // f's.
        if (a.fKind == BArg::kSigned) v = Mask((uint64_t)a.fInt, a.fSize);
        else if (a.fKind == BArg::kUnsigned) v = a.fUInt;
        else if (a.fKind == BArg::kDouble) {
            int64_t s;
            SignedOf(a, s);
            v = (uint64_t)s;
        } else
            return;
        emit(spec + "ll" + conv, (unsigned long long)v);
        return;
    }
    case 'c': {
        int64_t v;
        if (SignedOf(a, v)) emit(spec + "c", (int)(unsigned char)v);
        return;
    }
    case 's':
        // Any other kind writes nothing, so a number is never followed as if it were an address. A
        // null string shows as "(null)".
        if (a.fKind == BArg::kCString) emit(spec + "s", a.fCString ? a.fCString : "(null)");
        return;
    case 'p':
        // Relies on the order of the kinds in BArg: those from kCString on are printed as
        // pointers. A new kind must be placed with this in mind.
        if (a.fKind >= BArg::kCString) emit(spec + "p", a.fPointer);
        return;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        double d;
        // Integers are accepted too and converted, so %f of 3 gives 3.000000.
        if (a.fKind == BArg::kDouble) d = a.fDouble;
        else if (a.fKind == BArg::kSigned) d = (double)a.fInt;
        else if (a.fKind == BArg::kUnsigned) d = (double)a.fUInt;
        else return;
        emit(spec + conv, d);
        return;
    }
    default: return;
    }
}

// printf over typed arguments: flags, width, precision and "*" are kept, length modifiers
// are read past (each argument knows its size), %n writes nothing.
std::string Format8(const char* fmt, BArgList args)
{
    // Must live as long as the loop: the decimal point FormatOne writes depends on the thread's
    // locale.
    CLocaleScope c;
    // Bounds width and precision, and with them the memory that a single directive can ask for.
    const long kMaxField = 4096;
    std::string out;
    size_t next = 0;
    if (!fmt) return out;
    for (const char* p = fmt; *p;) {
        if (*p != '%') {
            const char* q = std::strchr(p, '%');
            size_t n = q ? (size_t)(q - p) : std::strlen(p);
            out.append(p, n);
            p += n;
            continue;
        }
        const char* start = p++;
        if (!*p) break; // a lone "%" at the end
        if (*p == '%') {
            out += '%';
            p++;
            continue;
        }
        std::string flags;
        while (*p && std::strchr("-+ #0'", *p)) flags += *p++;
        long width = -1, precision = -1;
        if (*p == '*') {
            int64_t v = 0;
            // v stays 0 when the argument is missing or no number, which gives a width of 0.
            SignedOf(NextArg(args, next), v);
            // As in printf, a negative width from an argument means left alignment: -8 becomes the
            // flag "-" and width 8.
            if (v < 0) {
                flags += '-';
                v = -v;
            }
            width = v > kMaxField ? kMaxField : (long)v;
            p++;
        } else {
            while (*p >= '0' && *p <= '9') {
                width = (width < 0 ? 0 : width) * 10 + (*p++ - '0');
                // Limited after every digit, so a long row of digits cannot overflow: 99999
                // reaches 9999, is set to 4096, becomes 40969 and is set to 4096 again.
                if (width > kMaxField) width = kMaxField;
            }
        }
        if (*p == '.') {
            p++;
            // A "." without digits means precision 0, while -1 means none was given. A negative
            // precision from an argument goes back to -1.
            precision = 0;
            if (*p == '*') {
                int64_t v = 0;
                SignedOf(NextArg(args, next), v);
                precision = v < 0 ? -1 : (v > kMaxField ? kMaxField : (long)v);
                p++;
            } else {
                while (*p >= '0' && *p <= '9') {
                    precision = precision * 10 + (*p++ - '0');
                    if (precision > kMaxField) precision = kMaxField;
                }
            }
        }
        while (*p && std::strchr("hlLqjzt", *p)) p++;
        if (!*p) break;
        char conv = *p++;
        if (std::strchr("diuxXocspfFeEgGaA", conv)) {
            FormatOne(out, flags, width, precision, conv, NextArg(args, next));
        } else if (conv == 'n') {
            // The argument is still used up, so the directives after it stay in step with the
            // list.
            NextArg(args, next);
        } else {
            out.append(start, (size_t)(p - start)); // not a directive: as written
        }
    }
    return out;
}

// Copies 8-bit text into room bytes (terminator included), cut at a character boundary.
char* Store8(char* out, size_t room, const std::string& text)
{
    if (room == 0) return out;
    // Bcut8 gets room - 1 as its limit, which keeps a byte for the zero; room 0 has to return
    // first.
    size_t n = Bcut8(text.data(), text.size(), room - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return out;
}

} // namespace

// Knows only %d, %s, %u and %h, without flags or widths. Unlike the Bvprint forms it answers the
// end of the text, where the terminator stands, so a caller can go on writing from there.
uint16_t* Bformat(uint16_t* out, size_t room, const uint16_t* fmt, BArgList args)
{
    if (!out) {
        out = pxScratch;
        room = sizeof pxScratch / sizeof pxScratch[0];
    }
    room = BRoomOf(out, room, 2);
    if (room == 0) return out;
    XWriter w(out, room);
    size_t next = 0;
    // A null format gives empty text, and the loop ends as soon as a unit was refused.
    for (const uint16_t* p = fmt; p && *p && !w.Full(); p++) {
        if (*p != '%') {
            w.Put(*p);
            continue;
        }
        p++;
        if (!*p) break; // a lone "%" at the end of the format
        switch (*p) {
        case 'd': PutDecimal(w, NextArg(args, next)); break;
        case 's': {
            const BArg& a = NextArg(args, next);
            if (a.fKind == BArg::kCString) PutBytes(w, a.fCString);
            else if (a.fKind == BArg::kXString) PutUnits(w, a.fXString);
            break;
        }
        // %u takes a string here, not an unsigned number. It and %s accept both string kinds and
        // go by the argument's own type.
        case 'u': {
            const BArg& a = NextArg(args, next);
            if (a.fKind == BArg::kXString) PutUnits(w, a.fXString);
            else if (a.fKind == BArg::kCString) PutBytes(w, a.fCString);
            break;
        }
        case 'h': {
            const BArg& a = NextArg(args, next);
            if (a.fKind == BArg::kName && a.fName) {
                size_t n = a.fName->length > 255 ? 255 : a.fName->length;
                for (size_t i = 0; i < n && w.Put(a.fName->unicode[i]); i++) {}
            }
            break;
        }
        // Any other letter is written without its "%" and uses no argument. This is also how "%%"
        // becomes "%".
        default: w.Put(*p); break;
        }
    }
    return w.End();
}

char* Bvprint(char* out, size_t room, const char* fmt, BArgList args)
{
    if (!out) {
        out = pcScratch;
        room = sizeof pcScratch;
    }
    return Store8(out, BRoomOf(out, room, 1), Format8(fmt, args));
}

unsigned char* Bvprint(unsigned char* out, size_t room, const char* fmt, BArgList args)
{
    if (!out) out = psScratch;
    (void)room; // a length-prefixed string holds 255 characters at most
    // Formatted as a C string first and cut to 255 bytes, the most a length byte can count;
    // BstrC2P then makes the length-prefixed form in out.
    char local[256];
    Store8(local, sizeof local, Format8(fmt, args));
    return BstrC2P(out, local);
}

uint16_t* Bvprint(uint16_t* out, size_t room, const uint16_t* fmt, BArgList args)
{
    if (!out) {
        out = pxScratch;
        room = sizeof pxScratch / sizeof pxScratch[0];
    }
    // The end pointer from Bformat is dropped, because this form answers the start of the text.
    Bformat(out, room, fmt, args);
    return out;
}

char* Bvprint(char* out, size_t room, int16_t id, BArgList args)
{
    // The format has its own buffer, not the shared scratch one, because out may be that scratch
    // buffer.
    char fmt[256];
    Bstrget(fmt, sizeof fmt, id);
    return Bvprint(out, room, fmt, args);
}

unsigned char* Bvprint(unsigned char* out, size_t room, int16_t id, BArgList args)
{
    char fmt[256];
    Bstrget(fmt, sizeof fmt, id);
    return Bvprint(out, room, fmt, args);
}

uint16_t* Bvprint(uint16_t* out, size_t room, int16_t id, BArgList args)
{
    uint16_t fmt[256];
    // The room is counted in units here, not bytes, so sizeof would be twice too large.
    Bstrget(fmt, 256, id);
    return Bvprint(out, room, fmt, args);
}

time_t Btimenum(const char* date, tm* out)
{
    char local[256];
    Bstrcpy(local, date, sizeof local);
    // Reads the number after the last "-" and cuts it off, so each call yields the part before the
    // previous one. Once no dash is left the text is emptied, and further calls read empty text.
    auto part = [&]() -> int {
        char* dash = std::strrchr(local, '-');
        char* digits = dash ? dash + 1 : local;
        short sign;
        uint64_t v = Bnumstr(digits, 10, '0', sign);
        if (dash) *dash = 0;
        else *local = 0;
        // The limit is applied before the cast, so a huge number cannot overflow int.
        return v > 100000 ? 100000 : (int)v;
    };
    tm t;
    std::memset(&t, 0, sizeof t);
    // The order of these calls matters, since the text is read from its end: "2004-03-15" gives
    // day 15, then month 2 counted from 0, then year 104 counted from 1900.
    t.tm_mday = part();
    t.tm_mon = part() - 1;
    t.tm_year = part() - 1900;
    // Copied before mktime puts the fields in order: "2004-02-31" stays as written in *out, while
    // the time returned is that of 2 March. The time of day is local midnight.
    if (out) *out = t;
    return mktime(&t);
}

char* Btimestr(const char* date)
{
    static char timeStr[256];
    time_t t = Btimenum(date, nullptr);
    char text[64];
    timeStr[0] = 0;
    // A date that mktime cannot represent leaves the text empty. ctime_r ends its usual 24
    // characters with a newline, which the copy leaves out. The static buffer holds the result
    // only until the next call.
    if (t != (time_t)-1 && ctime_r(&t, text)) {
        std::memcpy(timeStr, text, 24);
        timeStr[24] = 0;
    }
    return timeStr;
}
