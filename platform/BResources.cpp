/*
 * Locates the resources folder, loads the localized strings table from it and answers lookups by
 * key. Folder and table are each found on first request and kept in one process-wide bundle, the
 * table load asking for the folder first. Raw bytes are brought to UTF-8, parsed entry by entry
 * and passed to a callback, which for the bundle fills a hash map. Reloading empties the bundle,
 * so pointers handed out earlier must not be used after it.
 */
#include "BResources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "BUniTypes.h"

#ifndef MARLET_SOURCE_RESOURCES
// A build can define this as the folder FindFolder falls back to last.
#define MARLET_SOURCE_RESOURCES ""
#endif

namespace {

// A strings table larger than this is no table of ours.
const size_t kMaxTableBytes = 16u << 20;

// The flags are apart from the contents because an empty table is a valid outcome: a failed load
// is remembered and not tried again until a reload.
struct Bundle {
    bool haveFolder = false;
    std::string folder;
    bool haveTable = false;
    std::unordered_map<std::string, std::u16string> table;
};

Bundle& TheBundle()
{
    // Allocated once and never deleted, so strings can still be looked up while static objects are
    // being destroyed at exit.
    static Bundle* bundle = new Bundle;
    return *bundle;
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string FindFolder()
{
    // The environment variable wins and is taken without checking that the folder exists.
    const char* env = std::getenv("MARLET_RESOURCES");
    if (env && *env) return WithSlash(env);

    char exe[4096];
    // readlink writes no terminator, so one byte of the buffer is held back for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        std::string path(exe);
        size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            std::string bin = path.substr(0, slash); // .../bin
            size_t up = bin.rfind('/');
            // Dropping the program name and then its directory leads from /opt/x/bin/app to
            // /opt/x, and so to /opt/x/share/marlet. That folder is used only if it exists.
            std::string prefix = up == std::string::npos ? std::string(".") : bin.substr(0, up);
            std::string share = prefix + "/share/marlet";
            if (IsFolder(share)) return WithSlash(share);
        }
    }
    return WithSlash(MARLET_SOURCE_RESOURCES);
}

bool ReadFile(const std::string& path, std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes.clear();
    char buffer[65536];
    size_t got;
    bool ok = true;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // Tested before appending, so bytes never grows past the limit. On failure it may hold a
        // partial text, so callers must check the answer first.
        if (bytes.size() + got > kMaxTableBytes) {
            ok = false;
            break;
        }
        bytes.append(buffer, got);
    }
    std::fclose(f);
    return ok;
}

void AppendUnit(std::u16string& out, uint32_t cp)
{
    // Surrogate values and numbers past the Unicode range cannot stand as code points and become
    // U+FFFD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp >= 0x10000) {
        // 0x1F600 less 0x10000 is 0xF600; its top bits 0x3D give D83D and its low ten bits 0x200
        // give DE00.
        cp -= 0x10000;
        out += (char16_t)(0xD800 + (cp >> 10));
        out += (char16_t)(0xDC00 + (cp & 0x3FF));
    } else {
        out += (char16_t)cp;
    }
}

