/*
 * Converts text between 16-bit units, UTF-8 and older byte encodings. A CUnicode object is tied to
 * one encoding and one direction, and works from a built-in table or through an iconv handle; the
 * static UTF-8 and UTF-16 converters do their own bit work and need neither. The free functions
 * wrap these for C strings, Pascal strings and HFSUniStr255 names, using Buseiconv for the local
 * encoding and the two lenient helpers for UTF-8. The static converters stop at bad input and tell
 * how far they got, while the wrappers step over it and go on. Several wrappers given no output
 * buffer answer a shared one, which a later call overwrites.
 */
#include "BUnicode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "BString.h"
#include "BUnicodeTables.h"

int16_t littleEndian = 1;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The byte order is spelled out so that iconv gives units in the order of the host and puts no
// byte order mark in front.
const char* const unicodeEncoding = "UTF-16LE";
#else
const char* const unicodeEncoding = "UTF-16BE";
#endif
const char* const localEncoding = "MACINTOSH";

namespace {
const char kMacGreek[] = "MacGreek";
const char kMacHebrew[] = "MacHebrew";
const char kMacArabic[] = "MacArabic";

// The names the C library's converters accept for the Mac names callers may use.
const char* Alias(const char* name)
{
    static const std::pair<const char*, const char*> kAliases[] = {
        {"MacRoman", "MACINTOSH"},       {"MacJapanese", "CP932"},        {"MacChineseTrad", "BIG5"},
        {"MacChineseSimp", "GB2312"},    {"MacCyrillic", "CP10007"},      {"MacCentralEurope", "MAC-CENTRALEUROPE"},
        {"Big5", "BIG5"},
    };
    // The match is exact, case included; a name not in the list goes to iconv as it is.
    for (auto& a : kAliases)
        if (std::strcmp(a.first, name) == 0) return a.second;
    return name;
}

const uint16_t* OwnTable(const char* name)
{
    // Compares addresses, not text: only a name that is one of these arrays selects a table, and
    // an equal string from elsewhere does not.
    if (name == kMacGreek) return kMacGreekTable;
    if (name == kMacHebrew) return kMacHebrewTable;
    if (name == kMacArabic) return kMacArabicTable;
    return nullptr;
}

// Unit to byte for one of our own tables, sorted by unit; built at first use.
typedef std::vector<std::pair<uint16_t, uint8_t>> Reverse;
const Reverse& ReverseOf(const uint16_t* table)
{
    static Reverse r[3];
    // Each table has its own slot, filled once and kept for the life of the program.
    Reverse& out = r[table == kMacGreekTable ? 0 : table == kMacHebrewTable ? 1 : 2];
    if (out.empty()) {
        // Entry i stands for byte 0x80 + i, so entry 5 is byte 0x85. Units below 0x80 are left out
        // because Translate answers them before it searches here; this also drops the zero
        // entries.
        for (int i = 0; i < 128; i++)
            if (table[i] >= 0x80) out.push_back({table[i], (uint8_t)(0x80 + i)});
        // The first byte of a unit wins.
        std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.first < b.first; });
    }
    return out;
}

inline uint16_t LoadUnit(const uint8_t* p)
{
    if (littleEndian) {
        uint16_t u;
        // Copied rather than read through a uint16_t pointer, so p may be at an odd address.
        std::memcpy(&u, p, 2);
        return u;
    }
    return (uint16_t)(p[0] | p[1] << 8);
}

inline void StoreUnit(uint8_t* p, uint16_t u)
{
    if (littleEndian) {
        std::memcpy(p, &u, 2);
    } else {
        p[0] = (uint8_t)u;
        p[1] = (uint8_t)(u >> 8);
    }
}

