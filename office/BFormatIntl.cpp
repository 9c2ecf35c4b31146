// International settings and built-in formats: the engine's process-wide state, filled
// from the strings table and the user's locale conventions.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <locale.h>
#include <string>

#include "BAlloc.h"
#include "BBase.h"
#include "BFailure.h"
#include "BFormat.h"
#include "BString.h"

// Loads the engine's shared format tables and separators, then adapts them to the locale set in
// the environment. ReadINTLRecords drives the work: it fills the month, day, time and built-in
// format texts from string resources, resets the separators and applies what ReadConventions
// found. That reader expands the locale's date and time patterns and scans them for field order,
// padding and separators. Built-in entries are patched last, because loading overwrites them. The
// results are static, so a reload changes them for the whole process.
unsigned short ExFormat::decimalPt = '.';
unsigned short ExFormat::thousSep = ',';
unsigned short ExFormat::dateSep = '/';
unsigned short ExFormat::timeSep = ':';
unsigned char ExFormat::abbrLen = 3;
// The row number is the dateOrder that ReadDate finds and ChangeBuiltInDateFormat takes. Four
// characters leave room for the terminator, which the string comparison in ReadDate needs.
const char ExFormat::sAltDateFormats[6][4] = {"mdy", "dmy", "ymd", "myd", "dym", "ydm"};
unsigned short ExFormat::sInternalFormats[50][128];
unsigned short ExFormat::sMonths[12][16];
unsigned short ExFormat::sDays[7][16];
unsigned short ExFormat::sAltTimeWithZeroHour[2][32];
unsigned char ExFormat::s1904DateSystem = 0;
CBase* ExFormat::sMonthsList = nullptr;
CBase* ExFormat::sShortMonthsList = nullptr;
CBase* ExFormat::sDaysList = nullptr;
CBase* ExFormat::sShortDaysList = nullptr;
// Scratch text shared by the renderers, with its length in sBuffLen. One rendering has to be
// copied out before the next one resets the buffer.
unsigned short ExFormat::sBuff[256];
short ExFormat::sBuffLen = 0;
double ExFormat::sDaysAdded = 0;

namespace {

// The conventions of the user's locale, as far as the engine uses them.
struct Conventions {
    bool numeric = false; // decimal and thousands separators known
    bool time = false;    // date and time conventions known
    unsigned short decimal = '.', thousands = ',', date = '/', clock = ':';
    short dateOrder = 0;
    unsigned char dateFlags = 0; // 0x20 day, 0x40 month with a leading zero, 0x80 four-digit year
    bool twelveHour = false;
    unsigned char timeFlags = 0; // 0x80 hour with a leading zero
};

bool IsPlainLocale(const char* name)
{
    // The prefix test also catches names such as "C.UTF-8". A plain locale expresses no user
    // preference, so the engine's own defaults stay in force.
    return !name || !*name || !std::strcmp(name, "C") || !std::strcmp(name, "POSIX") ||
           !std::strncmp(name, "C.", 2);
}

// The first character of a multibyte text in the locale's own encoding, as one unit;
// 0 when there is none or it lies outside the basic plane.
unsigned short FirstUnit(const char* s, locale_t loc)
{
    if (!s || !*s) return 0;
    // mbrtowc decodes by the calling thread's current locale, so loc is installed just for this
    // call and the previous one put back before any return.
    locale_t old = uselocale(loc);
    std::mbstate_t st{};
    wchar_t wc = 0;
    size_t n = std::mbrtowc(&wc, s, std::strlen(s), &st);
    uselocale(old);
    if (n == (size_t)-1 || n == (size_t)-2 || n == 0) return 0;
    if (wc <= 0 || wc > 0xFFFF || (wc >= 0xD800 && wc <= 0xDFFF)) return 0;
    return (unsigned short)wc;
}

// A date or time pattern with its composite conversions written out.
std::string Expand(const char* fmt, locale_t loc, int depth = 0)
{
    std::string out;
    if (!fmt) return out;
    for (const char* p = fmt; *p; p++) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // Padding flags and the E and O modifiers are skipped, so the scanners find the conversion
        // letter directly after the percent sign.
        const char* q = p + 1;
        while (*q == '-' || *q == '_' || *q == '0' || *q == '^' || *q == '#') q++;
        if (*q == 'E' || *q == 'O') q++;
        if (!*q) break;
        const char* sub = nullptr;
        switch (*q) {
        case 'D': sub = "%m/%d/%y"; break;
        case 'F': sub = "%Y-%m-%d"; break;
        case 'T': sub = "%H:%M:%S"; break;
        case 'R': sub = "%H:%M"; break;
        case 'r': {
            const char* ampm = nl_langinfo_l(T_FMT_AMPM, loc);
            sub = ampm && *ampm ? ampm : "%I:%M:%S %p";
            break;
        }
        case 'x': sub = nl_langinfo_l(D_FMT, loc); break;
        case 'X': sub = nl_langinfo_l(T_FMT, loc); break;
        default: break;
        }
        // The depth limit ends the recursion when a locale's own date pattern contains %x again;
        // at that depth the composite is copied through unexpanded.
        if (sub && depth < 3) {
            out += Expand(sub, loc, depth + 1);
        } else {
            out += '%';
            out += *q;
        }
        p = q;
    }
    return out;
}

