// Story chunks around fields and bookmarks, as the engine sends them (each field unit a
// chunk of its own), with the text a reader sees: the results, never the instructions nor
// the bookmarks' names.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FieldChunk {
    std::string text; // ASCII, with \x18 field begin, \x19 separator, \x14 end
    int32_t kind = 0; // the chunk's txtData
};

struct FieldCase {
    const char* name;
    std::vector<FieldChunk> chunks;
    std::string seen;
};

inline std::vector<FieldCase> FieldCases()
{
    return {
        {"complex field", {{"See "}, {"\x18"}, {"HYPERLINK \"http://a.b/\""}, {"\x19"}, {"the site"}, {"\x14"}, {" now\r"}},
         "See the site now\r"},
        {"field nested in an instruction",
         {{"\x18"}, {"IF "}, {"\x18"}, {"MERGEFIELD a"}, {"\x19"}, {"1"}, {"\x14"}, {" = 1 \"yes\" \"no\""}, {"\x19"},
          {"yes"}, {"\x14"}, {"!"}},
         "yes!"},
        {"field nested in a result",
         {{"\x18"}, {"A"}, {"\x19"}, {"x"}, {"\x18"}, {"B"}, {"\x19"}, {"y"}, {"\x14"}, {"z"}, {"\x14"}, {"."}}, "xyz."},
        {"simple field chunk", {{"Page "}, {"PAGE{3", 24}, {" of "}, {"NUMPAGES \\* ARABIC{12", 24}}, "Page 3 of 12"},
        {"simple field whose result holds a brace", {{"QUOTE b{b{c", 24}}, "b{c"},
        {"field kind chunk without a brace loses nothing", {{"abc", 24}}, "abc"},
        {"field without a separator closed by its end", {{"a"}, {"\x18"}, {"PAGE"}, {"\x14"}, {"b\r"}}, "ab\r"},
        {"separatorless field nested in an instruction",
         {{"\x18"}, {"IF "}, {"\x18"}, {"DATE"}, {"\x14"}, {" > 1 \"r\""}, {"\x19"}, {"r"}, {"\x14"}}, "r"},
        {"bookmark marks", {{"loc"}, {"_GoBack", 80}, {"Q", 81}, {"ore"}}, "locore"},
        {"instruction over a paragraph end",
         {{"\x18"}, {"IF 1 \"a\r"}, {"b\""}, {"\x19"}, {"a\r"}, {"b"}, {"\x14"}, {"\r"}}, "a\rb\r"},
    };
}
