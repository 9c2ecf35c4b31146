// The spreadsheet number-format engine: one object holds one format code and renders
// cell values through it (General, numbers, scientific, fractions, dates and times,
// literal text), with the user's separators and the built-in formats.
#pragma once
#include <cstdint>

class CBase;

// ---------------------------------------------------------------------------
// Date record and the calendar conversions (UTC, seconds from 1899-12-30 00:00)

struct LongDateRec {
    int16_t era;
    int16_t year;
    int16_t month;      // 1 to 12
    int16_t day;        // 1 to 31
    int16_t hour;       // 0 to 23
    int16_t minute;
    int16_t second;
    int16_t dayOfWeek;  // 0 Sunday
    int16_t dayOfYear;  // 0 for 1 January
    int16_t weekOfYear;
    int16_t pm;         // 1 from 12:00 on
    int16_t res1;       // milliseconds of the time
    int16_t res2;
    int16_t res3;
};

// Hour, minute and second of a count of seconds from a midnight (a negative count falls
// into the day before).
void SecondsToTime(long long seconds, LongDateRec* rec);
// Year, month, day, day of week and of year of the instant seconds after 1899-12-30.
void SecondsToDate(long long seconds, LongDateRec* rec);
// Seconds from 1899-12-30 00:00 to the record's date and time.
void LongDateToSeconds(LongDateRec* rec, long long* seconds);

// ---------------------------------------------------------------------------
// Analysis of one section

enum : uint32_t {
    kFmtGeneral = 0x1,
    kFmtInteger = 0x2,
    kFmtDecimal = 0x4,
    kFmtPercent = 0x8,
    kFmtScientific = 0x10,
    kFmtFraction = 0x20,
    kFmtDate = 0x40,
    kFmtTime = 0x80,
    kFmtThousands = 0x100,
    kFmtColor = 0x200,
    kFmtAmPm = 0x400,
    kFmtText = 0x800,
    kFmtFixedDenominator = 0x1000,
    kFmtSubSecond = 0x2000,
    kFmtParentheses = 0x4000,
    kFmtCurrency = 0x8000,
    // What the date renderer wrote.
    kFmtDayNumber = 0x10000,
    kFmtDayAbbrev = 0x20000,
    kFmtDayName = 0x40000,
    kFmtMonthNumber = 0x80000,
    kFmtMonthAbbrev = 0x100000,
    kFmtMonthName = 0x200000,
    kFmtYear2 = 0x400000,
    kFmtYear4 = 0x800000,
    kFmtHour = 0x1000000,
    kFmtMinute = 0x2000000,
    kFmtSecond = 0x4000000,
    kFmtLiteral = 0x80000000,

    kFmtKindMask = 0xFF,
};

struct SVFormatInfo {
    uint32_t flags;
    uint8_t intDigits; // integer placeholders; of a fraction, the whole-number part only
    uint8_t color;     // 0 to 7, 255 for none
    uint8_t numDigits; // numerator placeholders of a fraction
    uint8_t scale;     // trailing thousands commas; of a fraction, denominator placeholders
    uint8_t decDigits; // placeholders after the point; of a time, digits of the second
    uint8_t expDigits; // exponent placeholders

    // A fixed denominator of a fraction lives in scale, decDigits and expDigits.
    uint32_t denominator() const { return ((uint32_t)scale << 16) | ((uint32_t)decDigits << 8) | expDigits; }
    void setDenominator(uint32_t d)
    {
        scale = (uint8_t)(d >> 16);
        decDigits = (uint8_t)(d >> 8);
        expDigits = (uint8_t)d;
    }
};

struct ExFormatPrefix {
    unsigned short index;  // built-in format used when no code is given
    unsigned short length; // length of the code (not read by the engine)
};

struct ExFract {
    int32_t num;
    uint32_t den;
};

// Expansion of a value into a continued fraction, one term at a time.
class continued_fraction {
public:
    explicit continued_fraction(double x);
    void restart();
    int step(int n);
    bool step_once();
    double step_till_relerror(double eps);
    double step_till_error(double eps);
    int32_t numerator() const { return p; }
    uint32_t denumerator() const { return q; }
    double get_relerror() const { return relerror; }