// Bytes to skip over one unconvertible character of the input encoding.
unsigned long SkipOf(const char* from, const char* in, unsigned long left)
{
    if (std::strncmp(from, "UTF-16", 6) == 0 || std::strncmp(from, "UCS-2", 5) == 0) {
        if (left >= 4) {
            uint16_t u;
            std::memcpy(&u, in, 2);
            if (std::strcmp(from + 6, "BE") == 0 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
                u = (uint16_t)(u >> 8 | u << 8);
            if (std::strcmp(from + 6, "LE") == 0 && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
                u = (uint16_t)(u >> 8 | u << 8);
            // A high surrogate takes the next unit with it, so an unconvertible pair such as D83D
            // DE00 is stepped over, and counted, as one character.
            if (u >= 0xD800 && u <= 0xDBFF) return 4;
        }
        return left < 2 ? left : 2;
    }
    if (std::strncmp(from, "UTF-32", 6) == 0 || std::strncmp(from, "UCS-4", 5) == 0 || std::strcmp(from, "WCHAR_T") == 0)
        return left < 4 ? left : 4;
    // In the remaining encodings, UTF-8 among them, the very next byte is tried as a new start.
    return 1;
}

// Runs a converter over the whole input, stepping over what it cannot convert (counted
// into skipped when given).
unsigned long Convert(iconv_t cd, const char* from, const char* in, unsigned long inBytes, char* out,
                      unsigned long outBytes, uint64_t* skipped = nullptr)
{
    // The cast only suits the signature of iconv, which moves the pointer but does not write to
    // the input.
    char* src = const_cast<char*>(in);
    size_t srcLeft = inBytes;
    char* dst = out;
    size_t dstLeft = outBytes;
    while (srcLeft > 0) {
        // iconv moves both pointers and lowers both counts even when it fails, so the next round
        // resumes exactly where this one stopped.
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        if (r != (size_t)-1) break;
        if (errno == EILSEQ) {
            // On EILSEQ src points at the start of the offending sequence. The skip is at least 1
            // and at most srcLeft, so the loop moves on and the count cannot wrap below zero.
            unsigned long skip = SkipOf(from, src, srcLeft);
            src += skip;
            srcLeft -= skip;
            if (skipped) ++*skipped;
            continue;
        }
        break; // E2BIG: the output is full; EINVAL: an incomplete character at the end
    }
    // Some converters hold back a character that a combining mark could still join.
    if (srcLeft == 0) iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    return (unsigned long)(dst - out);
}

// Decodes one UTF-8 sequence at in[i]. Answers 1 and the code point and length,
// 0 when the sequence is cut by the end of the input, -2 when it is invalid.
inline int Decode(const uint8_t* in, unsigned long n, unsigned long i, uint32_t& cp, unsigned long& len)
{
    const uint8_t b = in[i];
    unsigned need;
    uint32_t min;
    if (b < 0x80) {
        cp = b;
        len = 1;
        return 1;
    } else if (b < 0xC2) {
        return -2; // a continuation byte, or the lead of an overlong pair
    } else if (b < 0xE0) {
        // The lead byte gives the number of continuation bytes and the top bits of the code point.
        // min is the smallest value that needs this length, for the overlong test at the end.
        need = 1, cp = b & 0x1F, min = 0x80;
    } else if (b < 0xF0) {
        need = 2, cp = b & 0x0F, min = 0x800;
    } else if (b < 0xF5) {
        need = 3, cp = b & 0x07, min = 0x10000;
    } else {
        // Leads from 0xF5 up could only start values above 0x10FFFF.
        return -2;
    }
    for (unsigned k = 1; k <= need; k++) {
        // Tested before each byte is read, so E2 82 at the end of the input answers 0, while E2 41
        // answers -2 whatever follows.
        if (i + k >= n) return 0;
        const uint8_t c = in[i + k];
        if ((c & 0xC0) != 0x80) return -2;
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 and then to 0x20AC.
        cp = cp << 6 | (c & 0x3F);
    }
    // E0 80 80 decodes to 0, below its min of 0x800, and is refused as overlong; F4 90 80 80 gives
    // 0x110000 and is too large.
    if (cp < min || cp > 0x10FFFF) return -2;
    len = need + 1;
    return 1;
}
} // namespace

const char* CUnicode::EncodingName(unsigned long encoding)
{
    // Only the low 32 bits count, so 0xFFFFFFFF is read as -1 and takes the default.
    switch ((long)(int32_t)encoding) {
    case 1: return "CP932";
    case 2: return "BIG5";
    // This and the next two cases must answer the arrays themselves, since OwnTable recognises
    // them by address.
    case 4: return kMacArabic;
    case 5: return kMacHebrew;
    case 6: return kMacGreek;
    case 7: return "CP10007";
    case 25: return "GB2312";
    case 29: return "MAC-CENTRALEUROPE";
    case 126: return "UTF-8";
    case 1046: return "WINDOWS-1252";
    case 1053: return "WINDOWS-874";
    case 1056: return "SHIFT-JIS";
    case 1057: return "GBK";
    case 1058: return "JOHAB";
    case 1059: return "BIG5";
    case 1280: return "WINDOWS-1252";
    case 1281: return "WINDOWS-1250";
    case 1282: return "WINDOWS-1251";
    case 1283: return "WINDOWS-1253";
    case 1284: return "WINDOWS-1254";
    case 1285: return "WINDOWS-1255";
    case 1286: return "WINDOWS-1256";
    case 1287: return "WINDOWS-1257";
    default: return localEncoding; // 0, 3, negative and unknown numbers
    }
}

// Direction 0 converts from the encoding to UTF-16, any other value the opposite way. OwnTable
// reads fName, and members are initialised in the order of their declaration, so the class must
// declare fName before fTable.
CUnicode::CUnicode(unsigned long encoding, short direction)
    : fHandle((iconv_t)-1), fDirection(direction ? 1 : 0), fName(EncodingName(encoding)), fTable(OwnTable(fName))
{
    // With a table the handle keeps its value of -1, which tells the destructor that there is
    // nothing to close.
    if (fTable) return;
    // If the open fails the handle is -1 as well, and the buffer form of Translate then answers 0.
    fHandle = fDirection == 0 ? iconv_open(unicodeEncoding, fName) : iconv_open(fName, unicodeEncoding);
}

CUnicode::~CUnicode()
{
    if (fHandle != (iconv_t)-1) iconv_close(fHandle);
}

// Sends a one-character buffer through the buffer form. Direction 0 takes the low byte of c and
// answers the first unit made; the other direction takes c as a unit and answers the first byte
// made. An answer of 0 can also mean that nothing came out.
unsigned short CUnicode::Translate(unsigned short c)
{
    uint8_t in[2];
    uint8_t out[8] = {0};
    unsigned long n;
    if (fDirection == 0) {
        in[0] = (uint8_t)c;
        n = Translate(in, 1, out, sizeof out);
        return n >= 2 ? LoadUnit(out) : 0;
    }
    StoreUnit(in, c);
    n = Translate(in, 2, out, sizeof out);
    return n >= 1 ? out[0] : 0;
}

unsigned long CUnicode::Translate(void* in, unsigned long inBytes, void* out, unsigned long outBytes)
{
    if (!in || !out) return 0;
    if (fTable) {
        const uint8_t* src = (const uint8_t*)in;
        uint8_t* dst = (uint8_t*)out;
        unsigned long written = 0;
        if (fDirection == 0) {
            for (unsigned long i = 0; i < inBytes && written + 2 <= outBytes; i++) {
                const uint16_t u = src[i] < 0x80 ? src[i] : fTable[src[i] - 0x80];
                // A zero entry marks a byte without a character and writes nothing; byte 0 itself
                // still becomes unit 0.
                if (u == 0 && src[i] != 0) continue;
                StoreUnit(dst + written, u);
                written += 2;
            }
            return written;
        }
        const Reverse& rev = ReverseOf(fTable);
        for (unsigned long i = 0; i + 2 <= inBytes && written < outBytes; i += 2) {
            const uint16_t u = LoadUnit(src + i);
            if (u < 0x80) {
                dst[written++] = (uint8_t)u;
                continue;
            }
            if (u >= 0xD800 && u <= 0xDBFF && i + 4 <= inBytes) {
                const uint16_t lo = LoadUnit(src + i + 2);
                // With the step of the loop this moves 4 bytes, so D83D DE00 raises fSkipped once,
                // not twice.
                if (lo >= 0xDC00 && lo <= 0xDFFF) i += 2; // the pair is one character
                fSkipped++;
                continue;
            }
            // The binary search relies on ReverseOf having sorted the pairs by unit. A unit that
            // is not there writes nothing and is counted.
            auto it = std::lower_bound(rev.begin(), rev.end(), u, [](auto& e, uint16_t v) { return e.first < v; });
            if (it != rev.end() && it->first == u) dst[written++] = it->second;
            else fSkipped++;
        }
        return written;
    }
    if (fHandle == (iconv_t)-1) return 0;
    // Convert gets the name of the input encoding because the width of a skip depends on it.
    return Convert(fHandle, fDirection == 0 ? fName : unicodeEncoding, (const char*)in, inBytes, (char*)out, outBytes,
                   &fSkipped);
}

// On entry the two counts hold the room and the input size in bytes; on return they hold what was
// written and consumed. They are set for the answer -2 too, so a caller can keep the good part and
// resume at in + *inBytes. Only a null out or count pointer answers -1 and leaves the counts
// alone.
long CUnicode::UTF8ToUTF16(void* out, unsigned long* outBytes, const void* in, unsigned long* inBytes)
{
    if (!out || !outBytes || !inBytes) return -1;
    if (!in) {
        *outBytes = *inBytes = 0;
        return 0;
    }
    const uint8_t* src = (const uint8_t*)in;
    uint8_t* dst = (uint8_t*)out;
    // An odd room is rounded down, so half a unit is not written.
    const unsigned long n = *inBytes, room = *outBytes & ~1ul;
    unsigned long i = 0, written = 0;
    long result = 0;
    while (i < n) {
        uint32_t cp;
        unsigned long len;
        int r = Decode(src, n, i, cp, len);
        // A sequence cut by the end is no error: it stays unconsumed, and *inBytes comes back
        // smaller than it was.
        if (r == 0) break;
        if (r < 0) {
            result = -2;
            break;
        }
        if (cp > 0xFFFF) {
            if (written + 4 > room) break;
            // The 20 bits left are split in two halves: U+1F600 becomes 0xF600, whose upper ten
            // bits 0x3D give D83D and lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            StoreUnit(dst + written, (uint16_t)(0xD800 | cp >> 10));
            StoreUnit(dst + written + 2, (uint16_t)(0xDC00 | (cp & 0x3FF)));
            written += 4;
        } else {
            if (written + 2 > room) break;
            StoreUnit(dst + written, (uint16_t)cp);
            written += 2;
        }
        i += len;
    }
    *outBytes = written;
    *inBytes = i;
    return result ? result : (long)written;
}

long CUnicode::UTF16ToUTF8(void* out, unsigned long* outBytes, const void* in, unsigned long* inBytes)
{
    if (!out || !outBytes || !inBytes) return -1;
    if (!in) {
        *outBytes = *inBytes = 0;
        return 0;
    }
    const uint8_t* src = (const uint8_t*)in;
    uint8_t* dst = (uint8_t*)out;
    const unsigned long n = *inBytes & ~1ul, room = *outBytes;
    unsigned long i = 0, written = 0;
    long result = 0;
    // Starts a character only with at least 6 bytes free. The longest takes 4, so at least 2 bytes
    // stay free once something is written, and a room below 6 gives no output.
    while (i < n && written + 5 < room) {
        uint32_t cp = LoadUnit(src + i);
        unsigned long len = 2;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate as the last unit may still get its low half from the next piece of
            // input, so it is left unconsumed without an error.
            if (i + 2 >= n) break;
            const uint16_t lo = LoadUnit(src + i + 2);
            if (lo < 0xDC00 || lo > 0xDFFF) {
                result = -2;
                break;
            }
            // The reverse of the split in UTF8ToUTF16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            len = 4;
        }
        if (cp < 0x80) {
            dst[written++] = (uint8_t)cp;
        } else if (cp < 0x800) {
            dst[written++] = (uint8_t)(0xC0 | cp >> 6);
            dst[written++] = (uint8_t)(0x80 | (cp & 0x3F));
        } else if (cp <= 0xFFFF) {
            // Four, six and six bits, from the top: 0x20AC gives E2, 82 and AC.
            dst[written++] = (uint8_t)(0xE0 | cp >> 12);
            dst[written++] = (uint8_t)(0x80 | (cp >> 6 & 0x3F));
            dst[written++] = (uint8_t)(0x80 | (cp & 0x3F));
        } else {
            dst[written++] = (uint8_t)(0xF0 | cp >> 18);
            dst[written++] = (uint8_t)(0x80 | (cp >> 12 & 0x3F));
            dst[written++] = (uint8_t)(0x80 | (cp >> 6 & 0x3F));
            dst[written++] = (uint8_t)(0x80 | (cp & 0x3F));
        }
        i += len;
    }
    *outBytes = written;
    *inBytes = i;
    return result ? result : (long)written;
}

