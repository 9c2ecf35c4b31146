// Wildcard patterns for file names: "*", "?", [sets] with ranges and negation, "\" quotes.
#pragma once

// Answers of matche and matche_after_star.
enum {
    kMatchValid = 1,   // the text matches
    kMatchEnd = 2,     // the pattern ended before the text
    kMatchAbort = 3,   // the text ended before the pattern
    kMatchRange = 4,   // a character did not satisfy a set
    kMatchLiteral = 5, // a character differed from a literal
    kMatchPattern = 6, // the pattern is malformed
};

// Codes that is_valid_pattern leaves in *error.
enum {
    kPatternValid = 0,
    kPatternEsc = -1,   // "\" at the end
    kPatternRange = -2, // a range without its end
    kPatternClose = -3, // a set without "]"
    kPatternEmpty = -4, // "[]"
};

// 1 when s holds any of "*", "?", "[" or "\".
int is_pattern(const char* s);
// 1 when p is well formed; else 0 with the reason in *error.
int is_valid_pattern(const char* p, int* error);
// Matches text against pattern, exactly and case-sensitively on bytes.
int matche(const char* pattern, const char* text);
// The step of matche for a pattern that starts at a "*".
int matche_after_star(const char* pattern, const char* text);
