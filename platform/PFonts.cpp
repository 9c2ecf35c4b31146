/*
 * Lists the installed font families through fontconfig and answers which of them cover a language.
 * The first call to either public function builds the list, and later calls read the same one. A
 * family's position therefore stays fixed, so a caller can walk from 1 to FontCount and ask about
 * each.
 */
#include "PFonts.h"

#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <map>
#include <set>
#include <vector>

namespace {
struct Family {
    std::string name;
    std::set<std::string> langs; // union over the family's faces
};

// Read once: the font list does not change while the program runs.
const std::vector<Family>& Families()
{
    // The static initialiser runs once, even with several threads. The vector is never deleted, so
    // references to it stay valid until exit.
    static std::vector<Family>* list = [] {
        auto* out = new std::vector<Family>;
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) return out;
        FcPattern* pat = FcPatternCreate();
        FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_LANG, nullptr);
        FcFontSet* set = pat && os ? FcFontList(config, pat, os) : nullptr;
        std::map<std::string, std::set<std::string>> byName;
        if (set) {
            for (int i = 0; i < set->nfont; i++) {
                FcChar8* fam = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &fam) != FcResultMatch || !fam) continue;
                // The entry is made before the languages are read, so a family without language
                // data still counts; faces of one family add to the same set.
                auto& langs = byName[(const char*)fam];
                FcLangSet* ls = nullptr;
                if (FcPatternGetLangSet(set->fonts[i], FC_LANG, 0, &ls) != FcResultMatch || !ls) continue;
                if (FcStrSet* strs = FcLangSetGetLangs(ls)) {
                    if (FcStrList* it = FcStrListCreate(strs)) {
                        while (FcChar8* l = FcStrListNext(it)) langs.insert((const char*)l);
                        FcStrListDone(it);
                    }
                    FcStrSetDestroy(strs);
                }
            }
            FcFontSetDestroy(set);
        }
        if (os) FcObjectSetDestroy(os);
        if (pat) FcPatternDestroy(pat);
        FcConfigDestroy(config);
        // The map hands the names out sorted and without duplicates, which sets the index order.
        for (auto& [name, langs] : byName) out->push_back(Family{name, std::move(langs)});
        return out;
    }();
    return *list;
}

// "zh-tw" is covered by "zh-tw"; "en" also by any "en-xx".
bool Covers(const std::set<std::string>& langs, const std::string& lang)
{
    if (langs.count(lang)) return true;
    if (lang.find('-') != std::string::npos) return false;
    // For "en" the search starts at "en-", so "en-gb" matches while "eng" does not. A tag with a
    // region never falls back to its bare language.
    auto it = langs.lower_bound(lang + "-");
    return it != langs.end() && it->compare(0, lang.size() + 1, lang + "-") == 0;
}
} // namespace

namespace platform {

long FontCount() { return (long)Families().size(); }

bool FontFamilyForLang(long index, const char* lang, std::string& family)
{
    const auto& list = Families();
    // Tested before the subtraction, since index 0 would wrap to a huge position. On false, family
    // is left as it was.
    if (index < 1 || index > (long)list.size() || !lang) return false;
    const Family& f = list[(size_t)index - 1];
    if (!Covers(f.langs, lang)) return false;
    family = f.name;
    return true;
}

} // namespace platform