long CUnicode::UTF8ToAscii(void* out, unsigned long* outBytes, const void* in, unsigned long* inBytes)
{
    if (!out || !outBytes || !inBytes) return -1;
    if (!in) {
        *outBytes = *inBytes = 0;
        return 0;
    }
    const uint8_t* src = (const uint8_t*)in;
    uint8_t* dst = (uint8_t*)out;
    const unsigned long n = *inBytes, room = *outBytes;
    unsigned long i = 0, written = 0;
    long result = 0;
    while (i < n && written < room) {
        uint32_t cp;
        unsigned long len;
        int r = Decode(src, n, i, cp, len);
        if (r == 0) break;
        if (r < 0) {
            result = -2;
            break;
        }
        // Code points up to 255 keep their value as one byte, so C3 A9 becomes E9; a higher one
        // such as U+20AC becomes a single "?".
        dst[written++] = cp < 256 ? (uint8_t)cp : (uint8_t)'?';
        i += len;
    }
    *outBytes = written;
    *inBytes = i;
    return result ? result : (long)written;
}

long CUnicode::AsciiToUTF8(void* out, unsigned long* outBytes, const void* in, unsigned long* inBytes)
{
    if (!out || !outBytes || !inBytes) return -1;
    if (!in) {
        *outBytes = *inBytes = 0;
        return 0;
    }
    const uint8_t* src = (const uint8_t*)in;
    uint8_t* dst = (uint8_t*)out;
    const unsigned long n = *inBytes, room = *outBytes;
    unsigned long i = 0;
    long result = 0;
    // Keeps the same margin as UTF16ToUTF8 although each character takes one byte, so a room of 20
    // holds at most 15.
    while (i < n && i + 5 < room) {
        if (src[i] >= 0x80) {
            // The same answer as for a null pointer, but here the counts are set to the number of
            // characters copied before the stop.
            result = -1;
            break;
        }
        dst[i] = src[i];
        i++;
    }
    *outBytes = *inBytes = i;
    return result ? result : (long)i;
}

