/*
 * Builds RTF shape text piece by piece: numbers become decimal text, properties become \sp groups,
 * and document text is escaped so that its braces and backslashes are read as characters. Two
 * kinds of target are in use: std::string for shape and property text, and an XAlloc block grown
 * by strcatwithcare. AddShapeProp writes its value unchanged, so a value from a document has to go
 * through AddShapePropText and AppendRTFText, or be tested first with IsNumberText. The clamps
 * bring wide values into 16- or 32-bit fields.
 */
#include "BShapeText.h"

#include <cstdio>
#include <cstring>

#include "BAlloc.h"
#include "BFailure.h"

const char kTextBoxOpen[] = "UUTT8SS";
const char kTextBoxClose[] = "VV9WW";
const char kPibProperty[] = "{\\sp{\\sn pib}{\\sv }}";

char* MyNum2String(int32_t value, char* buffer, short size)
{
    if (!buffer || size <= 0) return buffer;
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%ld", (long)value);
    int keep = size - 1;
    const char* from = digits;
    // With value -12345 and size 4, n is 6 and keep is 3, so 345 is written, followed by the
    // closing zero.
    if (n > keep) from += n - keep; // the leading digits go
    std::memcpy(buffer, from, std::strlen(from) + 1);
    return buffer;
}

void strcatwithcare(char*& text, const char* s)
{
    if (!s) return;
    if (!text) {
        text = (char*)XAlloc(1024);
        FailedNIL(text, __LINE__, __FILE__);
        text[0] = 0;
    }
    unsigned long have = std::strlen(text), add = std::strlen(s);
    unsigned long needed = have + add + 1;
    unsigned long size = XGetSize(text);
    // A 1024-byte block holding 1000 characters that gets 30 more needs 1031 bytes and grows to
    // 2055. Growing may move the block, so s must not point into text.
    if (needed >= size) {
        text = (char*)XRealloc(text, size + (needed > 1024 ? needed : 1024));
        FailedNIL(text, __LINE__, __FILE__);
    }
    std::memcpy(text + have, s, add + 1);
}

void AddShapeProp(std::string& prop, const char* name, const char* value)
{
    prop += "{\\sp{\\sn ";
    prop += name;
    prop += "}{\\sv ";
    if (value) prop += value;
    prop += "}}";
}

void AddShapeProp(std::string& prop, const char* name, int32_t value)
{
    char num[20];
    AddShapeProp(prop, name, MyNum2String(value, num, sizeof num));
}

void AddShapePropText(std::string& prop, const char* name, const char* value)
{
    prop += "{\\sp{\\sn ";
    prop += name;
    prop += "}{\\sv ";
    AppendRTFText(prop, value);
    prop += "}}";
}

void fillShapeEnclosure(std::string& shape, std::string& prop, short relative, int32_t left, int32_t top,
                        int32_t right, int32_t bottom)
{
    if (relative) {
        AddShapeProp(prop, "relLeft", left);
        AddShapeProp(prop, "relTop", top);
        AddShapeProp(prop, "relRight", right);
        AddShapeProp(prop, "relBottom", bottom);
        return;
    }
    char num[20];
    shape += "\\shpleft";
    shape += MyNum2String(left, num, sizeof num);
    shape += "\\shptop";
    shape += MyNum2String(top, num, sizeof num);
    shape += "\\shpright";
    shape += MyNum2String(right, num, sizeof num);
    shape += "\\shpbottom";
    shape += MyNum2String(bottom, num, sizeof num);
}

static void AppendHexEscape(std::string& out, unsigned char c)
{
    static const char hex[] = "0123456789abcdef";
    out += "\\'";
    out += hex[c >> 4];
    out += hex[c & 15];
}

static void AppendUnicode(std::string& out, uint32_t code)
{
    char num[16];
    if (code > 0xFFFF) {
        code -= 0x10000;
        AppendUnicode(out, 0xD800 + (code >> 10));
        AppendUnicode(out, 0xDC00 + (code & 0x3FF));
        return;
    }
    std::snprintf(num, sizeof num, "\\u%d?", (int)(int16_t)(uint16_t)code);
    out += num;
}

// Length of a well-formed UTF-8 sequence at s (at most n bytes), 0 when malformed.
static size_t Utf8Sequence(const unsigned char* s, size_t n, uint32_t& code)
{
    unsigned char c = s[0];
    size_t len;
    if (c >= 0xC2 && c <= 0xDF) len = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, code = c & 0x07;
    else return 0;
    if (len > n) return 0;
    for (size_t i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (s[i] & 0x3F);
    }
    // Overlong forms and surrogates are refused: E0 80 80 passes the bit tests but gives code 0,
    // below 0x800.
    if ((len == 3 && code < 0x800) || (len == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return len;
}

// A marker is broken up without changing the words: UUTT8SS in a document comes out as \'55UTT8SS,
// which a reader decodes to the same letters while a search for the marker misses it.
void AppendRTFText(std::string& out, const char* s, size_t length)
{
    if (!s) return;
    const unsigned char* p = (const unsigned char*)s;
    // sizeof counts the closing zero, hence the minus 1; this works only while the markers are
    // arrays and not pointers.
    const size_t openLen = sizeof kTextBoxOpen - 1, closeLen = sizeof kTextBoxClose - 1;
    size_t i = 0;
    while (i < length) {
        unsigned char c = p[i];
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += (char)c;
            i++;
        } else if (c < 0x20 || c == 0x7F) {
            AppendHexEscape(out, c);
            i++;
        } else if (c < 0x80) {
            // A marker spelled by the document is written with its first letter escaped.
            if ((length - i >= openLen && std::memcmp(p + i, kTextBoxOpen, openLen) == 0) ||
                (length - i >= closeLen && std::memcmp(p + i, kTextBoxClose, closeLen) == 0))
                AppendHexEscape(out, c);
            else
                out += (char)c;
            i++;
        } else {
            uint32_t code = 0;
            size_t len = Utf8Sequence(p + i, length - i, code);
            if (len == 0) {
                // One "?" stands for one bad byte and the scan resumes at the next, so a text that
                // breaks off after E2 82 gives two.
                out += '?';
                i++;
            } else {
                AppendUnicode(out, code);
                i += len;
            }
        }
    }
}

void AppendRTFText(std::string& out, const char* s)
{
    if (s) AppendRTFText(out, s, std::strlen(s));
}

// Digits are optional on both sides of the point, and the scan must end at length: .5 and 12.
// pass, 1e5 and 12pt do not.
bool IsNumberText(const char* s, size_t length)
{
    if (!s) return false;
    size_t i = 0;
    if (i < length && (s[i] == '-' || s[i] == '+')) i++;
    while (i < length && s[i] >= '0' && s[i] <= '9') i++;
    if (i < length && s[i] == '.') {
        i++;
        while (i < length && s[i] >= '0' && s[i] <= '9') i++;
    }
    return i == length;
}

bool IsNumberText(const char* s)
{
    return s && IsNumberText(s, std::strlen(s));
}

int16_t ClampShort(int64_t value)
{
    if (value > INT16_MAX) return INT16_MAX;
    if (value < INT16_MIN) return INT16_MIN;
    return (int16_t)value;
}

int32_t ClampLong(int64_t value)
{
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return (int32_t)value;
}
