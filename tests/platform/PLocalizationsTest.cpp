/*
 * Checks which localizations are chosen from the language variables, and which ones a bundle
 * folder offers. The first test sets all four variables for each case and compares the ordered
 * list that comes back. The second points MARLET_RESOURCES at a folder of its own and reloads, so
 * that the listing reads from there.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BResources.h"
#include "PLocalizations.h"
#include "TestFolder.h"

namespace {

using Names = std::vector<std::string>;

// The language variables as given (null: unset) for the length of one case.
void Environment(const char* language, const char* all, const char* messages, const char* lang)
{
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    const char* values[] = {language, all, messages, lang};
    for (int i = 0; i < 4; i++) {
        // Null removes the variable, while an empty string sets it to empty; the table below has a
        // case for each.
        if (values[i]) setenv(names[i], values[i], 1);
        else unsetenv(names[i]);
    }
}

TEST(PLocalizations, PreferredByTheLanguageVariables)
{
    // Most folders carry English language names and one a locale name, so both ways of matching
    // are tried.
    const Names bundle = {"English", "French", "Japanese", "pt_BR"};
    struct Case {
        const char *language, *all, *messages, *lang;
        Names expected;
    };
    // Values stand in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. With "de:ja:fr" German is
    // passed over because the bundle lacks it, Japanese and French follow in the order listed, and
    // English closes the list as the fallback.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, {"English"}},
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", {"Japanese", "English"}},
        {nullptr, "C", nullptr, "ja_JP.UTF-8", {"English"}},            // LC_ALL decides first
        {nullptr, nullptr, "fr_FR", "ja_JP", {"French", "English"}},      // LC_MESSAGES before LANG
        {"de:ja:fr", nullptr, nullptr, "fr_FR", {"Japanese", "French", "English"}},
        {"pt_BR", nullptr, nullptr, nullptr, {"pt_BR", "English"}},       // a folder named by locale
        {"", "", "", "", {"English"}},
    };
    for (const Case& c : cases) {
        Environment(c.language, c.all, c.messages, c.lang);
        EXPECT_EQ(platform::PreferredLocalizations(bundle), c.expected)
            << (c.language ? c.language : "-") << " " << (c.lang ? c.lang : "-");
    }
    // The English fallback is added only when the bundle has it, so a bundle with Japanese alone
    // gives just that, and an empty bundle gives nothing.
    Environment(nullptr, nullptr, nullptr, "ja_JP");
    EXPECT_EQ(platform::PreferredLocalizations({"Japanese"}), Names{"Japanese"});
    EXPECT_TRUE(platform::PreferredLocalizations({}).empty());
    Environment(nullptr, nullptr, nullptr, nullptr);
}

TEST(PLocalizations, BundleListsItsLprojFolders)
{
    CTestFolder bundle;
    // Only German and English qualify: one of the others is hidden, and Sounds lacks the suffix.
    // German is created first but expected second, as the list is sorted by name.
    for (const char* d : {"German.lproj", "English.lproj", ".hidden.lproj", "Sounds"}) mkdir((bundle / d).c_str(), 0700);
    CTestFolder::Write(bundle / "Fake.lproj", "a file, not a folder");
    const char* saved = std::getenv("MARLET_RESOURCES");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    std::string keep = saved ? saved : "";
    setenv("MARLET_RESOURCES", bundle.Path().c_str(), 1);
    BReloadResources();
    EXPECT_EQ(platform::BundleLocalizations(), (Names{"English", "German"}));
    setenv("MARLET_RESOURCES", keep.c_str(), 1);
    BReloadResources();
}

} // namespace
