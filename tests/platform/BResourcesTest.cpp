/*
 * Tests where the resources folder is found and how strings tables are parsed. The folder test
 * changes MARLET_RESOURCES and reloads after each change, before it asks for the folder or a
 * string. The parser tests need no folder: they hand text straight to BParseStringsTable, which
 * reports each entry to the Collect callback.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <string>
#include <unordered_map>

#include "BResources.h"
#include "TestFolder.h"

namespace {
// The context is the caller's map. With emplace, the first value of a repeated key is the one that
// stays.
void Collect(void* context, const std::string& key, const std::u16string& value)
{
    ((std::unordered_map<std::string, std::u16string>*)context)->emplace(key, value);
}
} // namespace

TEST(Resources, FolderFromTheEnvironmentThenBesideTheProgram)
{
    // Copied into a string, because the pointer from getenv may not survive the setenv and
    // unsetenv calls below.
    std::string old = getenv("MARLET_RESOURCES") ? getenv("MARLET_RESOURCES") : "";
    CTestFolder empty;
    const std::string where = empty / "where";
    setenv("MARLET_RESOURCES", where.c_str(), 1);
    BReloadResources();
    EXPECT_EQ(BGetResourcesFolder(), where + "/");
    EXPECT_EQ(BGetLocalizedString("10181"), nullptr); // no table there

    unsetenv("MARLET_RESOURCES");
    BReloadResources();
    char want[PATH_MAX];
    // Both paths go through realpath, so links, dots and a closing slash make no difference to the
    // comparison.
    ASSERT_NE(realpath(MARLET_BINARY_DIR "/share/marlet", want), nullptr);
    char got[PATH_MAX];
    ASSERT_NE(realpath(BGetResourcesFolder(), got), nullptr);
    EXPECT_STREQ(got, want);
    ASSERT_NE(BGetLocalizedString("10181"), nullptr);

    setenv("MARLET_RESOURCES", old.c_str(), 1);
    BReloadResources();
}

TEST(Resources, StringsTableSyntax)
{
    // Little-endian UTF-16 with its byte order mark. The zero bytes inside mean the length must
    // come from sizeof, less one for the literal's own terminator.
    static const char kUTF16[] = "\xFF\xFE\"\0" "9\0\"\0=\0\"\0n\0i\0n\0e\0\"\0;\0";
    struct Case { std::string text; std::string key; std::u16string value; };
    for (const Case& c : std::initializer_list<Case>{
             {"\"1\" = \"one\";", "1", u"one"},
             {"  /* c */ \"2\"\n=\n\"two\" ; ", "2", u"two"},
             {"\"3\" = \"a\\tb\\\\c\\\"d\\'e\";", "3", u"a\tb\\c\"d'e"},
             {"key = \"bare key\";", "key", u"bare key"},
             {"\"4\" = \"\\U20AC \\101\";", "4", u"\u20ac A"},
             {"\"5\";", "5", u"5"},
             {"\"6\" = \"\xF0\x9F\x98\x80\";", "6", u"\U0001F600"},
             {"\"7\" = \"bad \xFF byte\";", "7", u"bad \ufffd byte"},
             {"\xEF\xBB\xBF\"8\" = \"after a mark\";", "8", u"after a mark"},
             {std::string(kUTF16, sizeof kUTF16 - 1), "9", u"nine"},
         }) {
        // A new table for each case, so an entry cannot be left over from the one before. In case
        // 4, \U20AC is hexadecimal and \101 is octal for 65, the letter A; in case 5, an entry
        // without a value takes its key as the value.
        std::unordered_map<std::string, std::u16string> table;
        BParseStringsTable(c.text, Collect, &table);
        ASSERT_EQ(table.count(c.key), 1u) << c.text;
        EXPECT_EQ(table[c.key], c.value) << c.text;
    }
}

TEST(Resources, BrokenEntriesCostOnlyThemselves)
{
    // Entry 1 has an unquoted value and no semicolon, and entry 5 never closes its quote. The
    // parser has to pick up again at entries 2 and 4.
    std::string text = "\"1\" = oops\n\"2\" = \"two\";\n= \"stray\";\n\"3\" \"x\";\n\"4\" = \"four\";\n\"5\" = \"open";
    std::unordered_map<std::string, std::u16string> table;
    BParseStringsTable(text, Collect, &table);
    EXPECT_EQ(table.count("1"), 0u);
    EXPECT_EQ(table["2"], u"two");
    EXPECT_EQ(table["4"], u"four");
    // Absence is tested with count, since operator[] would insert the key.
    EXPECT_EQ(table.count("5"), 0u);
}
