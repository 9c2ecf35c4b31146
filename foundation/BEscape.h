// Escaping of bytes for other text formats: percent escapes by character class,
// the hex escapes of the RTF writer, and Base64.
#pragma once
#include <cstdint>

// Character classes of the percent escaper; a byte is kept when its class shares a
// bit with the mask. The intermediate storage uses kEscapeStorage.
enum : int16_t {
    kEscapeWord = 1,
    kEscapeWord2 = 2,
    kEscapePath = 4,
    kEscapeStorage = 8,
    kEscapeSpecial = 16,
};

// Size of the shared buffer that holds the last escaped text.
constexpr int32_t kEscapeResultSize = 10240;
// Size of the buffer Bstresc builds its text in.
constexpr int32_t kStrescSize = 2048;

// Escapes *len bytes of buf under mask. Answers buf itself when nothing needs escaping;
// else the shared result buffer (valid until the next call) with *len set to the
// escaped length; null when the escaped text would need 10240 bytes or more.
char* BescapeBin(char* buf, int32_t* len, int16_t mask);
// BescapeBin over a C string.
char* Bescape(char* s, int16_t mask);
// Decodes the percent escapes of s in place; answers s.
char* Bunescape(char* s);

// A new block (free with XFree) holding s with every byte outside the safe set written
// as prefix and two lower-case hex digits. The text is cut before the escape that would
// not fit the 2048-byte work buffer. Null when s is null or memory is short.
char* Bstresc(const char* s, const char* prefix);

// Base64 with a CR LF after every 80 characters and after a last partial line.
// out receives a new block (free with XFree) that is not 0-terminated; outLen its length.
// A buffer that cannot grow raises the memory failure.
void Bbase64encode(const char* in, int32_t inLen, char*& out, int32_t& outLen);
// Decodes Base64 text, skipping every byte outside the alphabet.
void Bbase64decode(const char* in, int32_t inLen, char*& out, int32_t& outLen);