// ---------------------------------------------------------------------------

unsigned long Buseiconv(const char* to, const char* from, const char* in, unsigned long inBytes, char* out,
                        unsigned long outBytes)
{
    if (!to || !from || !in || !out) return 0;
    // Replaced before anything else, because Convert needs the name that iconv was opened with to
    // choose its skip width.
    from = Alias(from);
    iconv_t cd = iconv_open(Alias(to), from);
    // A pair of encodings that iconv does not offer answers 0, just as empty input does.
    if (cd == (iconv_t)-1) return 0;
    unsigned long n = Convert(cd, from, in, inBytes, out, outBytes);
    iconv_close(cd);
    return n;
}

namespace {
// Converts up to the first 0 unit (at most 255 units) of a name.
unsigned long NameUnits(const HFSUniStr255* s)
{
    // The count comes from the length field, held to 255 so that a larger value cannot lead the
    // callers past the array.
    return s ? std::min<unsigned long>(s->length, 255) : 0;
}

void EndName(HFSUniStr255* out, unsigned long bytes)
{
    out->length = (uint16_t)(bytes / 2);
    // A name of the full 255 units has no place for a terminator, so readers must go by length.
    if (out->length < 255) out->unicode[out->length] = 0;
}

// UTF-8 to units, dropping each byte that starts no valid sequence.
unsigned long Utf8Lenient(const uint8_t* s, unsigned long n, uint8_t* out, unsigned long room)
{
    unsigned long written = 0;
    while (n > 0) {
        // The counts are set again in each round because the converter overwrites them with what
        // it wrote and consumed.
        unsigned long o = room - written, i = n;
        long r = CUnicode::UTF8ToUTF16(out + written, &o, s, &i);
        written += o;
        s += i;
        n -= i;
        // Only -2 leaves a bad byte at s, so at least one byte remains to step over. Other answers
        // mean the end, a full output or a cut sequence, and finish the work. For 41 FF 42 the
        // first round writes A, FF is dropped, and the second round writes B.
        if (r != -2) break;
        s++, n--; // step over the bad byte
    }
    return written;
}

// Units to UTF-8, dropping each high surrogate without its low half.
unsigned long Utf16Lenient(const uint8_t* s, unsigned long n, uint8_t* out, unsigned long room)
{
    unsigned long written = 0;
    while (n > 0) {
        unsigned long o = room - written, i = n;
        long r = CUnicode::UTF16ToUTF8(out + written, &o, s, &i);
        written += o;
        s += i;
        n -= i;
        if (r != -2) break;
        // Only the high surrogate is dropped; the unit after it is tried afresh, so D83D 0041
        // still gives "A".
        s += 2, n -= 2;
    }
    return written;
}
} // namespace