// The literal text between the first conversion of a kind and the next conversion.
struct Between {
    int state = 0; // 0 before, 1 collecting, 2 done
    std::string text;
    void Conversion(bool first)
    {
        // This test must come before the next one. In the other order the conversion that starts
        // collecting would end it at once, and the text would stay empty.
        if (state == 1) state = 2;
        if (state == 0 && first) state = 1;
    }
    void Literal(char ch)
    {
        if (state == 1) text += ch;
    }
};

void ReadDate(const std::string& f, locale_t loc, Conventions& c)
{
    std::string order;
    Between sep;
    for (size_t i = 0; i < f.size(); i++) {
        if (f[i] != '%' || i + 1 >= f.size()) {
            sep.Literal(f[i]);
            continue;
        }
        char letter = 0;
        switch (f[++i]) {
        case 'd': letter = 'd'; c.dateFlags |= 0x20; break;
        case 'e': letter = 'd'; break;
        case 'm': letter = 'm'; c.dateFlags |= 0x40; break;
        case 'b': case 'B': case 'h': letter = 'm'; break;
        case 'Y': letter = 'y'; c.dateFlags |= 0x80; break;
        case 'y': letter = 'y'; break;
        default: break;
        }
        sep.Conversion(letter != 0);
        // A field that appears twice counts once, at its first place.
        if (letter && order.find(letter) == std::string::npos) order += letter;
    }
    // "%d.%m.%Y" gives the order "dmy", so dateOrder is 1, dateFlags is 0x20 + 0x40 + 0x80 = 0xE0
    // and the separator is '.'. An order found in no row leaves 0, the same value as "mdy".
    c.dateOrder = 0;
    for (int k = 0; k < 6; k++)
        if (order == ExFormat::sAltDateFormats[k]) c.dateOrder = k;
    // Without all three fields the flags are dropped too; with dateOrder 0 this makes
    // ReadINTLRecords keep the loaded date formats.
    if (order.size() != 3) c.dateFlags = 0;
    unsigned short u = FirstUnit(sep.text.c_str(), loc);
    if (u) c.date = u;
}

void ReadTime(const std::string& f, locale_t loc, Conventions& c)
{
    Between sep;
    for (size_t i = 0; i < f.size(); i++) {
        if (f[i] != '%' || i + 1 >= f.size()) {
            sep.Literal(f[i]);
            continue;
        }
        char k = f[++i];
        if (k == 'I' || k == 'l' || k == 'p' || k == 'P') c.twelveHour = true;
        if (k == 'H' || k == 'I') c.timeFlags |= 0x80;
        sep.Conversion(k == 'H' || k == 'I' || k == 'k' || k == 'l');
    }
    unsigned short u = FirstUnit(sep.text.c_str(), loc);
    // Only the first character between the hour and the next conversion counts; with none, the
    // default ':' stays.
    if (u) c.clock = u;
}

// The user's locale from the environment, never the process's global one.
Conventions ReadConventions()
{
    Conventions c;
    // LC_CTYPE is included because FirstUnit decodes the separators in this locale's encoding.
    locale_t loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK | LC_CTYPE_MASK, "", (locale_t)0);
    if (!loc) return c;
    const char* numName = nl_langinfo_l(_NL_LOCALE_NAME(LC_NUMERIC), loc);
    const char* timeName = nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), loc);
    if (!IsPlainLocale(numName)) {
        c.numeric = true;
        unsigned short u = FirstUnit(nl_langinfo_l(RADIXCHAR, loc), loc);
        if (u) c.decimal = u;
        u = FirstUnit(nl_langinfo_l(THOUSEP, loc), loc);
        if (u) c.thousands = u;
    }
    if (!IsPlainLocale(timeName)) {
        c.time = true;
        ReadDate(Expand(nl_langinfo_l(D_FMT, loc), loc), loc, c);
        ReadTime(Expand(nl_langinfo_l(T_FMT, loc), loc), loc, c);
    }
    // The nl_langinfo_l strings belong to loc, so it is freed only after they have been scanned
    // into c.
    freelocale(loc);
    return c;
}