// Decodes one UTF-8 sequence at s[i]; a bad byte counts as one U+FFFD.
uint32_t NextCodePoint(const std::string& s, size_t& i)
{
    // The caller must make sure i is inside the text. At least this one byte is consumed, so loops
    // over the text move forward.
    unsigned char c = (unsigned char)s[i++];
    if (c < 0x80) return c;
    // Bytes 0x80 to 0xC1 cannot start a sequence: they are continuation bytes, or leads that could
    // only spell an ASCII character in overlong form.
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. E2 82 AC gives 2, then 0x82, then 0x20AC.
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; k++) {
        // The byte that breaks the sequence is not consumed. A closing quote after a truncated
        // character therefore still ends its token.
        if (i >= s.size() || ((unsigned char)s[i] & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | ((unsigned char)s[i++] & 0x3F);
    }
    // Rejects overlong forms, where a small code point is spelled with more bytes than it needs.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return 0xFFFD;
    return cp;
}

// A UTF-16 table (it starts with its byte-order mark) as UTF-8.
std::string FromUTF16(const std::string& bytes, bool big)
{
    std::string out;
    // An odd last byte is ignored.
    size_t n = bytes.size() / 2;
    auto unit = [&](size_t k) -> uint32_t {
        unsigned char a = (unsigned char)bytes[2 * k], b = (unsigned char)bytes[2 * k + 1];
        return big ? (uint32_t)(a << 8 | b) : (uint32_t)(b << 8 | a);
    };
    // Starts at unit 1 to leave out the byte-order mark.
    for (size_t k = 1; k < n; k++) {
        uint32_t cp = unit(k);
        if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < n && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
            k++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUTF8(out, cp);
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A cursor over UTF-8 text. It keeps a reference, so the text must outlive the parser.
class Parser {
public:
    explicit Parser(const std::string& s) : fText(s) {}

    // Skips blanks and comments; false at the end of the text.
    bool SkipSpace()
    {
        while (fAt < fText.size()) {
            char c = fText[fAt];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                fAt++;
            } else if (c == '/' && fAt + 1 < fText.size() && fText[fAt + 1] == '*') {
                size_t end = fText.find("*/", fAt + 2);
                fAt = end == std::string::npos ? fText.size() : end + 2;
            } else if (c == '/' && fAt + 1 < fText.size() && fText[fAt + 1] == '/') {
                size_t end = fText.find('\n', fAt);
                fAt = end == std::string::npos ? fText.size() : end + 1;
            } else {
                return true;
            }
        }
        return false;
    }

    // A quoted or bare token; false when none stands here.
    bool Token(std::u16string& out)
    {
        out.clear();
        if (!SkipSpace()) return false;
        // A quoted token may be empty and still succeeds, while a bare one needs at least one
        // character.
        if (fText[fAt] == '"') {
            fAt++;
            while (fAt < fText.size()) {
                char c = fText[fAt];
                if (c == '"') {
                    fAt++;
                    return true;
                }
                if (c == '\\' && fAt + 1 < fText.size()) {
                    // Steps over the backslash; the test above guarantees Escape a character to
                    // read.
                    fAt++;
                    Escape(out);
                    continue;
                }
                AppendUnit(out, NextCodePoint(fText, fAt));
            }
            return false; // unterminated
        }
        size_t start = fAt;
        while (fAt < fText.size()) {
            char c = fText[fAt];
            // Slash belongs to bare tokens, so "a//b" is one token; a comment is recognized only
            // where a token has not yet begun.
            bool bare = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-' || c == '$' || c == ':' || c == '/';
            if (!bare) break;
            out += (char16_t)c;
            fAt++;
        }
        return fAt > start;
    }

    // Moves past c; leaves the position alone when c does not follow.
    bool Expect(char c)
    {
        // Going back also undoes the skipped blanks. If a ";" is missing at a line's end,
        // SkipEntry then meets that newline and stops there, and the entry on the next line
        // survives.
        size_t at = fAt;
        if (!SkipSpace() || fText[fAt] != c) {
            fAt = at;
            return false;
        }
        fAt++;
        return true;
    }

    // Moves past the next ";" or line end outside quotes (recovery after a bad entry), so
    // one broken line costs only itself.
    void SkipEntry()
    {
        bool quoted = false;
        while (fAt < fText.size()) {
            char c = fText[fAt++];
            if (quoted && c == '\\') {
                // An escaped character inside quotes is passed over unseen, so \" does not end the
                // quoted part.
                if (fAt < fText.size()) fAt++;
            } else if (c == '"') {
                quoted = !quoted;
            } else if ((c == ';' || c == '\n') && !quoted) {
                return;
            }
        }
    }

    // Also moves past blanks and comments, so when it answers false the position is on a character
    // that SkipEntry can consume.
    bool AtEnd() { return !SkipSpace(); }

private:
    void Escape(std::u16string& out)
    {
        char c = fText[fAt++];
        switch (c) {
        case 'n': out += u'\n'; return;
        case 'r': out += u'\r'; return;
        case 't': out += u'\t'; return;
        case 'U':
        case 'u': {
            uint32_t v = 0;
            int digits = 0;
            // Takes at most four hex digits and stops early at another character: \U00e9 gives
            // 0xE9. With no digits the letter itself is kept.
            while (digits < 4 && fAt < fText.size() && HexValue(fText[fAt]) >= 0) {
                v = v * 16 + (uint32_t)HexValue(fText[fAt++]);
                digits++;
            }
            if (digits == 0) {
                out += (char16_t)c;
                return;
            }
            out += (char16_t)v; // a unit, as the table writes surrogates one by one
            return;
        }
        default:
            if (c >= '0' && c <= '7') {
                uint32_t v = (uint32_t)(c - '0');
                // Up to three octal digits in all: \101 is 1 * 64 + 0 * 8 + 1 = 65, the letter A.
                for (int k = 0; k < 2 && fAt < fText.size() && fText[fAt] >= '0' && fText[fAt] <= '7'; k++)
                    v = v * 8 + (uint32_t)(fText[fAt++] - '0');
                out += (char16_t)v;
                return;
            }
            // Steps back so that a character of several bytes is decoded whole. Escaped quotes and
            // backslashes also come through here and stand for themselves.
            fAt--;
            AppendUnit(out, NextCodePoint(fText, fAt));
            return;
        }
    }

    const std::string& fText;
    size_t fAt = 0;
};

// Keys are stored as UTF-8 bytes so that a lookup can use its C string directly; U+00E9 becomes C3
// A9.
std::string ToUTF8Key(const std::u16string& key)
{
    std::string out;
    for (char16_t u : key) {
        if (u < 0x80)
            out += (char)u;
        else if (u < 0x800) {
            out += (char)(0xC0 | u >> 6);
            out += (char)(0x80 | (u & 0x3F));
        } else {
            out += (char)(0xE0 | u >> 12);
            out += (char)(0x80 | ((u >> 6) & 0x3F));
            out += (char)(0x80 | (u & 0x3F));
        }
    }
    return out;
}

void AddToTable(void* context, const std::string& key, const std::u16string& value)
{
    // The context must be a map of exactly this type, as BGetLocalizedString passes it.
    auto& table = *(std::unordered_map<std::string, std::u16string>*)context;
    table.emplace(key, value); // the first of two equal keys wins
}

} // namespace

const char* BGetResourcesFolder()
{
    // The returned pointer belongs to the bundle and holds until BReloadResources.
    Bundle& b = TheBundle();
    if (!b.haveFolder) {
        b.folder = FindFolder();
        b.haveFolder = true;
    }
    return b.folder.c_str();
}

size_t BParseStringsTable(const std::string& raw,
                          void (*add)(void* context, const std::string& key, const std::u16string& value),
                          void* context)
{
    // Text already in UTF-8 without a mark is parsed in place; otherwise text points at the
    // converted copy, which has to live as long as the parser.
    std::string utf8;
    const std::string* text = &raw;
    if (raw.size() >= 2 && (unsigned char)raw[0] == 0xFE && (unsigned char)raw[1] == 0xFF) {
        utf8 = FromUTF16(raw, true);
        text = &utf8;
    } else if (raw.size() >= 2 && (unsigned char)raw[0] == 0xFF && (unsigned char)raw[1] == 0xFE) {
        utf8 = FromUTF16(raw, false);
        text = &utf8;
    } else if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        // The mark is cut off because the parser takes it for neither a blank nor a token, and the
        // first entry would be lost with it.
        utf8 = raw.substr(3);
        text = &utf8;
    }
    Parser p(*text);
    size_t count = 0;
    std::u16string key, value;
    while (!p.AtEnd()) {
        if (!p.Token(key)) {
            p.SkipEntry();
            continue;
        }
        // A key followed directly by ";" is its own value.
        if (p.Expect(';')) {
            add(context, ToUTF8Key(key), key);
            count++;
            continue;
        }
        if (!p.Expect('=') || !p.Token(value) || !p.Expect(';')) {
            p.SkipEntry();
            continue;
        }
        add(context, ToUTF8Key(key), value);
        // Counts the calls of add, so a repeated key counts again even if the callback drops it.
        count++;
    }
    return count;
}

const std::u16string* BGetLocalizedString(const char* key)
{
    Bundle& b = TheBundle();
    if (!b.haveTable) {
        // Set before reading, so a missing or oversized file costs one attempt and not one for
        // each lookup.
        b.haveTable = true;
        std::string bytes;
        if (ReadFile(std::string(BGetResourcesFolder()) + "English.lproj/Localizable.strings", bytes))
            BParseStringsTable(bytes, AddToTable, &b.table);
    }
    if (!key) return nullptr;
    auto it = b.table.find(key);
    // The answer points into the map. Later lookups leave it valid, but a reload destroys it, so
    // callers that keep the text should copy it.
    return it == b.table.end() ? nullptr : &it->second;
}

void BReloadResources()
{
    // Nothing is read here; the next request finds the folder and loads the table again, picking
    // up a changed environment variable.
    Bundle& b = TheBundle();
    b.haveFolder = false;
    b.folder.clear();
    b.haveTable = false;
    b.table.clear();
}
