/*
 * Turns a number or a text into display text under a spreadsheet number format code. SetFormat
 * stores the code in one letter case and forgets the old plan; the text of a built-in index is
 * fetched when first needed. FormatNumber first tries the quick path, whose plan is made once per
 * code, and on -1 takes the full path: split the code into sections, pick one by value or
 * condition, analyse it into an SVFormatInfo, scale the value, then hand it to the renderer for
 * its kind. FormatText takes the same road for the fourth section. The section starts, the sign
 * rule and the output buffer are state shared between these steps, so their order matters.
 */
#include "BFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "BAlloc.h"
#include "BFailure.h"
#include "BString.h"

namespace {

enum : short { kFailUnrenderable = 22, kFailTooLong = 7 };

// A '?' does not count here, so a comma beside a '?' neither groups nor scales.
inline bool IsHashOrZero(unsigned short c) { return c == '#' || c == '0'; }

// Counts kept in 8-bit fields stop at their top instead of wrapping.
inline void Bump(uint8_t& field)
{
    if (field < 255) field++;
}

// The position in this table is the colour number that CheckColorName returns and that leaves
// through info.color, so the order must not change.
const char* const kColorNames[8] = {"Black", "White", "Red", "Green", "Blue", "Yellow", "Magenta", "Cyan"};

} // namespace

// ---------------------------------------------------------------------------
// The shared output buffer

void ExFormat::BuffReset()
{
    sBuffLen = 0;
    sBuff[0] = 0;
}

// Appends one unit and keeps the buffer terminated. The check comes before the write: at most 255
// units are stored, so the terminator lands at index 255 at the latest and the buffer needs 256
// elements.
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

// The copy belongs to the caller. It is taken by length and then terminated, so it stays valid
// after the next BuffReset.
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

// fFormat must be null before the body runs, because SetFormat begins by freeing it.
ExFormat::ExFormat(ExFormatPrefix* prefix, unsigned short* fmt) : fIndex(0), fFormat(nullptr), fSections{0, 0, 0}
{
    SetFormat(prefix, fmt);
}

ExFormat::~ExFormat()
{
    XFree(fFormat);
}

