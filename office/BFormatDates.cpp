// Dates and times: serial numbers to calendar records and the date and time codes.
#include <cmath>
#include <cstring>

#include "BAlloc.h"
#include "BFailure.h"
#include "BFormat.h"
#include "BString.h"

namespace {

// Turns serial day numbers into calendar records and writes those records out as date and time
// text. NumToDate splits a serial into days and seconds, and the conversions above the class
// methods fill the record from them; FormatDate then walks a format section over that record,
// going back to NumToDate when it needs fractional seconds or elapsed time. FormatDate gathers its
// text in the static output buffer, so one rendering must end before the next begins. QuickDate
// does the same work from a prepared token plan, straight into the caller's buffer, and answers -1
// where it declines. Both paths read the static separators, name tables and 1904 switch, and their
// rounding must stay in step.
enum : short { kFailUnrenderable = 22 };

// 1970-01-01 is day 25569 of the serial count.
const long long kEpochDays = 25569;
const long long kDaySeconds = 86400;

// Rounds the quotient towards minus infinity, where C++ division rounds towards zero. Instants
// before the epoch depend on it: second -1 belongs to day -1, but plain division by 86400 would
// give day 0.
long long FloorDiv(long long a, long long b)
{
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return q;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, long long m, long long d)
{
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the very end, where it shifts no other month.
    y -= m <= 2;
    long long era = FloorDiv(y, 400);
    long long yoe = y - era * 400;
    // The 153/5 slope gives the days before each month counted from March: April is month 1 there,
    // and (153 + 2) / 5 = 31, the length of March.
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in a 400-year cycle, and 719468 moves the zero from 1 March of
    // year 0 to 1970-01-01, for which the result is 0.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, using the same March-based year and 400-year cycle.
void CivilFromDays(long long z, long long& y, long long& m, long long& d)
{
    z += 719468;
    long long era = FloorDiv(z, 146097);
    long long doe = z - era * 146097;
    // The three corrections take out the leap days gathered so far in the cycle, so that dividing
    // by 365 gives a year of the cycle from 0 to 399, even on the cycle's last day.
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month slope: day 31 of the March-based year gives 157 / 153 = 1, which is April,
    // and the next line then yields day 1.
    long long mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the civil year that follows their March-based one.
    y = yoe + era * 400 + (m <= 2);
}

// Serials beyond this many days would not fit the record's 16-bit year.
const double kMaxSerialDays = 11000000.0;

// Owns one text block and frees it on leaving scope, including when a raised failure unwinds as an
// exception. It must not be copied, since both copies would free the same block.
struct Owned {
    unsigned short* t = nullptr;
    ~Owned() { XFree(t); }
};

// Length of the run of c starting at i, never reading at or past len; it is 0 when i is at the end
// or another unit stands there.
int RunOf(const unsigned short* s, int i, int len, unsigned short c)
{
    int n = 0;
    while (i + n < len && s[i + n] == c) n++;
    return n;
}

} // namespace

// Only the time of day is kept, and just three fields are written. The floor keeps t within 0 to
// 86399 for negative counts too: -1 gives 23:59:59.
void SecondsToTime(long long seconds, LongDateRec* rec)
{
    long long t = seconds - FloorDiv(seconds, kDaySeconds) * kDaySeconds;
    rec->hour = (int16_t)(t / 3600);
    rec->minute = (int16_t)(t / 60 % 60);
    rec->second = (int16_t)(t % 60);
}

// Moves the count to days from 1970 and derives the date fields from that. The time fields, era
// and week of year are left as they were, so the caller clears the record if it needs them
// defined.
void SecondsToDate(long long seconds, LongDateRec* rec)
{
    long long days = FloorDiv(seconds, kDaySeconds) - kEpochDays;
    long long y, m, d;
    CivilFromDays(days, y, m, d);
    rec->year = (int16_t)y;
    rec->month = (int16_t)m;
    rec->day = (int16_t)d;
    long long dow = (days + 4) % 7; // 1970-01-01 was a Thursday
    // The remainder is negative for days well before 1970. Day -25569 (1899-12-30) leaves -1,
    // which becomes 6, a Saturday.
    if (dow < 0) dow += 7;
    rec->dayOfWeek = (int16_t)dow;
    rec->dayOfYear = (int16_t)(days - DaysFromCivil(y, 1, 1));
}

// Months outside 1 to 12 carry into the year: month 13 of 2020 becomes January 2021, and month 0
// becomes December of the year before. Day, hour, minute and second are simply added, so values
// out of range roll over as well.
void LongDateToSeconds(LongDateRec* rec, long long* seconds)
{
    long long m = rec->month - 1;
    long long y = rec->year + FloorDiv(m, 12);
    m = m - FloorDiv(m, 12) * 12 + 1;
    long long days = DaysFromCivil(y, m, 1) + rec->day - 1 + kEpochDays;
    *seconds = days * kDaySeconds + rec->hour * 3600LL + rec->minute * 60LL + rec->second;
}

// The result is in days, with the time as the fraction: 129600 seconds and 0 ms give 1.5.
void ExFormat::LongDateTimeToExcelNum(long long const& seconds, short ms, double& serial)
{
    serial = ((double)seconds + ms / 1000.0) / 86400.0;
}

// Fills the whole record from a serial. On return use1904 tells whether the 1904 shift was
// applied, and if it was, *serial has been moved too, so passing the same serial again with
// use1904 set would shift it twice.
void ExFormat::NumToDate(double* serial, LongDateRec& rec, unsigned char& use1904, unsigned char truncateMs)
{
    const double v = *serial;
    // Written as a negated comparison so that NaN, which compares false, is refused along with
    // serials too large for the year field.
    if (!(std::fabs(v) < kMaxSerialDays)) FAILED_ERR(kFailUnrenderable);
    long long days = (long long)v;
    long long dateSeconds = days * kDaySeconds;
    // 126316800 seconds are 1462 days, the distance between the two date systems. The shift
    // touches the date alone; the time of day comes from the unshifted fraction.
    if (s1904DateSystem && use1904)
        dateSeconds += 126316800;
    else
        use1904 = 0;
    double daySeconds = 86400.0 * (v - (double)days);
    // A signed distance from the nearest whole second, about -500 to 500: 1.7 s gives -300. A
    // negative value tells FormatDate that the second was nearer to the next one.
    long ms = std::lround(1000.0 * (daySeconds - std::round(daySeconds)));
    // The shown second is counted from the time rounded to the millisecond, so that a
    // time stored a hair below a whole second does not show the second before.
    long long totalMs = std::llround(daySeconds * 1000.0);
    long long whole = totalMs / 1000;
    // Turns the signed distance into milliseconds past the second that is shown: for 1.7 s,
    // totalMs is 1700 and whole is 1, so -300 becomes 700.
    if (truncateMs && ms < 0) ms = (long)(totalMs - whole * 1000);
    std::memset(&rec, 0, sizeof rec);
    SecondsToTime(whole, &rec);
    SecondsToDate(dateSeconds, &rec);
    // From day 61 on (1 March 1900) the real calendar and this count agree, so the override stops
    // there. It does not apply to shifted 1904 dates.
    if (!use1904 && days >= 0 && days < 61) {
        // The 1900 system counts from day 0, "0 January 1900", and holds a 29 February
        // 1900: its first 60 days are not those of the calendar.
        rec.year = 1900;
        // Day 31 is 31 January, day 32 is 1 February and day 60 is 29 February.
        rec.month = days <= 31 ? 1 : 2;
        rec.day = (int16_t)(days <= 31 ? days : days - 31);
        rec.dayOfYear = (int16_t)(days > 0 ? days - 1 : 0);
        // The weekdays run on without a gap into the calendar's: day 60 gives 66 % 7 = 3,
        // Wednesday, and day 61 is a Thursday.
        rec.dayOfWeek = (int16_t)((days + 6) % 7); // day 1 was a Sunday there
    }
    rec.pm = rec.hour >= 12;
    rec.res1 = (int16_t)ms;
    // The caller's serial now counts in the 1900 system, matching the date in the record.
    if (use1904) *serial += 1462;
}

// Looks ahead from a run of m to decide whether it means minutes. Seconds, an elapsed-time bracket
// or a fraction of a second answer yes; a day, a year or the end of the section answers no. After
// the m of "mm:ss" it finds s and answers true; after that of "mm/dd" it meets d and answers
// false.
bool ExFormat::AnyTimeCharFollows(unsigned short* s, short len)
{
    for (int i = 0; i < len; i++) {
        unsigned short c = s[i];
        switch (c) {
        case ';':
        case 'd':
        case 'y':
            return false;
        case 's':
            return true;
        case '[':
            if (i + 2 < len && (s[i + 1] == 'h' || s[i + 1] == 'm' || s[i + 1] == 's')) return true;
            // Other brackets are skipped whole, so that letters inside them are not taken for date
            // codes; the outer loop then steps over the closing bracket.
            while (i < len && s[i] != ']') {
                if (s[i] == '\\' || s[i] == '_') i++;
                i++;
            }
            break;
        case '.':
            if (i + 1 < len && s[i + 1] == '0') return true;
            break;
        case '"':
            // Quoted text is skipped for the same reason.
            for (i++; i < len && s[i] != '"'; i++) {}
            break;
        default:
            break;
        }
    }
    return false;
}

// Hands out a pointer into the shared month table, so the caller must neither free nor change it.
// The length is capped at 15, the most a 16-unit entry holds beside its terminator. A month
// outside 1 to 12 raises 22.
void ExFormat::GetMonthName(unsigned short month, unsigned short*& name, unsigned char& len)
{
    if (month < 1 || month > 12) FAILED_ERR(kFailUnrenderable);
    name = sMonths[month - 1];
    int32_t n = Bxstrlen(name);
    len = (unsigned char)(n > 15 ? 15 : n);
}

// The pointer is still to the full name; only the length is cut to abbrLen. Callers must copy by
// length, not up to the terminator.
void ExFormat::GetMonthShortName(unsigned short month, unsigned short*& name, unsigned char& len)
{
    GetMonthName(month, name, len);
    if (len > abbrLen) len = abbrLen;
}

void ExFormat::GetMonthFirstLetter(unsigned short month, unsigned short& letter)
{
    if (month < 1 || month > 12) FAILED_ERR(kFailUnrenderable);
    letter = sMonths[month - 1][0];
}

// Works as GetMonthName does, but the index starts at 0 for Sunday. A negative day converted to
// unsigned becomes large and is refused too.
void ExFormat::GetDayName(unsigned short dayOfWeek, unsigned short*& name, unsigned char& len)
{
    if (dayOfWeek > 6) FAILED_ERR(kFailUnrenderable);
    name = sDays[dayOfWeek];
    int32_t n = Bxstrlen(name);
    len = (unsigned char)(n > 15 ? 15 : n);
}

void ExFormat::GetDayShortName(unsigned short dayOfWeek, unsigned short*& name, unsigned char& len)
{
    GetDayName(dayOfWeek, name, len);
    if (len > abbrLen) len = abbrLen;
}

// Nothing to free, because the names handed out lie in static tables.
void ExFormat::ReleaseName(unsigned short*) {}

// Renders one section into the shared buffer and returns a copy of it. info->flags is both input
// and output: the date, time, AM/PM and sub-second bits steer the choices, and a bit is added for
// the parts written. Codes it cannot render raise 22.
unsigned short* ExFormat::FormatDate(double* serial, LongDateRec* rec, unsigned short* s, short len, SVFormatInfo* info)
{
    uint32_t& f = info->flags;
    // A negative distance cannot be printed as a fraction, so the record is made again with
    // milliseconds counted from the shown second. sw is 0 so that the 1904 days are not added a
    // second time.
    if ((f & kFmtTime) && (f & kFmtSubSecond) && rec->res1 < 0) {
        unsigned char sw = 0;
        NumToDate(serial, *rec, sw, 1);
    }
    // Takes ownership of the text and frees it after copying; putName below copies from the static
    // tables and must not free.
    auto putText = [](unsigned short* t) {
        Owned o{t};
        BuffPut(t, Bxstrlen(t));
    };
    auto putName = [](unsigned short* name, unsigned char n) { BuffPut(name, n); };

    // True after hours, seconds or an elapsed-time code, so that a following m or mm means
    // minutes. Separators leave it as it is.
    bool hourCtx = false;
    BuffReset();
    // Each case leaves i on the last unit it used, and the loop's own step moves past it.
    for (int i = 0; i < len; i++) {
        unsigned short c = s[i];
        if (c == ';') break;
        switch (c) {
        case 'd': {
            int n = RunOf(s, i, len, 'd');
            i += n - 1;
            unsigned short* name;
            unsigned char nl;
            if (n <= 2) {
                putText(IntToStr(rec->day, n));
                f |= kFmtDayNumber;
            } else if (n == 3) {
                GetDayShortName(rec->dayOfWeek, name, nl);
                putName(name, nl);
                f |= kFmtDayAbbrev;
            } else if (n == 4) {
                GetDayName(rec->dayOfWeek, name, nl);
                putName(name, nl);
                f |= kFmtDayName;
            } else {
                FAILED_ERR(kFailUnrenderable);
            }
            hourCtx = false;
            break;
        }
        case 'm': {
            int n = RunOf(s, i, len, 'm');
            unsigned short* name;
            unsigned char nl;
            if (n <= 2) {
                bool minutes;
                // A section without date codes can only mean minutes, and one without time codes
                // only months. With both, the neighbours decide: in "yyyy-mm-dd hh:mm" the first
                // mm is followed by d and is the month, while the second comes after hh and is the
                // minute.
                if (!(f & kFmtDate))
                    minutes = true;
                else if (!(f & kFmtTime))
                    minutes = false;
                else if (hourCtx)
                    minutes = true;
                else
                    minutes = AnyTimeCharFollows(s + i + n, len - i - n);
                putText(IntToStr(minutes ? rec->minute : rec->month, n));
                f |= minutes ? kFmtMinute : kFmtMonthNumber;
                hourCtx = false;
            } else if (n == 3) {
                GetMonthShortName(rec->month, name, nl);
                putName(name, nl);
                f |= kFmtMonthAbbrev;
            } else if (n == 4) {
                GetMonthName(rec->month, name, nl);
                putName(name, nl);
                f |= kFmtMonthName;
            } else if (n == 5) {
                unsigned short letter;
                GetMonthFirstLetter(rec->month, letter);
                if (letter) BuffPut(letter);
                f |= kFmtLiteral;
            } else {
                FAILED_ERR(kFailUnrenderable);
            }
            // Advanced only here because the look-ahead above needs i at the start of the run.
            i += n - 1;
            break;
        }
        case 'y': {
            int n = RunOf(s, i, len, 'y');
            i += n - 1;
            if (n == 2) {
                Owned t{IntToStr(rec->year)};
                // The last two digits are taken by position, so the year's text must have exactly
                // four units: 1999 gives 99, while 900 raises 22.
                if (Bxstrlen(t.t) != 4) FAILED_ERR(kFailUnrenderable);
                BuffPut(t.t + 2, 2);
                f |= kFmtYear2;
            } else if (n == 4) {
                putText(IntToStr(rec->year, 4));
                f |= kFmtYear4;
            } else {
                FAILED_ERR(kFailUnrenderable);
            }
            hourCtx = false;
            break;
        }
        case 'h': {
            int n = RunOf(s, i, len, 'h');
            i += n - 1;
            hourCtx = true;
            if (n >= 3) FAILED_ERR(kFailUnrenderable);
            int hour = rec->hour;
            if (f & kFmtAmPm) {
                // On the 12-hour clock 13 becomes 1 and 0 becomes 12, while noon stays 12.
                if (hour > 12) hour -= 12;
                if (hour == 0) hour = 12;
            }
            putText(IntToStr(hour, n));
            f |= kFmtHour;
            break;
        }
        case 's': {
            int n = RunOf(s, i, len, 's');
            i += n - 1;
            if (n >= 3) FAILED_ERR(kFailUnrenderable);
            putText(IntToStr(rec->second, n));
            f |= kFmtSecond;
            hourCtx = true;
            break;
        }
        case 'A':
        case 'a': {
            const bool upper = c == 'A';
            const unsigned short M = upper ? 'M' : 'm', P = upper ? 'P' : 'p';
            unsigned short next = i + 1 < len ? s[i + 1] : 0;
            // Accepts AM/PM or A/P with the case of the first letter carried through. Any other
            // use of the letter writes nothing, though it still ends the hour context.
            if (next == M) {
                if (!(i + 4 < len && s[i + 2] == '/' && s[i + 3] == P && s[i + 4] == M))
                    FAILED_ERR(kFailUnrenderable);
                BuffPut(rec->pm ? P : (unsigned short)c);
                BuffPut(M);
                i += 4;
            } else if (next == '/') {
                if (!(i + 2 < len && s[i + 2] == P)) FAILED_ERR(kFailUnrenderable);
                BuffPut(rec->pm ? P : (unsigned short)c);
                i += 2;
            }
            hourCtx = false;
            break;
        }
        case '[':
            // An elapsed code is a run of one letter, h, m or s, that fills the brackets entirely.
            // Any other bracket is skipped up to its end and writes nothing.
            if (int n = i + 1 < len ? RunOf(s, i + 1, len, s[i + 1]) : 0;
                n > 0 && i + 1 + n < len && s[i + 1 + n] == ']' && (s[i + 1] == 'h' || s[i + 1] == 'm' || s[i + 1] == 's')) {
                // Elapsed hours, minutes or seconds count the whole duration: the value
                // itself, not the days the 1904 system adds.
                double elapsed = *serial - sDaysAdded;
                LongDateRec second;
                unsigned char sw = 0;
                NumToDate(&elapsed, second, sw, 0);
                long long secs;
                LongDateToSeconds(&second, &secs);
                // The calendar of the 1900 system's first days does not change a duration.
                secs = (long long)std::floor(elapsed) * kDaySeconds + second.hour * 3600LL + second.minute * 60LL +
                       second.second;
                // A serial of 1.5 makes 129600 seconds, so 36 hours. For -0.25 the floor is -1 day
                // and the time 18:00, which add up to -21600 seconds, or -6 hours.
                long long count = s[i + 1] == 'h' ? secs / 3600 : s[i + 1] == 'm' ? secs / 60 : secs;
                bool minus = count < 0;
                Owned digits{LongLongToStr(minus ? -count : count)};
                // The sign goes first and the padding works on the magnitude, so -6 hours under
                // "[hh]" reads -06.
                if (minus) BuffPut('-');
                for (int k = Bxstrlen(digits.t); k < n; k++) BuffPut('0');
                BuffPut(digits.t, Bxstrlen(digits.t));
                i += n + 1;
                hourCtx = true;
            } else {
                while (i < len && s[i] != ']') i++;
            }
            break;
        case '0': {
            const short digits = info->decDigits;
            long ms = rec->res1;
            // Rounds milliseconds to the number of digits asked for: 740 ms gives 7 with one digit
            // and 74 with two.
            if (digits < 3) {
                double div = digits == 0 ? 1000 : digits == 1 ? 100 : 10;
                ms = std::lround(ms / div);
            }
            Owned t{IntToStr((int32_t)ms, digits)};
            // The digits must fit their places exactly. 960 ms with one digit rounds to 10, which
            // is a unit too long and raises 22.
            if (Bxstrlen(t.t) != digits) FAILED_ERR(kFailUnrenderable);
            for (int k = 0; k < digits; k++) {
                // The code must hold as many zeros as info counted, since i is moved past that
                // many.
                if (i + k >= len || s[i + k] != '0') FAILED_ERR(kFailUnrenderable);
                BuffPut(t.t[k]);
            }
            i += digits - 1;
            break;
        }
        case '.':
            BuffPut(decimalPt);
            break;
        case '/':
            BuffPut(dateSep);
            break;
        case ':':
            BuffPut(timeSep);
            break;
        case ' ':
        case ',':
            BuffPut(c);
            break;
        case '\\':
            if (i + 1 < len) {
                unsigned short n = s[++i];
                // Even when escaped, a slash or colon shows the user's separator; other units are
                // written as they stand. A backslash at the very end writes nothing.
                BuffPut(n == '/' ? dateSep : n == ':' ? timeSep : n);
            }
            break;
        case '"':
            for (i++; i < len && s[i] != '"'; i++) BuffPut(s[i]);
            break;
        case '_':
            // The unit after the underscore is consumed without writing anything, not even a
            // space.
            i++;
            break;
        case '$':
        case '(':
        case ')':
        case '+':
        case '-':
            // Shown as written, as the spreadsheet shows them between date parts.
            BuffPut(c);
            break;
        // These belong to number codes and have no meaning between date parts, so the section is
        // refused. Units with no case of their own are dropped silently.
        case '#':
        case '%':
        case 'E':
        case 'G':
        case 'e':
            FAILED_ERR(kFailUnrenderable);
            break;
        default:
            break;
        }
    }
    return BuffCopy();
}

// ---------------------------------------------------------------------------
// The quick path of plain date and time codes

namespace {

// Writes v (0 to 99999) padded with zeros to width digits, as %0*d does.
int PutNumber(unsigned short* out, int o, int v, int width)
{
    // Digits are gathered last first and then written backwards. The width is a minimum: 7 at
    // width 2 gives 07, while 2024 at width 2 keeps its four digits. v must not be negative.
    char b[8];
    int n = 0;
    do {
        b[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 8);
    for (int k = n; k < width; k++) out[o++] = '0';
    while (n > 0) out[o++] = (unsigned char)b[--n];
    return o;
}

// The fields the quick path shows, made as NumToDate makes them, without the milliseconds
// and the day of the year that it never shows.
void QuickFields(double v, LongDateRec& rec, unsigned char& use1904)
{
    const long long days = (long long)v;
    long long dateSeconds = days * kDaySeconds;
    if (ExFormat::s1904DateSystem && use1904)
        dateSeconds += 126316800;
    else
        use1904 = 0;
    const double daySeconds = 86400.0 * (v - (double)days);
    SecondsToTime(std::llround(daySeconds * 1000.0) / 1000, &rec);
    const long long epochDays = FloorDiv(dateSeconds, kDaySeconds) - kEpochDays;
    long long y, m, d;
    CivilFromDays(epochDays, y, m, d);
    rec.year = (int16_t)y;
    rec.month = (int16_t)m;
    rec.day = (int16_t)d;
    long long dow = (epochDays + 4) % 7;
    if (dow < 0) dow += 7;
    rec.dayOfWeek = (int16_t)dow;
    if (!use1904 && days >= 0 && days < 61) {
        rec.year = 1900;
        rec.month = days <= 31 ? 1 : 2;
        rec.day = (int16_t)(days <= 31 ? days : days - 31);
        rec.dayOfWeek = (int16_t)((days + 6) % 7);
    }
    rec.pm = rec.hour >= 12;
}

} // namespace

// Replays the tokens of fPlan, which must already hold a date plan. Where the full path would
// raise a failure it returns -1 instead, and value and use1904 are written only after the last
// token, so the caller can still start over with them unchanged.
int ExFormat::QuickDate(double& value, unsigned char& use1904, unsigned short* out)
{
    double work = value;
    // With no fraction of a second shown, the time is rounded to whole seconds first, and the
    // carry reaches the date: half a millisecond before midnight becomes 00:00:00 of the next day.
    if (fPlan.info.decDigits == 0) {
        double days = std::floor(work);
        work = days + std::round((work - days) * 86400.0) / 86400.0;
    }
    if (!(std::fabs(work) < kMaxSerialDays)) return -1;
    LongDateRec rec;
    // Works on a copy, because QuickFields may clear the flag and a later -1 must leave the
    // caller's as it was.
    unsigned char sw = use1904;
    QuickFields(work, rec, sw);
    const bool amPm = (fPlan.info.flags & kFmtAmPm) != 0;
    int o = 0;
    for (int t = 0; t < fPlan.tokenCount; t++) {
        // Every token writes at most 16 units.
        if (o > 255 - 16) return -1;
        const int width = fPlan.widths[t];
        unsigned short* name;
        unsigned char nl;
        switch (fPlan.tokens[t]) {
        case kQuickLiteral: out[o++] = fPlan.literals[t]; break;
        case kQuickDateSep: out[o++] = dateSep; break;
        case kQuickTimeSep: out[o++] = timeSep; break;
        case kQuickDay: o = PutNumber(out, o, rec.day, width); break;
        case kQuickMonth: o = PutNumber(out, o, rec.month, width); break;
        case kQuickMinute: o = PutNumber(out, o, rec.minute, width); break;
        case kQuickSecond: o = PutNumber(out, o, rec.second, width); break;
        case kQuickHour: {
            int hour = rec.hour;
            if (amPm) {
                if (hour > 12) hour -= 12;
                if (hour == 0) hour = 12;
            }
            o = PutNumber(out, o, hour, width);
            break;
        }
        case kQuickYear2:
            // The full path takes two digits from a four-digit year only, so the other years are
            // left to it.
            if (rec.year < 1000 || rec.year > 9999) return -1;
            o = PutNumber(out, o, rec.year % 100, 2);
            break;
        case kQuickYear4:
            if (rec.year < 0 || rec.year > 9999) return -1;
            o = PutNumber(out, o, rec.year, 4);
            break;
        case kQuickDayAbbrev:
        case kQuickDayName:
            // Checked beforehand because GetDayName would raise 22, whereas this path answers -1.
            if (rec.dayOfWeek < 0 || rec.dayOfWeek > 6) return -1;
            if (fPlan.tokens[t] == kQuickDayName) GetDayName((unsigned short)rec.dayOfWeek, name, nl);
            else GetDayShortName((unsigned short)rec.dayOfWeek, name, nl);
            for (int k = 0; k < nl; k++) out[o++] = name[k];
            break;
        case kQuickMonthAbbrev:
        case kQuickMonthName:
            if (rec.month < 1 || rec.month > 12) return -1;
            if (fPlan.tokens[t] == kQuickMonthName) GetMonthName((unsigned short)rec.month, name, nl);
            else GetMonthShortName((unsigned short)rec.month, name, nl);
            for (int k = 0; k < nl; k++) out[o++] = name[k];
            break;
        case kQuickAmPm: {
            // literals holds the marker's first letter, A or a.
            const unsigned short a = fPlan.literals[t];
            const bool upper = a == 'A';
            out[o++] = rec.pm ? (upper ? 'P' : 'p') : a;
            // Width 2 stands for the AM/PM form; otherwise the single letter is the whole marker.
            if (width == 2) out[o++] = upper ? 'M' : 'm';
            break;
        }
        default: return -1;
        }
    }
    // The terminator is not part of the returned length.
    out[o] = 0;
    use1904 = sw;
    // The same shift that NumToDate makes to its serial, so the caller sees one result from either
    // path.
    if (sw) value += 1462;
    return o;
}
