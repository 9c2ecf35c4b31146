#include "PFonts.h"

#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <vector>

namespace {
struct Family {
    std::string name;
    FcLangSet* langs; // union over the family's faces; kept for the process
};

// Read once: the font list does not change while the program runs.
const std::vector<Family>& Families()
{
    static std::vector<Family>* list = [] {
        auto* out = new std::vector<Family>;
        if (!FcInit()) return out;
        FcPattern* pat = FcPatternCreate();
        FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_LANG, nullptr);
        FcFontSet* set = pat && os ? FcFontList(nullptr, pat, os) : nullptr;
        if (set) {
            for (int i = 0; i < set->nfont; i++) {
                FcChar8* fam = nullptr;
                FcLangSet* ls = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &fam) != FcResultMatch || !fam) continue;
                FcPatternGetLangSet(set->fonts[i], FC_LANG, 0, &ls);
                std::string name = (const char*)fam;
                auto it = std::find_if(out->begin(), out->end(), [&](const Family& f) { return f.name == name; });
                if (it == out->end()) {
                    out->push_back(Family{name, ls ? FcLangSetCopy(ls) : FcLangSetCreate()});
                } else if (ls) {
                    FcLangSet* u = FcLangSetUnion(it->langs, ls);
                    if (u) {
                        FcLangSetDestroy(it->langs);
                        it->langs = u;
                    }
                }
            }
            FcFontSetDestroy(set);
        }
        if (os) FcObjectSetDestroy(os);
        if (pat) FcPatternDestroy(pat);
        std::sort(out->begin(), out->end(), [](const Family& a, const Family& b) { return a.name < b.name; });
        return out;
    }();
    return *list;
}
} // namespace

namespace platform {

long FontCount() { return (long)Families().size(); }

bool FontFamilyForLang(long index, const char* lang, std::string& family)
{
    const auto& list = Families();
    if (index < 1 || index > (long)list.size() || !lang) return false;
    const Family& f = list[(size_t)index - 1];
    if (!f.langs || FcLangSetHasLang(f.langs, (const FcChar8*)lang) == FcLangDifferentLang) return false;
    family = f.name;
    return true;
}

} // namespace platform
