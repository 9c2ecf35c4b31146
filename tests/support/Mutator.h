// Seeded mutations of small valid inputs for the hostile-input tests: byte and bit flips,
// cuts, little-endian fields and decimal numbers set to their extremes, repeated slices.
// The same seed always gives the same inputs, so a failure names the case that made it.
#pragma once
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

class CMutator {
public:
    explicit CMutator(uint64_t seed) : fState(seed ? seed : 0x9E3779B97F4A7C15ull) {}

    uint64_t Next()
    {
        // splitmix64
        uint64_t z = (fState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t Below(size_t n) { return n ? (size_t)(Next() % n) : 0; }

    // One to three mutations of the kinds below, picked at random.
    std::string Mutate(const std::string& input)
    {
        std::string s = input;
        size_t rounds = 1 + Below(3);
        for (size_t i = 0; i < rounds; i++) {
            switch (Below(8)) {
            case 0: FlipBit(s); break;
            case 1: SetByte(s); break;
            case 2: Cut(s); break;
            case 3: case 4: ExtremeField(s); break;
            case 5: ExtremeNumber(s); break;
            case 6: Repeat(s); break;
            default: Insert(s); break;
            }
        }
        return s;
    }

    void FlipBit(std::string& s)
    {
        if (!s.empty()) s[Below(s.size())] ^= (char)(1u << Below(8));
    }
    void SetByte(std::string& s)
    {
        static const unsigned char kBytes[] = {0x00, 0xFF, 0x7F, 0x80, '<', '>', '"', '&', '%', ';', ':', ',', '-', '.', '/', '\\'};
        if (!s.empty()) s[Below(s.size())] = (char)kBytes[Below(sizeof kBytes)];
    }
    void Cut(std::string& s) { s.resize(Below(s.size() + 1)); }
    // A 16- or 32-bit little-endian field at an aligned offset set to an edge value.
    void ExtremeField(std::string& s)
    {
        static const uint32_t kValues[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFAu,
                                           0xFFFFFFFCu, 0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu};
        if (s.size() < 4) return;
        size_t at = Below(s.size() / 2) * 2;
        uint32_t v = kValues[Below(sizeof kValues / sizeof *kValues)];
        size_t width = (Below(2) && at + 4 <= s.size()) ? 4 : 2;
        for (size_t k = 0; k < width && at + k < s.size(); k++) s[at + k] = (char)(v >> (8 * k));
    }
    // The digits of one decimal number in the text replaced by an extreme.
    void ExtremeNumber(std::string& s)
    {
        static const char* const kNumbers[] = {"0", "-1", "2147483647", "-2147483648", "4294967295", "32767",
                                               "-32768", "65535", "99999999999999999999999", "1e308", "-0",
                                               "000000000000000000000001"};
        if (s.empty()) return;
        size_t at = Below(s.size());
        size_t b = s.find_first_of("0123456789", at);
        if (b == std::string::npos) b = s.find_first_of("0123456789");
        if (b == std::string::npos) return;
        size_t e = b;
        while (e < s.size() && std::isdigit((unsigned char)s[e])) e++;
        if (b > 0 && s[b - 1] == '-') b--;
        s.replace(b, e - b, kNumbers[Below(sizeof kNumbers / sizeof *kNumbers)]);
    }
    // A slice of the input repeated a few times in place.
    void Repeat(std::string& s)
    {
        if (s.empty()) return;
        size_t b = Below(s.size()), n = 1 + Below(std::min<size_t>(s.size() - b, 64));
        std::string slice = s.substr(b, n);
        size_t times = 1 + Below(16);
        std::string grown;
        for (size_t k = 0; k < times; k++) grown += slice;
        s.insert(b, grown);
    }
    void Insert(std::string& s)
    {
        size_t at = Below(s.size() + 1), n = 1 + Below(8);
        std::string bytes;
        for (size_t k = 0; k < n; k++) bytes += (char)Next();
        s.insert(at, bytes);
    }

private:
    uint64_t fState;
};

// Elements opened depth times around an inner text, then closed: deep nesting in one line.
inline std::string Nested(const std::string& open, const std::string& close, size_t depth, const std::string& inner)
{
    std::string s;
    s.reserve((open.size() + close.size()) * depth + inner.size());
    for (size_t i = 0; i < depth; i++) s += open;
    s += inner;
    for (size_t i = 0; i < depth; i++) s += close;
    return s;
}
