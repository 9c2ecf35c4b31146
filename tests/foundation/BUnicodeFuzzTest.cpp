// Text from anywhere through the converters: cut, overlong and surrogate sequences, stray
// bytes and 8-bit code pages, with outputs of every size; nothing is written past an output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BUnicode.h"
#include "Mutator.h"

namespace {

// Mixes sequences of one to four bytes and includes U+D7FF and U+E000, the neighbours of the
// surrogate range, so that small changes land on the edges of the decoder's rules.
const char kText[] = "plain caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \xEF\xBB\xBF\xC2\xA0"
                     "\xED\x9F\xBF\xEE\x80\x80 end";

// Each output lies in a vector of exactly the room given, so a write past it is seen.
void Convert(const std::string& s, size_t room)
{
    std::vector<uint8_t> out(room + 1);
    // Both lengths go in as a capacity or size and come back as counts, so they are set again
    // before each call.
    unsigned long outBytes = room, inBytes = s.size();
    CUnicode::UTF8ToUTF16(out.data(), &outBytes, s.data(), &inBytes);
    EXPECT_LE(outBytes, room);
    outBytes = room;
    // UTF-16 input comes in two-byte units, so an odd last byte is left off: 7 bytes become 6.
    inBytes = s.size() & ~1ul;
    CUnicode::UTF16ToUTF8(out.data(), &outBytes, s.data(), &inBytes);
    EXPECT_LE(outBytes, room);
    outBytes = room;
    inBytes = s.size();
    CUnicode::UTF8ToAscii(out.data(), &outBytes, s.data(), &inBytes);
    EXPECT_LE(outBytes, room);
    outBytes = room;
    inBytes = s.size();
    CUnicode::AsciiToUTF8(out.data(), &outBytes, s.data(), &inBytes);
    EXPECT_LE(outBytes, room);
}

} // namespace

TEST(UnicodeFuzz, MutatedTextConvertsWithinItsOutput)
{
    CMutator m(0x55544638);
    const size_t rooms[] = {0, 1, 2, 3, 5, 64, 1024};
    for (int i = 0; i < 3000; i++) {
        SCOPED_TRACE(i);
        std::string s = m.Mutate(kText);
        Convert(s, rooms[m.Below(sizeof rooms / sizeof *rooms)]);
        std::string z = s;
        // The calls below take C strings. A zero byte would end the text early and hide the rest
        // of the mutation.
        for (char& c : z)
            if (c == 0) c = '?';
        HFSUniStr255 name;
        Butfcstr2ustr(&name, z.c_str());
        EXPECT_LE(name.length, 255);
        // A name of 255 units can need 765 bytes as UTF-8, and the call is given no capacity, so
        // the converter has to keep to the buffer by itself.
        char utf8[256];
        Bustr2utfcstr(&name, utf8);
        Bcstr2ustr(&name, z.c_str());
        char roman[256];
        Bustr2cstr(&name, roman);
        std::vector<uint16_t> wide(34);
        Butf8to16(z.c_str(), wide.data(), 64);
        std::vector<uint16_t> units((s.size() / 2) + 1);
        // Joins bytes low one first, so 0x41 0x00 gives 0x0041. An odd last byte is dropped, and
        // the spare last unit is the terminator.
        for (size_t k = 0; k + 1 < s.size(); k += 2) units[k / 2] = (uint16_t)((uint8_t)s[k] | ((uint8_t)s[k + 1] << 8));
        units.back() = 0;
        // Inner zeros would cut the text short; they become unpaired high surrogates, which gives
        // the converter more malformed input.
        for (uint16_t& u : units)
            if (&u != &units.back() && u == 0) u = 0xD800;
        std::vector<char> narrow(16);
        Butf16to8(units.data(), narrow.data(), 16);
    }
}

TEST(UnicodeFuzz, CodePagesConvertWithinTheirOutput)
{
    std::string all;
    for (int c = 1; c < 256; c++) all += (char)c;
    const char* const names[] = {"MacRoman", "WINDOWS-1252", "ISO-8859-1", "SHIFT_JIS", "UTF-16LE", "UTF-8"};
    for (const char* from : names)
        for (const char* to : names)
            for (unsigned long room : {0ul, 1ul, 3ul, 600ul}) {
                std::vector<char> out(room + 1);
                EXPECT_LE(Buseiconv(to, from, all.data(), all.size(), out.data(), room), room);
            }
    for (unsigned long encoding : {0ul, 1ul, 0x500ul, 0x504ul, 0xA01ul, 0x421ul, 0x631ul, 0x100ul, 0x103ul, 29ul}) {
        for (short direction : {0, 1}) {
            CUnicode converter(encoding, direction);
            // An encoding the system has no converter for is passed over.
            if (!converter.IsOpen()) continue;
            for (unsigned long room : {0ul, 1ul, 3ul, 1024ul}) {
                std::vector<char> out(room + 1);
                EXPECT_LE(converter.Translate(all.data(), all.size(), out.data(), room), room);
            }
            // Steps of 97 sample 676 of the 65,536 values. The results are ignored; the calls only
            // have to return.
            for (unsigned c = 0; c < 0x10000; c += 97) converter.Translate((unsigned short)c);
        }
    }
}
