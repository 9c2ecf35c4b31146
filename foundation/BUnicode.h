// Text encodings: the converter between 16-bit text and one Mac or Windows code
// page given by its Mac text-encoding number, the system's own UTF-8 and UTF-16
// transcoders, and the conversions of names and strings between MacRoman, UTF-8
// and 16-bit text.
//
// 16-bit text is native-order UTF-16 in memory; the converters name that order
// explicitly (unicodeEncoding). A character that cannot be converted drops only
// itself: the rest of the text still converts.
#pragma once
#include <cstdint>
#include <cwchar>
#include <string>
#include <iconv.h>

#include "BBase.h"
#include "BUniTypes.h"

// 1: the transcoders store and load 16-bit units in host order. Nothing changes it.
extern int16_t littleEndian;
// The converter names of native-order UTF-16 and of MacRoman.
extern const char* const unicodeEncoding;
extern const char* const localEncoding;

class CUnicode : public CBase {
public:
    // direction 0: from the encoding to 16-bit text; 1: from 16-bit text to it.
    CUnicode(unsigned long encoding, short direction);
    ~CUnicode() override;

    // One character: direction 0 converts the low byte of c and answers the first
    // unit produced, direction 1 converts the unit c and answers the first byte;
    // 0 when nothing was produced.
    virtual unsigned short Translate(unsigned short c);
    // Converts the whole input; answers the bytes written to out (0 when the
    // converter is not open). A character that cannot be converted is skipped;
    // an incomplete character at the end of the input is left.
    virtual unsigned long Translate(void* in, unsigned long inBytes, void* out, unsigned long outBytes);

    bool IsOpen() const { return fHandle != (iconv_t)-1 || fTable != nullptr; }
    const char* Name() const { return fName; }
    // The converter name of an encoding number.
    static const char* EncodingName(unsigned long encoding);

    // The transcoders: on return *outBytes holds the bytes written and *inBytes
    // the bytes consumed, so a caller can resume after an error.
    // UTF-8 to 16-bit units: bytes written; -2 at a byte that starts no valid
    // sequence (a stray continuation byte, a cut or overlong sequence, a code
    // point above 0x10FFFF); -1 for a null output or count; a null input gives 0.
    // A sequence cut by the end of the input is left unconsumed.
    static long UTF8ToUTF16(void* out, unsigned long* outBytes, const void* in, unsigned long* inBytes);
    // 16-bit units to UTF-8: bytes written, always leaving room for a 0 byte;
    // -2 at a high surrogate followed by a unit that is no low surrogate.
    static long UTF16ToUTF8(void* out, unsigned long* outBytes, const void* in, unsigned long* inBytes);
    // UTF-8 to one byte per code point, "?" above 255; errors as UTF8ToUTF16.
    static long UTF8ToAscii(void* out, unsigned long* outBytes, const void* in, unsigned long* inBytes);
    // 7-bit bytes copied; -1 at the first byte of 0x80 or above.
    static long AsciiToUTF8(void* out, unsigned long* outBytes, const void* in, unsigned long* inBytes);

    iconv_t fHandle;         // (iconv_t)-1 when not open
    int16_t fDirection;
    const char* fName;       // not owned
    const uint16_t* fTable;  // upper half of a code page of our own, or null
    // Characters the whole-input Translate has skipped since the converter was made.
    uint64_t fSkipped = 0;

    CUnicode(const CUnicode&) = delete;
    CUnicode& operator=(const CUnicode&) = delete;
};

// One-shot conversion between two converter names (the Mac names "MacRoman" and
// the like are understood); answers the bytes written, 0 when the converter
// cannot be opened. Unconvertible characters are skipped.
unsigned long Buseiconv(const char* to, const char* from, const char* in, unsigned long inBytes, char* out,
                        unsigned long outBytes);

// MacRoman to a name, at most 255 units; answers the bytes written.
long Bcstr2ustr(HFSUniStr255* out, const char* s);
long Bpstr2ustr(HFSUniStr255* out, const unsigned char* p);
// A name to MacRoman, at most 255 bytes. Null output: a static buffer of 256 bytes.
char* Bustr2cstr(const HFSUniStr255* s, char* out);
unsigned char* Bustr2pstr(const HFSUniStr255* s, unsigned char* out);
// UTF-8 to a name, at most 255 units; answers the bytes written. Invalid bytes
// are dropped one by one.
long Butfcstr2ustr(HFSUniStr255* out, const char* s);
long Butfpstr2ustr(HFSUniStr255* out, const unsigned char* p);
// A name to UTF-8, at most 255 bytes cut at a character. Null output: a static
// buffer of 256 bytes.
char* Bustr2utfcstr(const HFSUniStr255* s, char* out);
unsigned char* Bustr2utfpstr(const HFSUniStr255* s, unsigned char* out);
// UTF-8 C string to a 16-bit string of at most outBytes bytes, then a 0 unit (the
// buffer holds outBytes + 2 bytes). Null output: pxScratch.
uint16_t* Butf8to16(const char* s, uint16_t* out, short outBytes);
// 16-bit string to UTF-8 of fewer than outBytes bytes and a 0 byte. Null output: pcScratch.
char* Butf16to8(const uint16_t* s, char* out, short outBytes);
// MacRoman to a 16-bit string, at most 255 units and a 0 unit. Null output: a
// static buffer of 512 bytes.
uint16_t* Bcstr2wstr(const char* s, uint16_t* out);
uint16_t* Bcstr2wstr(const unsigned char* p, uint16_t* out);
// Wide-character (UTF-32) strings to MacRoman. Null output: static buffers of 256 bytes.
char* Bwstr2cstr(const wchar_t* s, char* out);
unsigned char* Bwstr2pstr(const wchar_t* s, unsigned char* out);

// UTF-16 units as UTF-8 text for the system side (terminals, paths shown, window
// titles): an unpaired surrogate becomes U+FFFD instead of ending the text.
std::string UnitsToUTF8(const uint16_t* units, size_t count);
// UTF-8 text from the system side (names, a parser's words) as 16-bit units: a byte that
// starts no valid sequence becomes U+FFFD.
std::u16string UTF8ToUnits(const std::string& text);