    double x;
    long double rest; // wider than the value, so the terms are those of the stored double
    int32_t p;
    int32_t pPrev;
    uint32_t q;
    uint32_t qPrev;
    double approx;
    double abserror;
    double relerror;

private:
    void compute_deriveds();
};

// ---------------------------------------------------------------------------

class ExFormat {
public:
    ExFormat();
    ExFormat(ExFormatPrefix* prefix, unsigned short* fmt);
    virtual ~ExFormat();
    ExFormat(const ExFormat&) = delete;
    ExFormat& operator=(const ExFormat&) = delete;

    void SetFormat(ExFormatPrefix* prefix, unsigned short* fmt);

    // A new text (XAlloc block, freed by the caller), or null when the section renders
    // nothing. Raises 22 for a code it cannot render, 7 for a text over 255 units.
    unsigned short* FormatNumber(double& value, unsigned char& colour, unsigned short width,
                                 SVFormatInfo& info, unsigned char& use1904);
    // The same text for the codes most cells carry (General, fixed decimals with or without
    // thousands, percentages, plain dates and times), written into out (room for 256
    // units) without parsing the code again: answers its length, or -1 where only
    // FormatNumber is sure, having changed nothing.
    int FormatNumberQuick(double& value, unsigned char& colour, unsigned short width, SVFormatInfo& info,
                          unsigned char& use1904, unsigned short* out);
    // Off, FormatNumber takes its full path for every code (tests compare the two).
    static bool sQuickPaths;
    // Applies the text section to a text held in a memory block, in place.
    void FormatText(unsigned short*& text, unsigned char& colour, unsigned char& changed, SVFormatInfo& info);
    unsigned short* FormatGeneral(unsigned short* text);

    short CheckSections(unsigned short* fmt, short len);
    bool SetProperSection(short count, double* value, unsigned short*& fmt, short& len);
    void CheckFormat(unsigned short* section, short len, SVFormatInfo* info);
    static unsigned char CheckColorName(unsigned short* name, short len);

    // Number texts: new 16-bit blocks made from C-locale number text.
    static unsigned short* IntToStr(int32_t v);
    static unsigned short* IntToStr(int32_t v, int width);
    static unsigned short* LongLongToStr(long long v);
    static unsigned short* FloatToStr(double* v, int flags, int precision);
    // The fixed form with the given decimals, rounded as the spreadsheet rounds: on the
    // value's 15-significant-digit decimal form, half away from zero; digits beyond the
    // 15th are zeros.
    static unsigned short* DecimalToStr(double v, int decimals);
    static unsigned short* xcharFromChar(const char* s);
    static int32_t xchar2int(unsigned short* s);
    static void FixDecimalPoint(unsigned short* s);
    static void CutFloatTrailingZeros(unsigned short* s, short len);
    static short GetNumberOfDigits(double v);
    static short GetNumberOfDecimalPlaces(double v);
    static short FindIntegerDigitsCount(unsigned short* s, short len, short& signLen);
    static short FindExpDigitsCount(unsigned short* s, short len);
    static short FindFloatDigitsCount(unsigned short* s, short len);
    static void ExpandCStrPtr(unsigned short*& s, short n, unsigned char keep);
    static void AddThousandsComma(unsigned short*& s, short intDigits, short signLen);

    // Renderers
    unsigned short* GeneralFloatToStr(double* v, int width);
    void PreFormatScientific(unsigned short*& text, SVFormatInfo* info);
    unsigned short* FormatFloatPoint(double const& value, unsigned short*& text, unsigned short* section, short len,
                                     SVFormatInfo* info);
    unsigned short* FormatFract(double* value, unsigned short* section, short len, SVFormatInfo* info);
    void FloatToFraction(double* v, short denDigits, ExFract* out);
    int32_t CalculateNumerator(double* v, ExFract* fract);
    void MakeTextFormatString(unsigned short*& valueText, unsigned short* section, short len, SVFormatInfo* info,
                              unsigned char& changed);