long Bcstr2ustr(HFSUniStr255* out, const char* s)
{
    if (!out) return 0;
    // 510 bytes are the 255 units that the name can hold; longer text is cut there.
    unsigned long n = s ? Buseiconv(unicodeEncoding, localEncoding, s, std::strlen(s), (char*)out->unicode, 510) : 0;
    EndName(out, n);
    return (long)n;
}

long Bpstr2ustr(HFSUniStr255* out, const unsigned char* p)
{
    if (!out) return 0;
    // The first byte of a Pascal string is its length, so the text starts at p + 1 and may hold
    // zero bytes.
    unsigned long n = p ? Buseiconv(unicodeEncoding, localEncoding, (const char*)p + 1, p[0], (char*)out->unicode, 510) : 0;
    EndName(out, n);
    return (long)n;
}

char* Bustr2cstr(const HFSUniStr255* s, char* out)
{
    // Serves each call without an output buffer, so the answer lasts until the next such call. A
    // buffer from the caller needs 256 bytes: 255 for text and one for the terminator.
    static char localBuff[256];
    if (!out) out = localBuff;
    unsigned long n = s ? Buseiconv(localEncoding, unicodeEncoding, (const char*)s->unicode, NameUnits(s) * 2, out, 255) : 0;
    out[n] = 0;
    return out;
}