namespace {

// Folds ASCII letters only; every other unit comes back unchanged.
inline unsigned short Lower(unsigned short c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// A prefix test: s may go on after the word. The word itself must be given in lower case, since
// only s is folded.
bool SameLetters(const unsigned short* s, int len, const char* word)
{
    int n = (int)std::strlen(word);
    if (len < n) return false;
    for (int k = 0; k < n; k++)
        if (Lower(s[k]) != (unsigned char)word[k]) return false;
    return true;
}

// Codes are written in any letter case ("GENERAL", "YYYY-MM-DD", "[H]:MM", "Am/pM"): the
// keywords are brought to the one case the renderers read. Quoted and escaped text, fill
// and padding characters and other brackets stay as written.
void NormalizeCase(unsigned short* s)
{
    int len = Bxstrlen(s);
    for (int i = 0; i < len; i++) {
        unsigned short c = s[i];
        if (c == '"') {
            // Stops on the closing quote, which the outer loop then steps over; without a closing
            // quote the rest of the code counts as quoted.
            for (i++; i < len && s[i] != '"'; i++) {}
        } else if (c == '\\' || c == '_' || c == '*') {
            i++;
        } else if (c == '[') {
            int end = i + 1;
            while (end < len && s[end] != ']') end++;
            // Elapsed time: [h], [mm], [SS]...
            bool elapsed = end > i + 1 && end < len;
            // Each letter must equal the first one, so "[HH]" is lowered to "[hh]" while "[HM]"
            // and "[Red]" stay as they are.
            for (int k = i + 1; k < end && elapsed; k++) {
                unsigned short l = Lower(s[k]);
                elapsed = (l == 'h' || l == 'm' || l == 's') && Lower(s[k]) == Lower(s[i + 1]);
            }
            if (elapsed)
                for (int k = i + 1; k < end; k++) s[k] = Lower(s[k]);
            i = end;
        } else if ((c == 'G' || c == 'g') && SameLetters(s + i, len - i, "general")) {
            static const char kGeneral[] = "General";
            for (int k = 0; k < 7; k++) s[i + k] = (unsigned char)kGeneral[k];
            // Six here and one from the loop step over the seven letters.
            i += 6;
        } else if ((c == 'A' || c == 'a') && (SameLetters(s + i, len - i, "am/pm") || SameLetters(s + i, len - i, "a/p"))) {
            // The marker is shown in the case of its first letter.
            int n = SameLetters(s + i, len - i, "am/pm") ? 5 : 3;
            // The first letter decides for the whole marker: "Am/pM" becomes "AM/PM" and "aM/PM"
            // becomes "am/pm".
            bool upper = c == 'A';
            for (int k = 0; k < n; k++)
                if (s[i + k] != '/') s[i + k] = upper ? (unsigned short)(Lower(s[i + k]) - 'a' + 'A') : Lower(s[i + k]);
            i += n - 1;
        } else if (c == 'M' && i > 0 && (s[i - 1] == 'A' || s[i - 1] == 'a')) {
            // A broken marker ("AM/PX") stays as written, to be refused.
        } else if (c == 'Y' || c == 'D' || c == 'H' || c == 'M' || c == 'S') {
            s[i] = Lower(c);
        }
    }
}

} // namespace

// Replaces the code. The old text is freed before the new one is copied, so fmt must not point
// into this object's own text. With a null fmt just the index is kept, and ResolveFormat fetches
// the text later. Marking the plan unmade is essential: otherwise the quick path would go on
// rendering the previous code.
void ExFormat::SetFormat(ExFormatPrefix* prefix, unsigned short* fmt)
{
    XFree(fFormat);
    fFormat = nullptr;
    fPlan.kind = QuickPlan::kUnmade;
    fSections[0] = fSections[1] = fSections[2] = 0;
    fIndex = prefix ? prefix->index : 0;
    if (fmt) {
        fFormat = XStrDup(fmt);
        FAILED_NIL(fFormat);
        NormalizeCase(fFormat);
    }
}

// Fills fFormat from the built-in table on first use and does nothing once a text is there. The
// table text does not pass through NormalizeCase, so its entries must already be in the case the
// renderers read. An index above 49 without a text of its own is refused.
void ExFormat::ResolveFormat()
{
    if (fFormat) return;
    if (fIndex > 49) FAILED_ERR(kFailUnrenderable);
    fFormat = XStrDup(sInternalFormats[fIndex]);
    FAILED_NIL(fFormat);
}

// Records where the second, third and fourth sections start and returns the number of sections, 1
// to 4. For "0.0;-0.0" the semicolon is at 3, so fSections[0] becomes 4 and the result is 2. An
// escaped or padding semicolon does not split, since the character after '\' or '_' is skipped.
short ExFormat::CheckSections(unsigned short* fmt, short len)
{
    fSections[0] = fSections[1] = fSections[2] = 0;
    short count = 0;
    for (int i = 0; i < len; i++) {
        unsigned short c = fmt[i];
        if (c == '\\' || c == '_') {
            i++;
        } else if (c == ';') {
            // Three semicolons make four sections; a fourth semicolon has no slot to go in.
            if (count >= 3) FAILED_ERR(kFailUnrenderable);
            // A semicolon that ends the code has nothing behind it, so its own index is kept and
            // the start stays inside the text.
            fSections[count++] = (i == len - 1) ? i : i + 1;
        }
    }
    return count + 1;
}

namespace {

// A condition bracket at the head of a section: "[<=-10]", "[>100]", "[<>50]", "[=0]".
struct Condition {
    int op = 0; // 0 none, 1 <, 2 <=, 3 >, 4 >=, 5 =, 6 <>
    double bound = 0;
    // Without an operator the answer is false, so callers test op to tell "no condition" from
    // "condition not met".
    bool Holds(double v) const
    {
        switch (op) {
        case 1: return v < bound;
        case 2: return v <= bound;
        case 3: return v > bound;
        case 4: return v >= bound;
        case 5: return v == bound;
        case 6: return v != bound;
        default: return false;
        }
    }
};

// Walks the brackets at the head of a section and returns the first usable condition. In
// "[Red][<=-10]0" the first bracket has no operator and is passed over; the second gives op 2 with
// bound -10. The walk ends at the first character that is not '[', so a later bracket is not
// considered.
Condition ConditionOf(const unsigned short* s, int len)
{
    Condition c;
    for (int i = 0; i < len && s[i] == '['; i++) {
        int end = i + 1;
        while (end < len && s[end] != ']') end++;
        int k = i + 1;
        int op = 0;
        if (k < end && s[k] == '<') {
            k++;
            if (k < end && s[k] == '=') op = 2, k++;
            else if (k < end && s[k] == '>') op = 6, k++;
            else op = 1;
        } else if (k < end && s[k] == '>') {
            k++;
            if (k < end && s[k] == '=') op = 4, k++;
            else op = 3;
        } else if (k < end && s[k] == '=') {
            op = 5, k++;
        }
        if (op) {
            char number[64];
            int n = 0;
            // Stops at 63 characters to leave room for the terminator.
            for (; k < end && n < 63; k++) {
                unsigned short d = s[k];
                if (!((d >= '0' && d <= '9') || d == '.' || d == '-' || d == '+' || d == 'e' || d == 'E')) break;
                number[n++] = (char)d;
            }
            number[n] = 0;
            double bound = 0;
            auto r = std::from_chars(number, number + n, bound);
            // An operator without a number, or with one beyond the range of a double such as
            // 1e999, is no condition, and the walk goes on to the next bracket.
            if (n > 0 && r.ec == std::errc() && std::isfinite(bound)) {
                c.op = op;
                c.bound = bound;
                return c;
            }
        }
        i = end;
    }
    return c;
}

} // namespace

// Narrows fmt and len to the section that applies. A null value means text, which needs a fourth
// section. False tells the caller that no section applies: FormatNumber then falls back to General
// and FormatText leaves the text alone. CheckSections must have run on the same code, because the
// starts come from it.
bool ExFormat::SetProperSection(short count, double* value, unsigned short*& fmt, short& len)
{
    if (len == 0) return false;
    const short s2 = fSections[0], s3 = fSections[1], s4 = fSections[2];
    // -1 leaves the sign to FormatNumber, which drops it when a negative value has a section of
    // its own. The condition branch below sets 0 or 1 and so decides it here.
    fNegate = -1;
    if (value && count >= 1) {
        // Conditions choose the section, as the spreadsheet does: the first whose condition
        // holds, else the next section without one. The conditioned sections show the
        // value without its sign, the other keeps it.
        const short starts[4] = {0, s2, s3, s4};
        // Must be called before fmt and len are changed, since it measures from the start of the
        // whole code. The extra 1 taken off is the semicolon.
        auto lengthOf = [&](int k) -> short {
            if (k + 1 < count) return (short)(starts[k + 1] - starts[k] - 1);
            return (short)(len - starts[k]);
        };
        Condition c0 = ConditionOf(fmt, lengthOf(0));
        Condition c1 = count >= 2 ? ConditionOf(fmt + s2, lengthOf(1)) : Condition();
        if (c0.op || c1.op) {
            int pick;
            bool conditioned = true;
            // For "[>100]0.0;[>10]0;0" the value 150 takes the first section, 50 the second and 5
            // the third. For "[>100]0.0;0" the value 5 takes the second, which has no condition.
            if (c0.op && c0.Holds(*value)) pick = 0;
            else if (c1.op && c1.Holds(*value)) pick = 1;
            else if (!c0.op) pick = 0, conditioned = false;
            else if (!c1.op) pick = 1, conditioned = false;
            else pick = 2, conditioned = false;
            // With "[>100]0" alone, the value 5 picks a second section that does not exist, so the
            // caller shows it as General.
            if (pick >= count || pick > 2) return false;
            fmt += starts[pick];
            len = lengthOf(pick);
            fNegate = conditioned && *value < 0 ? 1 : 0;
            return true;
        }
    }
    if (!value) {
        if (count < 4) {
            len = 0;
            return false;
        }
        fmt += s4;
        len -= s4;
        return true;
    }
    // In "0.0;-0.0" a negative value starts at 4 with length 8 - 4 = 4, the whole second section.
    // With a single section s2 and s3 are both 0, so start and length cover the entire code.
    if (*value < 0) {
        short start = s2;
        short n = s3 > s2 ? s3 - s2 - 1 : len - start;
        fmt += start;
        len = n;
    } else if (*value == 0) {
        // Without a third section the start is 0 and the length still spans the later sections;
        // CheckFormat stops at the first semicolon, so its analysis covers the first section.
        short start = s3;
        short n = s4 > s3 ? s4 - s3 - 1 : len - start;
        fmt += start;
        len = n;
    } else {
        if (s2 != 0) len = s2 - 1;
    }
    return true;
}

// Returns the index in kColorNames, or 255 for no colour. Length and letters must both match, in
// any case, so "[Redd]" is not red.
unsigned char ExFormat::CheckColorName(unsigned short* name, short len)
{
    for (unsigned char k = 0; k < 8; k++) {
        const char* n = kColorNames[k];
        short nl = (short)std::strlen(n);
        if (nl != len) continue;
        short i = 0;
        while (i < len && Lower(name[i]) == Lower((unsigned char)n[i])) i++;
        if (i == len) return k;
    }
    return 255;
}

// Reads one section in a single pass and fills info: flags for the kinds of code found, digit
// counts, scale and colour. The scale field has two uses: thousands to divide by for a plain
// number, and the count of denominator placeholders for a fraction. The pass ends at an unescaped
// semicolon, and codes that cannot be rendered throw.
void ExFormat::CheckFormat(unsigned short* s, short len, SVFormatInfo* info)
{
    enum Part { kInt, kDec, kExp, kDen, kNone };
    info->flags = 0;
    info->intDigits = info->numDigits = info->scale = info->decDigits = info->expDigits = 0;
    info->color = 255;
    if (len <= 0) return;

    uint32_t& f = info->flags;
    // Says which count the next '#', '0' or '?' goes to; the point, the exponent and the fraction
    // slash move it on.
    Part part = kInt;
    // Length of the latest unbroken run of integer placeholders. A fraction needs it, because the
    // run just before the slash is its numerator.
    short run = 0;
    bool runOn = true;
    bool timeCtx = false;
    // Set by an 'm' that may still mean month or minutes.
    bool pendingM = false;
    // Reads 0 outside the section, so looking at neighbours needs no bounds checks.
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
            // An escaped blank, slash, colon or comma is a usual separator and does not make the
            // code a literal one.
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
            // A placeholder makes the code an integer one only while no other kind has been seen.
            if (!(f & kFmtKindMask)) f |= kFmtInteger;
            pendingM = false;
            break;
        case '.':
            // After a time code the point begins fractions of a second, as in "ss.00"; the zeros
            // behind it are still counted in decDigits.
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
                // Digits after the slash are a fixed denominator: "# ?/16" stores 16. Five digits
                // at most are taken, and part becomes kNone so that later placeholders are not
                // counted.
                f |= kFmtFixedDenominator;
                uint32_t d = 0;
                short digits = 0;
                while (i < len && s[i] >= '0' && s[i] <= '9') {
                    if (++digits > 5) FAILED_ERR(kFailUnrenderable);
                    d = d * 10 + (s[i] - '0');
                    i++;
                }
                // Steps back to the last digit because the outer loop advances again.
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
            // A comma after the last placeholder divides by 1000, one between two placeholders
            // groups thousands, and a run of commas divides once for each: "0,," gives scale 2. A
            // digit placeholder anywhere after such a run is refused.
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
                // The integer and decimal flags set by the mantissa are dropped, leaving
                // scientific as the number kind.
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
            // After a day or year the slash is a date separator. In "m/d/yy" the first slash comes
            // before either, so this code gets the fraction flag as well as the date flag;
            // FormatNumber therefore tests for dates first.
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
            // Three or more are a month name. One or two are minutes straight after an hour or
            // second code, and otherwise stay undecided.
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
            // Quoted characters are skipped, so a '0' inside quotes is not counted as a digit.
            i++;
            while (i < len && s[i] != '"') i++;
            runOn = false;
            break;
        case '[': {
            f |= kFmtLiteral;
            runOn = false;
            {
                // Elapsed time: [h], [mm], [ss] and longer runs.
                unsigned short unit = at(i + 1);
                // Finds the end of the run of equal letters; it is elapsed time when that run
                // fills the whole bracket.
                int k = i + 1;
                while (k < len && s[k] == unit) k++;
                if ((unit == 'h' || unit == 'm' || unit == 's') && k > i + 1 && at(k) == ']') {
                    f |= kFmtTime | kFmtSubSecond;
                    timeCtx = true;
                    i = k;
                    break;
                }
            }
            int start = i + 1;
            i++;
            while (i < len && s[i] != ']') {
                if (s[i] == '\\' || s[i] == '_') i++;
                i++;
            }
            int end = i < len ? i : len;
            if (end > start) {
                // A condition after the colour leaves the colour.
                unsigned char colour = CheckColorName(s + start, (short)(end - start));
                if (colour != 255) {
                    info->color = colour;
                    f |= kFmtColor;
                }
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
        // A code of nothing but one or two m's ends here with no kind and is taken as a month.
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
    // Null gives null; otherwise the caller owns the copy.
    if (!text) return nullptr;
    unsigned short* copy = XStrDup(text);
    FAILED_NIL(copy);
    return copy;
}

// ---------------------------------------------------------------------------
// The quick path: the common codes, recognised once, rendered without the full machinery.

bool ExFormat::sQuickPaths = true;

// Accepts an optional prefix, then "#,##0" or "0", then an optional point with 1 to 15 zeros, then
// an optional '%', and nothing more. It expects a fresh plan with info already filled in. A
// refusal can leave the plan half written, which is why MakePlan resets it afterwards.
bool ExFormat::MakeNumberPlan(const unsigned short* s, int len)
{
    static const char kGrouped[] = "#,##0";
    int i = 0;
    if (s[0] == '"') {
        for (i = 1; i < len && s[i] != '"'; i++) {
            // Longer prefixes go to the full path instead of being cut.
            if (fPlan.prefixLen >= 32) return false;
            fPlan.prefix[fPlan.prefixLen++] = s[i];
        }
        if (i >= len) return false;
        i++;
    } else if (s[0] == '$') {
        fPlan.prefix[fPlan.prefixLen++] = '$';
        i = 1;
    }
    int k = 0;
    while (k < 5 && i + k < len && s[i + k] == (unsigned char)kGrouped[k]) k++;
    if (k == 5) {
        fPlan.thousands = true;
        i += 5;
    } else if (i < len && s[i] == '0') {
        i++;
    } else {
        return false;
    }
    if (i < len && s[i] == '.') {
        int d = 0;
        for (i++; i < len && s[i] == '0'; i++) d++;
        if (d == 0 || d > 15) return false;
        fPlan.decimals = (uint8_t)d;
    }
    if (i < len && s[i] == '%') {
        fPlan.percent = true;
        i++;
    }
    // Leftover characters, as the '#' in "0.0#", mean the code is not one of the simple ones.
    if (i != len) return false;

    // The full path must take the same road: its analysis of the code says so.
    const SVFormatInfo& in = fPlan.info;
    const uint32_t f = in.flags;
    if (f & (kFmtGeneral | kFmtText | kFmtDate | kFmtTime | kFmtScientific | kFmtFraction | kFmtParentheses | kFmtColor))
        return false;
    if (fPlan.decimals ? !(f & kFmtDecimal) : ((f & kFmtDecimal) || !(f & kFmtInteger))) return false;
    if (in.decDigits != fPlan.decimals || in.scale != 0 || in.color != 255) return false;
    if (((f & kFmtThousands) != 0) != fPlan.thousands || ((f & kFmtPercent) != 0) != fPlan.percent) return false;
    return true;
}

// Turns a date or time code into a list of tokens that can be replayed for each value. Anything
// unusual, such as five d's or a three-digit year, returns false and leaves the code to the full
// path. The flags go back into info only on success.
bool ExFormat::MakeDatePlan(const unsigned short* s, int len)
{
    SVFormatInfo& in = fPlan.info;
    uint32_t f = in.flags;
    if (!(f & (kFmtDate | kFmtTime)) || (f & (kFmtGeneral | kFmtText | kFmtPercent | kFmtSubSecond | kFmtColor)))
        return false;
    if (in.decDigits != 0 || in.scale != 0 || in.color != 255) return false;
    // True after an hour or second code; separators do not clear it, so in "h:mm" the m's are read
    // as minutes.
    bool hourCtx = false;
    auto add = [&](uint8_t token, uint8_t width, unsigned short literal) {
        // The size in bytes serves as the element count, which holds only while a token is one
        // byte.
        if (fPlan.tokenCount >= sizeof fPlan.tokens) return false;
        fPlan.tokens[fPlan.tokenCount] = token;
        fPlan.widths[fPlan.tokenCount] = width;
        fPlan.literals[fPlan.tokenCount] = literal;
        fPlan.tokenCount++;
        return true;
    };
    // The same reading of the code as FormatDate's, made once.
    for (int i = 0; i < len; i++) {
        const unsigned short c = s[i];
        int n = 0;
        while (i + n < len && s[i + n] == c) n++;
        bool ok = true;
        switch (c) {
        case 'd':
            if (n <= 2) ok = add(kQuickDay, (uint8_t)n, 0), f |= kFmtDayNumber;
            else if (n == 3) ok = add(kQuickDayAbbrev, 0, 0), f |= kFmtDayAbbrev;
            else if (n == 4) ok = add(kQuickDayName, 0, 0), f |= kFmtDayName;
            else return false;
            hourCtx = false;
            i += n - 1;
            break;
        case 'm':
            if (n <= 2) {
                bool minutes;
                // A code with only time parts has minutes and one with only date parts has months.
                // In a mixed code such as "m/d/yy h:mm" the m's after 'h' are minutes; the first m
                // has no hour before it, so what follows decides.
                if (!(f & kFmtDate)) minutes = true;
                else if (!(f & kFmtTime)) minutes = false;
                else if (hourCtx) minutes = true;
                else minutes = AnyTimeCharFollows((unsigned short*)s + i + n, (short)(len - i - n));
                ok = add(minutes ? kQuickMinute : kQuickMonth, (uint8_t)n, 0);
                f |= minutes ? kFmtMinute : kFmtMonthNumber;
                hourCtx = false;
            } else if (n == 3) {
                ok = add(kQuickMonthAbbrev, 0, 0), f |= kFmtMonthAbbrev;
            } else if (n == 4) {
                ok = add(kQuickMonthName, 0, 0), f |= kFmtMonthName;
            } else {
                return false;
            }
            i += n - 1;
            break;
        case 'y':
            if (n == 2) ok = add(kQuickYear2, 2, 0), f |= kFmtYear2;
            else if (n == 4) ok = add(kQuickYear4, 4, 0), f |= kFmtYear4;
            else return false;
            hourCtx = false;
            i += n - 1;
            break;
        case 'h':
        case 's':
            if (n > 2) return false;
            ok = add(c == 'h' ? kQuickHour : kQuickSecond, (uint8_t)n, 0);
            f |= c == 'h' ? kFmtHour : kFmtSecond;
            hourCtx = true;
            i += n - 1;
            break;
        case 'A':
        case 'a': {
            const bool upper = c == 'A';
            const unsigned short M = upper ? 'M' : 'm', P = upper ? 'P' : 'p';
            if (i + 4 < len && s[i + 1] == M && s[i + 2] == '/' && s[i + 3] == P && s[i + 4] == M) {
                // The width tells "AM/PM" (2) from "A/P" (1), and the stored letter carries the
                // case to show.
                ok = add(kQuickAmPm, 2, c);
                i += 4;
            } else if (i + 2 < len && s[i + 1] == '/' && s[i + 2] == P) {
                ok = add(kQuickAmPm, 1, c);
                i += 2;
            } else {
                return false;
            }
            hourCtx = false;
            break;
        }
        case '\\':
            if (i + 1 >= len) return false;
            i++;
            // An escaped slash or colon keeps its character in the literal field, while an
            // unescaped one stores 0 there, so the two can be told apart.
            ok = add(s[i] == '/' ? kQuickDateSep : s[i] == ':' ? kQuickTimeSep : kQuickLiteral, 0, s[i]);
            break;
        case '/': ok = add(kQuickDateSep, 0, 0); break;
        case ':': ok = add(kQuickTimeSep, 0, 0); break;
        case ' ':
        case ',':
        case '-': ok = add(kQuickLiteral, 0, c); break;
        default: return false;
        }
        if (!ok) return false;
    }
    in.flags = f;
    return true;
}

// Decides once per code whether the quick path can render it.
void ExFormat::MakePlan()
{
    fPlan = QuickPlan();
    // Set before the early returns, so that a refused code is not analysed again for each value.
    fPlan.kind = QuickPlan::kNone;
    // ResolveFormat would throw for this index; returning leaves that failure to the full path.
    if (!fFormat && fIndex > 49) return;
    ResolveFormat();
    const unsigned short* s = fFormat;
    const int len = Bxstrlen(fFormat);
    if (len == 0 || len > 64) return;
    // Sections, conditions, colours, escapes, padding and text are the full path's.
    for (int k = 0; k < len; k++) {
        unsigned short c = s[k];
        if (c == ';' || c == '[' || c == '_' || c == '*' || c == '@' || c == '(' || c == ')') return;
    }
    static const unsigned short kGeneral[] = {'G', 'e', 'n', 'e', 'r', 'a', 'l'};
    const bool general = len == 7 && std::memcmp(s, kGeneral, sizeof kGeneral) == 0;
    // Codes of these characters only: what could be a date or time, or a number.
    bool number = true, date = true;
    for (int k = 0; k < len; k++) {
        unsigned short c = s[k];
        if (c == '\\') {
            // An escaped character is a literal of a date code ("m\/d\/yy").
            number = false;
            k++;
            continue;
        }
        if (!(c == '#' || c == '0' || c == ',' || c == '.' || c == '%' || c == '$' || c == '"')) number = false;
        if (!(c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 's' || c == 'A' || c == 'M' || c == 'P' ||
              c == 'a' || c == 'p' || c == '/' || c == ':' || c == ' ' || c == ',' || c == '-'))
            date = false;
    }
    if (s[0] == '"') number = true; // a quoted prefix; MakeNumberPlan reads it whole
    if (!general && !number && !date) return;
    SVFormatInfo info;
    try {
        CheckFormat(fFormat, (short)len, &info);
    } catch (CFail& f) {
        // A code the full path refuses: it refuses it again there, for every value.
        f.Hook();
        return;
    }
    fPlan.info = info;
    if (general) {
        if (info.flags == kFmtGeneral && info.color == 255) fPlan.kind = QuickPlan::kGeneral;
        return;
    }
    if (number && MakeNumberPlan(s, len)) {
        fPlan.kind = QuickPlan::kNumber;
        return;
    }
    // Clears what MakeNumberPlan may have written to the prefix and the decimals. The analysis is
    // put back because MakeDatePlan starts from it.
    fPlan = QuickPlan();
    fPlan.kind = QuickPlan::kNone;
    fPlan.info = info;
    if (date && MakeDatePlan(s, len)) fPlan.kind = QuickPlan::kDate;
    else fPlan.kind = QuickPlan::kNone;
}

// Writes the text to out and returns its length, or returns -1 when the full path must do the
// work. The caller supplies the buffer; info and colour are written only on success.
int ExFormat::FormatNumberQuick(double& value, unsigned char& colour, unsigned short width, SVFormatInfo& info,
                                unsigned char& use1904, unsigned short* out)
{
    if (!sQuickPaths || !std::isfinite(value)) return -1;
    if (fPlan.kind == QuickPlan::kUnmade) MakePlan();
    int n = -1;
    switch (fPlan.kind) {
    case QuickPlan::kGeneral:
    case QuickPlan::kNumber:
        // Separators that are digits, the point or nothing would read as digits.
        if (decimalPt == 0 || (fPlan.thousands && (thousSep == 0 || thousSep == decimalPt ||
                                                   (thousSep >= '0' && thousSep <= '9'))))
            return -1;
        // The width is in 1/256 of a character, less one: 2560 gives 9. A width below 256 gives
        // -1, which the mask turns into 65535.
        n = QuickNumber(value, (int)(((width / 256) - 1) & 0xFFFF), out);
        if (n >= 0) use1904 = 0;
        break;
    case QuickPlan::kDate: n = QuickDate(value, use1904, out); break;
    default: return -1;
    }
    if (n < 0) return -1;
    info = fPlan.info;
    colour = 255;
    return n;
}

// The caller owns the returned text. The value is a reference for a reason: a date shown in the
// 1904 system comes back 1462 higher. use1904 goes in as permission and comes out telling whether
// that system was used.
unsigned short* ExFormat::FormatNumber(double& value, unsigned char& colour, unsigned short width, SVFormatInfo& info,
                                       unsigned char& use1904)
{
    if (sQuickPaths) {
        unsigned short quick[256];
        int n = FormatNumberQuick(value, colour, width, info, use1904, quick);
        if (n >= 0) {
            auto* copy = (unsigned short*)XAlloc((size_t)(n + 1) * sizeof(unsigned short));
            FAILED_NIL(copy);
            // Copies n + 1 units, so the terminator comes along.
            std::memcpy(copy, quick, (size_t)(n + 1) * sizeof(unsigned short));
            return copy;
        }
    }
    const unsigned char allow1904 = use1904;
    use1904 = 0;
    BuffReset();
    // Set before anything can throw, so the caller finds General in info even after a failure.
    std::memset(&info, 0, sizeof info);
    info.flags = kFmtGeneral;
    // A value that is not a number has no text in any format.
    if (!std::isfinite(value)) FAILED_ERR(kFailUnrenderable);

    ResolveFormat();
    const int generalWidth = (int)(((width / 256) - 1) & 0xFFFF);
    const int32_t codeLen = Bxstrlen(fFormat);
    // Section offsets are shorts, so a longer code is read only up to this length.
    short len = (short)(codeLen > 32767 ? 32767 : codeLen);
    unsigned short* section = fFormat;
    // Scaling and the sign are applied to this copy; value keeps the sign that the tests below
    // need.
    double work = value;
    short count = CheckSections(fFormat, len);

    if (!SetProperSection(count, &work, section, len)) {
        colour = 255;
        unsigned short* text = GeneralFloatToStr(&work, generalWidth);
        FixDecimalPoint(text);
        return text;
    }
    const bool negative = value < 0;
    // A section of its own shows the sign itself: under "0.0;(0.0)" the value -2.5 is rendered as
    // 2.5 inside the parentheses.
    if (fNegate == 1 || (fNegate == -1 && negative && fSections[0] != 0)) work = -work;

    CheckFormat(section, len, &info);
    uint32_t& f = info.flags;
    // For a value that is not negative the parentheses are plain text, not a sign.
    if ((f & kFmtParentheses) && !negative) {
        f &= ~kFmtParentheses;
        f |= kFmtLiteral;
    }
    colour = (f & kFmtText) ? 255 : info.color;
    // With "0,," the value 12500000 becomes 12.5. Fractions are left out because their scale field
    // holds the denominator's digit count.
    if (!(f & (kFmtText | kFmtFraction)))
        for (int k = 0; k < info.scale; k++) work /= 1000;
    if (!(f & kFmtText) && (f & kFmtPercent)) {
        work *= 100;
        if ((f & kFmtTime) && !(f & kFmtDate)) FAILED_ERR(kFailUnrenderable);
    }
    // Tested again because the percent step can overflow: 1e307 times 100 is beyond the range of a
    // double.
    if (!std::isfinite(work)) FAILED_ERR(kFailUnrenderable);

    // A text section applied to a number shows it as General does.
    if (f & (kFmtGeneral | kFmtText)) {
        unsigned short* text = GeneralFloatToStr(&work, generalWidth);
        FixDecimalPoint(text);
        unsigned char changed = 0;
        // The text is owned here until it is returned, so it must be freed when the call throws.
        try {
            MakeTextFormatString(text, section, len, &info, changed);
        } catch (...) {
            XFree(text);
            throw;
        }
        return text;
    }
    // Must come before the fraction test, since a code like "m/d/yy" carries both flags.
    if (f & (kFmtDate | kFmtTime)) {
        if (info.decDigits == 0) {
            // Without fractions of a second the shown time is the nearest second: a value
            // typed as 23:59:59 and stored a hair below still shows 23:59:59.
            double days = std::floor(work);
            // The rounding may carry into the next day: 0.999999 is 86399.9 seconds, which rounds
            // to 86400 and gives 1.0.
            work = days + std::round((work - days) * 86400.0) / 86400.0;
        }
        LongDateRec rec;
        unsigned char sw = allow1904;
        NumToDate(&work, rec, sw, 0);
        use1904 = sw;
        // 1462 is the number of days between the 1900 and 1904 date systems. It is set just for
        // the FormatDate call and cleared after it.
        sDaysAdded = sw ? 1462 : 0;
        if (sw) value += 1462;
        unsigned short* text = FormatDate(&work, &rec, section, len, &info);
        sDaysAdded = 0;
        return text;
    }
    unsigned short* text = nullptr;
    // Holds a reference, so it frees whatever text points to on leaving, also when a renderer
    // throws. Text that is to be returned must first be taken out of this variable.
    struct Release {
        unsigned short*& t;
        ~Release() { XFree(t); }
    } release{text};
    if (f & kFmtScientific) {
        // Digits after the mantissa's first: "0.00E+00" has 1 + 2 - 1 = 2.
        int precision = info.intDigits + info.decDigits - 1;
        if (precision < 0) precision = 0;
        // At most 15 significant digits; the places beyond show zeros.
        text = FloatToStr(&work, 0x100, precision > 14 ? 14 : precision);
        if (precision > 14) {
            std::u16string t;
            for (unsigned short* p = text; *p; p++) {
                // With precision 16 the number is made with 14 places and two zeros go in before
                // the exponent letter.
                if (*p == 'e' || *p == 'E') t.append((size_t)(precision - 14), u'0');
                t += (char16_t)*p;
            }
            XFree(text);
            // Cleared before the allocation, or a failure there would make Release free the old
            // text a second time.
            text = nullptr;
            text = (unsigned short*)XAlloc((t.size() + 1) * sizeof(unsigned short));
            FAILED_NIL(text);
            for (size_t k = 0; k < t.size(); k++) text[k] = t[k];
            text[t.size()] = 0;
        }
        PreFormatScientific(text, &info);
        return FormatFloatPoint(work, text, section, len, &info);
    }
    if (f & kFmtDecimal) {
        text = DecimalToStr(work, info.decDigits);
        return FormatFloatPoint(work, text, section, len, &info);
    }
    if (f & kFmtFraction) return FormatFract(&work, section, len, &info);
    if (f & kFmtInteger) {
        text = DecimalToStr(work, 0);
        return FormatFloatPoint(work, text, section, len, &info);
    }
    // The code has no number part, so the result is built from an empty string and the section's
    // own characters.
    if (!(f & kFmtKindMask)) {
        text = (unsigned short*)XAlloc(sizeof(unsigned short));
        FAILED_NIL(text);
        text[0] = 0;
        unsigned char changed = 0;
        MakeTextFormatString(text, section, len, &info, changed);
        unsigned short* result = text;
        // Keeps Release from freeing the text that is being returned.
        text = nullptr;
        return result;
    }
    return nullptr;
}

// Applies the fourth section to a text in place. With fewer than four sections the text stays as
// it is and colour is 255, meaning none.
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
    // Measures the section up to its semicolon, stepping over escaped and padding characters so
    // that they cannot end it.
    while (used < len && section[used] != ';') {
        if (section[used] == '\\' || section[used] == '_') used++;
        used++;
    }
    // An empty fourth section hides the text. In "0;-0;0;" the last start is 6, the semicolon
    // itself, so used stays 0.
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
        // A section of literals alone replaces the text: it is emptied first, then the literals
        // are put in.
        if (text) text[0] = 0;
        MakeTextFormatString(text, section, len, &info, changed);
        colour = info.color;
    } else {
        // A section with number codes does not apply to text, which is left unchanged.
        colour = 255;
    }
}
