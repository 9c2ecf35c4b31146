// Localized strings by number, looked up in the bundle's strings table.
#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#include "BAlloc.h"
#include "BResources.h"
#include "BString.h"
#include "BStringRoom.h"

// Encode8 takes 1 as CP932 and every other value, the initial 0 included, as MACINTOSH. The 8-bit
// Bstrget forms read it on each call, so a change applies from the next string on; the 16-bit
// forms ignore it.
uint32_t CURRENT_ENCODING = 0;

namespace {

// The text of a number: the table's, or the key itself when the table lacks it.
std::u16string Lookup(int16_t id)
{
    char key[16];
    Bstrnum((uint64_t)(int64_t)id, key);
    const std::u16string* text = BGetLocalizedString(key);
    if (text) return *text;
    std::u16string k;
    for (const char* p = key; *p; p++) k += (char16_t)*p;
    return k;
}

const char* NativeUTF16()
{
    // The byte order is named outright because iconv reads the units straight from memory, where
    // no byte order mark tells it the order.
    return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

// Converts text into the 8-bit interface encoding, character by character, so that a
// character the encoding lacks is the only one lost. Answers the bytes written (at most
// max), never splitting a character.
size_t Encode8(const std::u16string& text, uint32_t encoding, char* out, size_t max)
{
    // One converter for each encoding, opened on first use and kept. A failed open leaves -1 here,
    // so the next call tries again.
    static iconv_t cd[2] = {(iconv_t)-1, (iconv_t)-1};
    int which = encoding == 1 ? 1 : 0;
    if (cd[which] == (iconv_t)-1) cd[which] = iconv_open(which ? "CP932" : "MACINTOSH", NativeUTF16());
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        size_t units = 1;
        char16_t u = text[i];
        // A surrogate pair is converted as one character. A lone surrogate goes in alone, iconv
        // refuses it and it is dropped.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            units = 2;
        char bytes[8];
        size_t got = 0;
        // ASCII bypasses iconv, so plain text still comes through when no converter could be
        // opened.
        if (u < 0x80) {
            bytes[0] = (char)u;
            got = 1;
        } else if (cd[which] != (iconv_t)-1) {
            uint16_t in[2] = {(uint16_t)text[i], units == 2 ? (uint16_t)text[i + 1] : (uint16_t)0};
            char* inp = (char*)in;
            size_t inLeft = units * 2;
            char* outp = bytes;
            size_t outLeft = sizeof bytes;
            // Puts the converter back in its initial state, so a character that failed before
            // cannot affect this one.
            iconv(cd[which], nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd[which], &inp, &inLeft, &outp, &outLeft) != (size_t)-1 && inLeft == 0)
                got = sizeof bytes - outLeft;
        }
        // Checked before anything is written: with max 5 and n 4, a two-byte character ends the
        // text at 4 bytes. A character that failed has got 0 and is merely skipped.
        if (n + got > max) break;
        std::memcpy(out + n, bytes, got);
        n += got;
        i += units;
    }
    return n;
}

} // namespace

size_t BRoomOf(const void* out, size_t room, size_t elementSize)
{
    // A room given by the caller wins. With 0, the size of the XAlloc block decides: 20 bytes with
    // elementSize 2 give 10 elements. A block whose size is not known counts as unlimited.
    if (room) return room;
    unsigned long size = XGetSize(out);
    if (size != (unsigned long)-1) return size / elementSize;
    return SIZE_MAX;
}

char* Bstrget(char* out, size_t room, int16_t id)
{
    if (!out) {
        out = pcScratch;
        room = sizeof pcScratch;
    }
    room = BRoomOf(out, room, 1);
    if (room == 0) return out;
    // The 254 limit holds however large the buffer is. Room 0 has returned by now, since room - 1
    // would wrap around.
    size_t max = room - 1 < 254 ? room - 1 : 254;
    size_t n = Encode8(Lookup(id), CURRENT_ENCODING, out, max);
    out[n] = 0;
    return out;
}

unsigned char* Bstrget(unsigned char* out, size_t room, int16_t id)
{
    if (!out) {
        out = psScratch;
        room = sizeof psScratch;
    }
    room = BRoomOf(out, room, 1);
    if (room < 2) {
        out[0] = 0;
        return out;
    }
    // Two bytes are set aside, the length in front and a zero behind: room 256 holds 254
    // characters with the zero at index 255.
    size_t max = room - 2 < 254 ? room - 2 : 254;
    size_t n = Encode8(Lookup(id), CURRENT_ENCODING, (char*)out + 1, max);
    out[0] = (unsigned char)n;
    out[n + 1] = 0;
    return out;
}

uint16_t* Bstrget(uint16_t* out, size_t room, int16_t id)
{
    if (!out) {
        out = pxScratch;
        room = sizeof pxScratch / sizeof pxScratch[0];
    }
    room = BRoomOf(out, room, 2);
    if (room == 0) return out;
    std::u16string text = Lookup(id);
    size_t n = text.size();
    if (n > room - 1) {
        n = room - 1; // no half of a surrogate pair at the cut
        if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF && text[n] >= 0xDC00 && text[n] <= 0xDFFF) n--;
    }
    for (size_t i = 0; i < n; i++) out[i] = (uint16_t)text[i];
    out[n] = 0;
    return out;
}

uint16_t* Bstrget(int16_t id)
{
    std::u16string text = Lookup(id);
    // The block is sized for the whole text, so nothing is cut here. It passes to the caller, who
    // gets null when the allocation fails.
    uint16_t* block = (uint16_t*)XAlloc((text.size() + 1) * 2);
    if (!block) return nullptr;
    for (size_t i = 0; i < text.size(); i++) block[i] = (uint16_t)text[i];
    block[text.size()] = 0;
    return block;
}
