/*
 * Finds the localizations a bundle has and orders them by the user's language settings.
 * BundleLocalizations reads the folder names; PreferredLocalizations turns the environment into a
 * ranked list, where AddLocale proposes names for each locale and Add keeps those that are
 * available and not yet listed. The order of the Add calls is therefore the order of preference.
 */
#include "PLocalizations.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "BResources.h"

namespace platform {

namespace {

// Language codes and the names that bundles give their localizations.
const struct {
    const char* code;
    const char* name;
} kNames[] = {
    {"en", "English"}, {"ja", "Japanese"}, {"fr", "French"},   {"de", "German"},
    {"it", "Italian"}, {"es", "Spanish"},  {"nl", "Dutch"},    {"sv", "Swedish"},
    {"da", "Danish"},  {"no", "Norwegian"}, {"nb", "Norwegian"}, {"fi", "Finnish"},
    {"pt", "Portuguese"},
};

// The language part of a locale name ("pt_BR.UTF-8" gives "pt"); empty for the C locale.
std::string LanguageOf(const std::string& locale)
{
    std::string lang = locale.substr(0, locale.find_first_of("_.@"));
    if (lang == "C" || lang == "POSIX") return "";
    for (char& c : lang) c = (char)std::tolower((unsigned char)c);
    return lang;
}

// Names must match exactly, case included. A repeated name keeps its earlier, better place.
void Add(std::vector<std::string>& out, const std::vector<std::string>& available, const std::string& name)
{
    if (name.empty()) return;
    if (std::find(available.begin(), available.end(), name) == available.end()) return;
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
}

// Adds the localizations that a locale or language name stands for: the bundle's own
// name for the language, then the code itself (a bundle may name folders "fr.lproj").
void AddLocale(std::vector<std::string>& out, const std::vector<std::string>& available, const std::string& locale)
{
    // For "pt_BR.UTF-8" the names tried are "Portuguese", "pt" and "pt_BR", in that order. For
    // plain "fr" the last two are equal and Add drops the second.
    std::string lang = LanguageOf(locale);
    if (lang.empty()) return;
    for (const auto& n : kNames)
        if (lang == n.code) Add(out, available, n.name);
    Add(out, available, lang);
    std::string whole = locale.substr(0, locale.find_first_of(".@"));
    Add(out, available, whole);
}

} // namespace

std::vector<std::string> BundleLocalizations()
{
    std::vector<std::string> names;
    const char* folder = BGetResourcesFolder();
    if (!folder) return names;
    DIR* dir = opendir(folder);
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        const std::string ext = ".lproj";
        // Leaves out hidden entries and a bare ".lproj", which would give an empty name.
        if (name.size() <= ext.size() || name[0] == '.') continue;
        if (name.compare(name.size() - ext.size(), ext.size(), ext) != 0) continue;
        struct stat st;
        // The folder and the name are joined as they are, so the folder must end in a slash. stat
        // follows links, so a link to a folder counts.
        if (stat((std::string(folder) + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        names.push_back(name.substr(0, name.size() - ext.size()));
    }
    closedir(dir);
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> PreferredLocalizations(const std::vector<std::string>& available)
{
    std::vector<std::string> out;
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string s = list;
        size_t start = 0;
        while (start <= s.size()) {
            size_t end = s.find(':', start);
            if (end == std::string::npos) end = s.size();
            AddLocale(out, available, s.substr(start, end - start));
            start = end + 1;
        }
    }
    // Only the first of these that is set and not empty counts, even when nothing matches it. With
    // LANGUAGE "de:fr", LANG "en_US.UTF-8" and all three languages available, the result is
    // German, French, English.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value) {
            AddLocale(out, available, value);
            break;
        }
    }
    Add(out, available, "English");
    return out;
}

} // namespace platform
