/*
 * Matches names against wildcard patterns by walking pattern and text together, and checks
 * beforehand whether a pattern is well formed. matche handles literals, "?", quotes and sets
 * itself, and hands the rest to matche_after_star at the first "*". That function calls matche
 * again at each text position where the rest of the pattern could begin, so the two recurse once
 * per group of stars. The result codes steer this search: a mismatch lets a star try the next
 * position, while an abort or a malformed pattern ends the search at every level.
 */
#include "BMatch.h"

int is_pattern(const char* s)
{
    for (; *s; s++)
        if (*s == '*' || *s == '?' || *s == '[' || *s == '\\') return 1;
    return 0;
}

int is_valid_pattern(const char* p, int* error)
{
    *error = kPatternValid;
    while (*p) {
        if (*p == '\\') {
            if (!*++p) { *error = kPatternEsc; return 0; }
            p++;
        } else if (*p == '[') {
            p++;
            if (*p == ']') { *error = kPatternEmpty; return 0; }
            for (;;) {
                if (!*p) { *error = kPatternClose; return 0; }
                if (*p == ']') break;
                // A quoted character is stepped over as a member, so the "]" in "[\]]" after the
                // backslash does not close the set.
                if (*p == '\\' && !*++p) { *error = kPatternEsc; return 0; }
                p++;
                if (*p == '-') {
                    p++;
                    if (!*p || *p == ']') { *error = kPatternRange; return 0; }
                    if (*p == '\\' && !*++p) { *error = kPatternEsc; return 0; }
                    p++;
                }
            }
            p++;
        } else {
            p++;
        }
    }
    return 1;
}

namespace {

// Matches one set starting after its "["; leaves p on the set's "]" when the
// character belongs to it (or is outside a negated set).
int MatchSet(const unsigned char*& p, unsigned char c)
{
    bool invert = false;
    if (*p == '!' || *p == '^') {
        invert = true;
        p++;
    }
    if (*p == ']') return kMatchPattern;
    bool member = false;
    while (*p != ']') {
        unsigned char lo = *p;
        if (lo == '\\') lo = *++p;
        if (!lo) return kMatchPattern;
        unsigned char hi = lo;
        p++;
        if (*p == '-') {
            hi = *++p;
            if (!hi || hi == ']') return kMatchPattern;
            if (hi == '\\') {
                hi = *++p;
                if (!hi) return kMatchPattern;
            }
            p++;
        }
        // A range written backwards is turned round, so "[z-a]" accepts the same characters as
        // "[a-z]".
        if (lo > hi) {
            unsigned char t = lo;
            lo = hi;
            hi = t;
        }
        if (c >= lo && c <= hi) {
            member = true;
            break;
        }
    }
    // Fails when a plain set lacks the character or a negated set holds it: "[!a-c]" with 'b' has
    // both flags true.
    if (member == invert) return kMatchRange;
    // Skip the members after the one that held the character.
    while (*p != ']') {
        if (!*p) return kMatchPattern;
        if (*p == '\\' && !*++p) return kMatchPattern;
        p++;
    }
    return kMatchValid;
}

} // namespace

int matche(const char* pattern, const char* text)
{
    const unsigned char* p = (const unsigned char*)pattern;
    const unsigned char* t = (const unsigned char*)text;
    for (; *p; p++, t++) {
        // The text has run out with pattern left. A single closing "*" may stand for nothing, so
        // "a*" matches "a".
        if (!*t) return (p[0] == '*' && !p[1]) ? kMatchValid : kMatchAbort;
        switch (*p) {
        case '?':
            break;
        case '*':
            return matche_after_star((const char*)p, (const char*)t);
        case '[': {
            p++;
            // MatchSet moves p to the closing "]", and the loop's own p++ then steps past it.
            int r = MatchSet(p, *t);
            if (r != kMatchValid) return r;
            break;
        }
        case '\\':
            if (!*++p) return kMatchPattern;
            [[fallthrough]];
        default:
            if (*p != *t) return kMatchLiteral;
            break;
        }
    }
    return *t ? kMatchEnd : kMatchValid;
}

int matche_after_star(const char* pattern, const char* text)
{
    const unsigned char* p = (const unsigned char*)pattern;
    const unsigned char* t = (const unsigned char*)text;
    // Takes the whole run of "*" and "?" at once. Each "?" still uses up one character, so "*?"
    // needs at least one.
    for (; *p == '*' || *p == '?'; p++)
        if (*p == '?' && !*t++) return kMatchAbort;
    if (!*p) return kMatchValid;

    unsigned char next = *p;
    // The first literal after the stars filters the positions, so matche is only called where that
    // character occurs. A set has no single first character and is tried everywhere.
    if (next == '\\') {
        next = p[1];
        if (!next) return kMatchPattern;
    }
    int r = 0;
    // For "*b" on "abcb" the first 'b' gives kMatchEnd, so the search goes on and the last 'b'
    // gives kMatchValid. An abort stops it, because later positions leave even less text.
    do {
        if (*t == next || next == '[') r = matche((const char*)p, (const char*)t);
        if (!*t++) r = kMatchAbort;
    } while (r != kMatchValid && r != kMatchAbort && r != kMatchPattern);
    return r;
}