template <size_t N>
void ReadString(unsigned short (&entry)[N], int16_t id)
{
    // Emptied first, so an entry that Bstrget leaves untouched reads as empty rather than keeping
    // its earlier text.
    entry[0] = 0;
    Bstrget(entry, id);
    entry[N - 1] = 0;
}

} // namespace

void ExFormat::CleanUp()
{
    deleteIf(sMonthsList);
    deleteIf(sShortMonthsList);
    deleteIf(sDaysList);
    deleteIf(sShortDaysList);
}

void ExFormat::ReadINTLRecords()
{
    CleanUp();
    for (int k = 0; k < 12; k++) ReadString(sMonths[k], (int16_t)(20110 + k));
    for (int k = 0; k < 7; k++) ReadString(sDays[k], (int16_t)(20130 + k));
    for (int k = 0; k < 2; k++) ReadString(sAltTimeWithZeroHour[k], (int16_t)(20140 + k));
    for (int k = 0; k < 50; k++) ReadString(sInternalFormats[k], (int16_t)(20000 + k));

    decimalPt = '.';
    thousSep = ',';
    dateSep = '/';
    timeSep = ':';
    Conventions c = ReadConventions();
    if (c.numeric) {
        decimalPt = c.decimal;
        thousSep = c.thousands;
    }
    if (c.time) {
        dateSep = c.date;
        timeSep = c.clock;
        // Order 0 with no flags asks for nothing beyond the loaded texts, so they are left alone.
        if (c.dateOrder != 0 || (c.dateFlags & 0xE0)) ChangeBuiltInDateFormat(c.dateOrder, c.dateFlags);
        // "%I:%M:%S %p" meets both conditions; "%H:%M:%S" sets the zero flag but not twelveHour,
        // so it changes nothing here.
        if ((c.timeFlags & 0x80) && c.twelveHour) AddLeadZeroToInternalTime();
    }
}

void ExFormat::ChangeBuiltInDateFormat(short dateOrder, unsigned char flags)
{
    if (dateOrder < 0 || dateOrder > 5) return;
    // Order 1 with flags 0xE0 builds dd\/mm\/yyyy; with no flags it builds d\/m\/yy. The slash is
    // written whatever dateSep holds.
    std::u16string code;
    for (int k = 0; k < 3; k++) {
        switch (sAltDateFormats[dateOrder][k]) {
        case 'd':
            code += u"d";
            if (flags & 0x20) code += u"d";
            break;
        case 'm':
            code += u"m";
            if (flags & 0x40) code += u"m";
            break;
        case 'y':
            code += u"yy";
            if (flags & 0x80) code += u"yy";
            break;
        }
        if (k < 2) code += u"\\/";
    }
    auto store = [](unsigned short* entry, const std::u16string& text) {
        // An entry has 128 units, so at most 127 are copied and the terminator always fits.
        size_t n = text.size() < 127 ? text.size() : 127;
        for (size_t i = 0; i < n; i++) entry[i] = text[i];
        entry[n] = 0;
    };
    store(sInternalFormats[14], code);
    store(sInternalFormats[22], code + u" h\\:mm");
}

void ExFormat::AddLeadZeroToInternalTime()
{
    // Copies all 32 units, terminator included, so the alternative texts must already be loaded.
    std::memcpy(sInternalFormats[18], sAltTimeWithZeroHour[0], sizeof sAltTimeWithZeroHour[0]);
    std::memcpy(sInternalFormats[19], sAltTimeWithZeroHour[1], sizeof sAltTimeWithZeroHour[1]);
}

unsigned short* ExFormat::GetInternalFormat(unsigned short index)
{
    // The pointer leads into the shared table itself: callers must not free it, and a later
    // ReadINTLRecords rewrites the text behind it.
    return index > 49 ? nullptr : sInternalFormats[index];
}