unsigned char* Bustr2pstr(const HFSUniStr255* s, unsigned char* out)
{
    static unsigned char localBuff[256];
    if (!out) out = localBuff;
    unsigned long n =
        s ? Buseiconv(localEncoding, unicodeEncoding, (const char*)s->unicode, NameUnits(s) * 2, (char*)out + 1, 255) : 0;
    // The limit of 255 bytes above is also the largest count that the length byte can hold.
    out[0] = (unsigned char)n;
    // The terminator is a convenience for C readers and is left out when the text fills the whole
    // buffer.
    if (n < 255) out[n + 1] = 0;
    return out;
}

long Butfcstr2ustr(HFSUniStr255* out, const char* s)
{
    if (!out) return -1;
    unsigned long n = s ? Utf8Lenient((const uint8_t*)s, std::strlen(s), (uint8_t*)out->unicode, 510) : 0;
    EndName(out, n);
    return (long)n;
}

long Butfpstr2ustr(HFSUniStr255* out, const unsigned char* p)
{
    if (!out) return -1;
    unsigned long n = p ? Utf8Lenient(p + 1, p[0], (uint8_t*)out->unicode, 510) : 0;
    EndName(out, n);
    return (long)n;
}

char* Bustr2utfcstr(const HFSUniStr255* s, char* out)
{
    static char localBuff[256];
    if (!out) out = localBuff;
    // Because of the margin in UTF16ToUTF8, a limit of 255 gives at most 253 bytes.
    unsigned long n = s ? Utf16Lenient((const uint8_t*)s->unicode, NameUnits(s) * 2, (uint8_t*)out, 255) : 0;
    out[n] = 0;
    return out;
}

unsigned char* Bustr2utfpstr(const HFSUniStr255* s, unsigned char* out)
{
    static unsigned char localBuff[256];
    if (!out) out = localBuff;
    unsigned long n = s ? Utf16Lenient((const uint8_t*)s->unicode, NameUnits(s) * 2, out + 1, 255) : 0;
    out[0] = (unsigned char)n;
    if (n < 255) out[n + 1] = 0;
    return out;
}

uint16_t* Butf8to16(const char* s, uint16_t* out, short outBytes)
{
    // A negative size counts as no room instead of turning into a huge unsigned one.
    unsigned long room = outBytes > 0 ? (unsigned long)outBytes : 0;
    if (!out) {
        out = pxScratch;
        // Two bytes are held back so that the terminating unit still fits in pxScratch.
        room = std::min<unsigned long>(room, sizeof pxScratch - 2);
    }
    unsigned long n = s ? Utf8Lenient((const uint8_t*)s, std::strlen(s), (uint8_t*)out, room & ~1ul) : 0;
    out[n / 2] = 0;
    return out;
}