    // Dates and times
    void NumToDate(double* serial, LongDateRec& rec, unsigned char& use1904, unsigned char truncateMs);
    static void LongDateTimeToExcelNum(long long const& seconds, short ms, double& serial);
    unsigned short* FormatDate(double* serial, LongDateRec* rec, unsigned short* section, short len,
                               SVFormatInfo* info);
    bool AnyTimeCharFollows(unsigned short* text, short len);
    static void GetMonthName(unsigned short month, unsigned short*& name, unsigned char& len);
    static void GetMonthShortName(unsigned short month, unsigned short*& name, unsigned char& len);
    static void GetMonthFirstLetter(unsigned short month, unsigned short& letter);
    static void GetDayName(unsigned short dayOfWeek, unsigned short*& name, unsigned char& len);
    static void GetDayShortName(unsigned short dayOfWeek, unsigned short*& name, unsigned char& len);
    static void ReleaseName(unsigned short* name);

    // International settings and built-in formats
    static void ReadINTLRecords();
    static void CleanUp();
    static void ChangeBuiltInDateFormat(short dateOrder, unsigned char shortDateFlags);
    static void AddLeadZeroToInternalTime();
    static unsigned short* GetInternalFormat(unsigned short index);

    unsigned short fIndex;
    unsigned short* fFormat;
    unsigned short fSections[3];

    static unsigned short decimalPt;
    static unsigned short thousSep;
    static unsigned short dateSep;
    static unsigned short timeSep;
    static unsigned char abbrLen;
    static const char sAltDateFormats[6][4];
    static unsigned short sInternalFormats[50][128];
    static unsigned short sMonths[12][16];
    static unsigned short sDays[7][16];
    static unsigned short sAltTimeWithZeroHour[2][32];
    static unsigned char s1904DateSystem;
    static CBase* sMonthsList;
    static CBase* sShortMonthsList;
    static CBase* sDaysList;
    static CBase* sShortDaysList;
    static unsigned short sBuff[256];

private:
    // The shared output buffer: every write is bounded, a 256th unit raises 7.
    static short sBuffLen;
    static void BuffReset();
    static void BuffPut(unsigned short c);
    static void BuffPut(const unsigned short* s, long n);
    static unsigned short* BuffCopy();
    // Days the 1904 system added to the value being rendered (elapsed hours ignore them).
    static double sDaysAdded;
    // How the section chosen last shows the sign: -1 by the sections' order (a negative
    // value in its own section loses its sign), 0 keeps it, 1 drops it (conditions).
    signed char fNegate = -1;
    void ResolveFormat();

    enum : uint8_t {
        kQuickLiteral, kQuickDateSep, kQuickTimeSep, kQuickDay, kQuickDayAbbrev, kQuickDayName, kQuickMonth,
        kQuickMonthAbbrev, kQuickMonthName, kQuickMinute, kQuickYear2, kQuickYear4, kQuickHour, kQuickSecond,
        kQuickAmPm,
    };
    // What the quick renderer knows of the code, made on its first use.
    struct QuickPlan {
        enum : uint8_t { kUnmade, kNone, kGeneral, kNumber, kDate } kind = kUnmade;
        uint8_t decimals = 0;
        bool thousands = false;
        bool percent = false;
        uint8_t prefixLen = 0;
        uint8_t tokenCount = 0;
        unsigned short prefix[32];
        uint8_t tokens[24];
        uint8_t widths[24];
        unsigned short literals[24];
        SVFormatInfo info; // as the full path leaves it
    };
    QuickPlan fPlan;
    void MakePlan();
    bool MakeNumberPlan(const unsigned short* s, int len);
    bool MakeDatePlan(const unsigned short* s, int len);
    int QuickDate(double& value, unsigned char& use1904, unsigned short* out);
    int QuickNumber(double value, int generalWidth, unsigned short* out);
};