char* Butf16to8(const uint16_t* s, char* out, short outBytes)
{
    unsigned long room = outBytes > 0 ? (unsigned long)outBytes : 0;
    if (!out) {
        out = pcScratch;
        room = std::min<unsigned long>(room, sizeof pcScratch);
    }
    // Without room not even the terminator can be written, so the buffer stays untouched.
    if (room == 0) return out;
    unsigned long n = s ? Utf16Lenient((const uint8_t*)s, (unsigned long)Bxstrlen(s) * 2, (uint8_t*)out, room) : 0;
    // This stays within room thanks to the margin of the converter: a room of 20 takes at most 18
    // bytes of text.
    out[n] = 0;
    return out;
}

uint16_t* Bcstr2wstr(const char* s, uint16_t* out)
{
    static uint16_t localBuff[256];
    if (!out) out = localBuff;
    unsigned long n = s ? Buseiconv(unicodeEncoding, localEncoding, s, std::strlen(s), (char*)out, 510) : 0;
    out[n / 2] = 0;
    return out;
}

uint16_t* Bcstr2wstr(const unsigned char* p, uint16_t* out)
{
    // Separate from the buffer of the C string overload, so an answer from one survives a call to
    // the other.
    static uint16_t localBuff[256];
    if (!out) out = localBuff;
    unsigned long n = p ? Buseiconv(unicodeEncoding, localEncoding, (const char*)p + 1, p[0], (char*)out, 510) : 0;
    out[n / 2] = 0;
    return out;
}

char* Bwstr2cstr(const wchar_t* s, char* out)
{
    static char localBuff[256];
    if (!out) out = localBuff;
    // iconv counts bytes, so the length in characters is multiplied by the size of wchar_t.
    unsigned long n = s ? Buseiconv(localEncoding, "WCHAR_T", (const char*)s, std::wcslen(s) * sizeof(wchar_t), out, 255) : 0;
    out[n] = 0;
    return out;
}

unsigned char* Bwstr2pstr(const wchar_t* s, unsigned char* out)
{
    static unsigned char localBuff[256];
    if (!out) out = localBuff;
    unsigned long n =
        s ? Buseiconv(localEncoding, "WCHAR_T", (const char*)s, std::wcslen(s) * sizeof(wchar_t), (char*)out + 1, 255) : 0;
    out[0] = (unsigned char)n;
    if (n < 255) out[n + 1] = 0;
    return out;
}

std::string UnitsToUTF8(const uint16_t* s, size_t n)
{
    std::string out;
    if (!s) return out;
    for (size_t i = 0; i < n; i++) {
        uint32_t cp = s[i];
        // The test of i + 1 against n comes before the reads of s[i + 1], so a high surrogate at
        // the end reads nothing past the input.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate without its partner becomes U+FFFD instead of being dropped as in
            // Utf16Lenient, so the reader can see that something was there.
            cp = 0xFFFD;
        }
        AppendUTF8(out, cp);
    }
    return out;
}

std::u16string UTF8ToUnits(const std::string& text)
{
    std::u16string out;
    // Enough for the whole result: no sequence gives more units than it has bytes, four bytes
    // giving two units at the most.
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        // The text is converted in pieces of up to 512 units; a full piece just ends the round,
        // and the next one goes on at the byte reached.
        uint16_t units[512];
        unsigned long outBytes = sizeof units, inBytes = (unsigned long)(text.size() - at);
        long r = CUnicode::UTF8ToUTF16(units, &outBytes, text.data() + at, &inBytes);
        out.append((const char16_t*)units, outBytes / 2);
        at += inBytes;
        // The second test finds a sequence cut by the end of the text, for which the converter
        // consumes nothing and reports no error. Stepping on by one byte keeps the loop from
        // standing still.
        if (r == -2 || (inBytes == 0 && at < text.size())) {
            // A stray or cut sequence stands as one replacement character.
            out += u'\uFFFD';
            at++;
        }
    }
    return out;
}
