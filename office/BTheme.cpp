/*
 * Reads a DrawingML theme into three owned parts, major fonts, minor fonts and colours, and
 * answers lookups from them. CTheme::Load walks themeElements and passes the colour scheme slot by
 * slot to CThemeColors and the two font collections to CThemeFonts. Both keep an array of pointers
 * to records they own, numbered from 1. Colours are found by position, so they must be loaded in
 * scheme order; fonts are found by script or by a fixed code. Allocation failures travel as CFail,
 * and the inner loaders turn them into a code that stops the load.
 */
#include "BTheme.h"

#include <cstring>

#include "BAlloc.h"
#include "BFailure.h"
#include "BLanguage.h"
#include "BXMLUtilities.h"

namespace {

char const* const kA = "a";

// Replaces an owned string by a copy of value.
void Replace(char*& slot, char const* value)
{
    // The copy is made first, so a failed allocation leaves the old string in place and the slot
    // shares no memory with value.
    char* copy = XStrDup(value);
    FAILED_NIL(copy);
    XFree(slot);
    slot = copy;
}

// The first four characters packed big-endian; a shorter text is padded with zero bytes.
uint32_t PackScript(char const* s)
{
    uint32_t code = 0;
    bool ended = false;
    for (int i = 0; i < 4; i++) {
        unsigned char c = ended ? 0 : (unsigned char)s[i];
        // Once the closing zero is met, nothing after it is read. Latn gives 0x4C61746E, the two
        // letters ab give 0x61620000 and an empty text gives 0.
        if (c == 0) ended = true;
        code = (code << 8) | c;
    }
    return code;
}

uint32_t ScriptOf(char const* lang)
{
    uint32_t latn = ('L' << 24) | ('a' << 16) | ('t' << 8) | 'n';
    if (!lang || !gLanguage) return latn;
    // The lookup cuts its argument at the first "-", so it gets a copy.
    char tag[64];
    std::strncpy(tag, lang, sizeof tag - 1);
    tag[sizeof tag - 1] = 0;
    return gLanguage->Language2Script(tag);
}

} // namespace

// ---- CThemeFonts

CThemeFonts::CThemeFonts() : CArray(0, sizeof(XThemeFont*)), fLatin(nullptr), fEastAsian(nullptr), fComplex(nullptr) {}

CThemeFonts::~CThemeFonts()
{
    for (int32_t i = 1; i <= GetSize(); i++) {
        XThemeFont* f = nullptr;
        GetElementsAt(i, &f, 1);
        if (f) {
            XFree(f->typeface);
            XFree(f);
        }
    }
    XFree(fLatin);
    XFree(fEastAsian);
    XFree(fComplex);
}

void CThemeFonts::AddThemeFont(uint32_t script, char const* typeface)
{
    XThemeFont* f = (XThemeFont*)XAlloc(sizeof(XThemeFont));
    FAILED_NIL(f);
    f->script = script;
    f->typeface = XStrDup(typeface ? typeface : "");
    if (!f->typeface) {
        XFree(f);
        FAILED_NIL(nullptr);
    }
    try {
        // Until the insertion succeeds the array does not own the record, so a failure must
        // release it here before it is passed on.
        InsertElementsBefore(GetSize() + 1, &f, 1);
    } catch (CFail&) {
        XFree(f->typeface);
        XFree(f);
        throw;
    }
}

char* CThemeFonts::GetThemeFont(uint32_t script)
{
    for (int32_t i = 1; i <= GetSize(); i++) {
        XThemeFont* f = nullptr;
        GetElementsAt(i, &f, 1);
        if (f && f->script == script) return f->typeface;
    }
    return nullptr;
}

short CThemeFonts::LoadFonts(xmlNode* collection, char* latinLang, char* eaLang, char* csLang)
{
    try {
        for (xmlNode* n = collection ? collection->children : nullptr; n; n = n->next) {
            short found = 0;
            if (VerifyNode(n, kA, "latin") || VerifyNode(n, kA, "ea") || VerifyNode(n, kA, "cs")) {
                char* face = GetPropAsChar(n, "typeface", found);
                if (!face) continue;
                char*& slot = VerifyNode(n, kA, "latin") ? fLatin : VerifyNode(n, kA, "ea") ? fEastAsian : fComplex;
                Replace(slot, face);
            } else if (VerifyNode(n, kA, "font")) {
                char* script = GetPropAsChar(n, "script", found);
                if (!script) continue;
                // The script is reduced to a number before the next attribute is read, so nothing
                // depends on its text after that. An empty script gives 0 and is not stored.
                uint32_t code = PackScript(script);
                char* face = GetPropAsChar(n, "typeface", found);
                if (face && code != 0) AddThemeFont(code, face);
            }
        }
        // Filling waits until the whole collection is read, since the font entries per script may
        // follow the three main ones. A slot that is missing or empty takes the face listed for
        // its language's script; with a null language that script is Latn. A slot that already has
        // a name is left alone.
        struct { char** slot; char* lang; } fill[] = {{&fLatin, latinLang}, {&fEastAsian, eaLang}, {&fComplex, csLang}};
        for (auto& f : fill) {
            if (*f.slot && **f.slot) continue;
            char* face = GetThemeFont(ScriptOf(f.lang));
            if (face && *face) Replace(*f.slot, face);
        }
    } catch (CFail& fail) {
        fail.Hook();
        return fail.fError;
    }
    return 0;
}

// ---- CThemeColors

CThemeColors::CThemeColors() : CArray(0, sizeof(XThemeColor*)) {}

CThemeColors::~CThemeColors()
{
    for (int32_t i = 1; i <= GetSize(); i++) {
        XThemeColor* c = nullptr;
        GetElementsAt(i, &c, 1);
        if (c) {
            XFree(c->name);
            XFree(c);
        }
    }
}

void CThemeColors::AddThemeColor(char const* name, RGBColor color)
{
    XThemeColor* c = (XThemeColor*)XAlloc(sizeof(XThemeColor));
    FAILED_NIL(c);
    c->color = color;
    c->name = XStrDup(name ? name : "");
    if (!c->name) {
        XFree(c);
        FAILED_NIL(nullptr);
    }
    try {
        InsertElementsBefore(GetSize() + 1, &c, 1);
    } catch (CFail&) {
        XFree(c->name);
        XFree(c);
        throw;
    }
}

RGBColor CThemeColors::GetThemeColor(int32_t index)
{
    // Spreadsheet cells number the first four crosswise: lt1, dk1, lt2, dk2.
    static int32_t const cross[4] = {1, 0, 3, 2};
    // Entries are stored in scheme order, so the swap turns cell index 0 into 1 and index 2 into
    // 3. Indexes from 4 up are used as they are, and the 1 added below fits the array's numbering:
    // index 2 reads the fourth entry.
    if (index >= 0 && index < 4) index = cross[index];
    RGBColor black = {0, 0, 0};
    if (index < 0 || index >= GetSize()) return black;
    XThemeColor* c = nullptr;
    GetElementsAt(index + 1, &c, 1);
    return c ? c->color : black;
}

void CThemeColors::ReadAdditionalAttributes(xmlNode*, RGBColor&) {}

void CThemeColors::ReadHRGBColor(xmlNode* element, RGBColor& color)
{
    short found = 0;
    char* val = GetPropAsChar(element, "val", found);
    if (val) attr2Color(val, color);
    ReadAdditionalAttributes(element, color);
}

void CThemeColors::ReadSysColor(xmlNode* element, RGBColor& color)
{
    short found = 0;
    // lastClr holds the system colour as the writing program last knew it; the symbolic name in
    // val is not read.
    char* last = GetPropAsChar(element, "lastClr", found);
    if (last) attr2Color(last, color);
    ReadAdditionalAttributes(element, color);
}

void CThemeColors::ReadPresetColor(xmlNode* element, RGBColor& color)
{
    short found = 0;
    char* val = GetPropAsChar(element, "val", found);
    if (val) attr2PresetColor(val, color);
    ReadAdditionalAttributes(element, color);
}

void CThemeColors::ReadHSLColor(xmlNode* element, RGBColor& color)
{
    short found = 0;
    // hue is in 60000ths of a degree, so a full turn is 21600000, and the other two are in 1000ths
    // of a percent: hue 10800000 gives 0.5 and sat 100000 gives 1.
    double h = GetPropAsDouble(element, "hue", found) / 21600000.0;
    double s = GetPropAsDouble(element, "sat", found) / 100000.0;
    double l = GetPropAsDouble(element, "lum", found) / 100000.0;
    RGBQuad q = HSL2RGB(h, s, l);
    color = quad2Color(q);
    ReadAdditionalAttributes(element, color);
}

void CThemeColors::ReadRGBColor(xmlNode* element, RGBColor& color)
{
    static char const* const names[3] = {"r", "g", "b"};
    uint16_t* channels[3] = {&color.red, &color.green, &color.blue};
    for (int i = 0; i < 3; i++) {
        short found = 0;
        double v = GetPropAsDouble(element, names[i], found);
        // A channel that is absent keeps its present value.
        if (!found) continue;
        // 100000 is full strength, scaled to 16 bits: 50000 gives 32767. The test written as !(c >
        // 0) also sends NaN to 0 before the cast, which would be undefined for it.
        double c = v * 65535 / 100000;
        *channels[i] = !(c > 0) ? 0 : c >= 65535 ? 65535 : (uint16_t)c;
    }
    ReadAdditionalAttributes(element, color);
}

void CThemeColors::ReadSchemeColor(xmlNode* element, RGBColor& color)
{
    // A reference to another scheme colour leaves the colour as it was.
    ReadAdditionalAttributes(element, color);
}

short CThemeColors::LoadColors(xmlNode* slot)
{
    // White space between the slots arrives as text nodes; passing over it adds no entry, so
    // positions stay in step.
    if (!slot || slot->type != XML_ELEMENT_NODE) return 0;
    try {
        RGBColor color = {0, 0, 0};
        bool any = false;
        for (xmlNode* n = slot->children; n; n = n->next) {
            if (VerifyNode(n, kA, "srgbClr")) ReadHRGBColor(n, color);
            else if (VerifyNode(n, kA, "sysClr")) ReadSysColor(n, color);
            else if (VerifyNode(n, kA, "prstClr")) ReadPresetColor(n, color);
            else if (VerifyNode(n, kA, "hslClr")) ReadHSLColor(n, color);
            else if (VerifyNode(n, kA, "scrgbClr")) ReadRGBColor(n, color);
            else if (VerifyNode(n, kA, "schemeClr")) ReadSchemeColor(n, color);
            else continue;
            // With several colour children the later ones work on the same variable, and one entry
            // is added for the slot. A scheme reference on its own also counts, and stores the
            // starting black.
            any = true;
        }
        if (any) AddThemeColor((char const*)slot->name, color);
    } catch (CFail& fail) {
        fail.Hook();
        return fail.fError;
    }
    return 0;
}

// ---- CTheme

CTheme::CTheme() : fMajor(nullptr), fMinor(nullptr), fColors(nullptr)
{
    try {
        fMajor = new CThemeFonts;
        fMinor = new CThemeFonts;
        fColors = new CThemeColors;
    } catch (CFail&) {
        // A constructor that throws gets no destructor call, so the parts already made are
        // released here. The null starting values mark the ones not yet reached.
        deleteIf(fMajor);
        deleteIf(fMinor);
        deleteIf(fColors);
        throw;
    } catch (std::bad_alloc&) {
        deleteIf(fMajor);
        deleteIf(fMinor);
        deleteIf(fColors);
        FAILED_NIL(nullptr);
    }
}

CTheme::~CTheme()
{
    deleteIf(fMajor);
    deleteIf(fMinor);
    deleteIf(fColors);
}

short CTheme::Read(CStream*) { return 0; }
short CTheme::Write(CStream*) { return 0; }

short CTheme::Load(xmlNode* root, char* latinLang, char* eaLang, char* csLang)
{
    if (!root) return 0;
    for (xmlNode* n = root->children; n; n = n->next) {
        if (!VerifyNode(n, kA, "themeElements")) continue; // objectDefaults, extra schemes, extLst
        for (xmlNode* e = n->children; e; e = e->next) {
            short code = 0;
            if (VerifyNode(e, kA, "clrScheme")) code = LoadColors(e);
            else if (VerifyNode(e, kA, "fontScheme")) code = LoadFonts(e, latinLang, eaLang, csLang);
            if (code) return code;
        }
    }
    return 0;
}

short CTheme::LoadFonts(xmlNode* fontScheme, char* latinLang, char* eaLang, char* csLang)
{
    for (xmlNode* n = fontScheme ? fontScheme->children : nullptr; n; n = n->next) {
        short code = 0;
        if (VerifyNode(n, kA, "majorFont")) code = fMajor->LoadFonts(n, latinLang, eaLang, csLang);
        else if (VerifyNode(n, kA, "minorFont")) code = fMinor->LoadFonts(n, latinLang, eaLang, csLang);
        if (code) return code;
    }
    return 0;
}

short CTheme::LoadColors(xmlNode* clrScheme)
{
    for (xmlNode* n = clrScheme ? clrScheme->children : nullptr; n; n = n->next) {
        short code = fColors->LoadColors(n);
        if (code) return code;
    }
    return 0;
}

char* CTheme::GetThemeFont(short code)
{
    char* face = nullptr;
    // Codes -99 to -96 read the major fonts and -95 to -92 the minor ones; in both runs the
    // complex face comes before the East Asian one.
    switch (code) {
    case -99: case -98: face = fMajor->fLatin; break;
    case -97: face = fMajor->fComplex; break;
    case -96: face = fMajor->fEastAsian; break;
    case -95: case -94: face = fMinor->fLatin; break;
    case -93: face = fMinor->fComplex; break;
    case -92: face = fMinor->fEastAsian; break;
    default: return nullptr;
    }
    return face && *face ? face : nullptr;
}

RGBColor CTheme::GetThemeColor(int32_t index) { return fColors->GetThemeColor(index); }

RGBQuad HSL2RGB(double h, double s, double l)
{
    // v is the largest channel and m the smallest; mid1 rises and mid2 falls between them within a
    // sixth of the hue circle. For h 0.5, s 1, l 0.5: v is 1, m is 0, the sextant is 3 and fract
    // is 0, which gives red 0, green 1, blue 1.
    double v = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    double r, g, b;
    if (v <= 0) {
        r = g = b = l;
    } else {
        double m = 2 * l - v;
        double sv = (v - m) / v;
        double h6 = h * 6;
        // Hues outside 0..1 (and NaN) give the grey of the luminance.
        int sextant = (h >= 0 && h < 1) ? (int)h6 : -1;
        double fract = h6 - sextant;
        double vsf = v * sv * fract;
        double mid1 = m + vsf, mid2 = v - vsf;
        switch (sextant) {
        case 0: r = v; g = mid1; b = m; break;
        case 1: r = mid2; g = v; b = m; break;
        case 2: r = m; g = v; b = mid1; break;
        case 3: r = m; g = mid2; b = v; break;
        case 4: r = mid1; g = m; b = v; break;
        case 5: r = v; g = m; b = mid2; break;
        default: r = g = b = l; break;
        }
    }
    auto channel = [](double x) -> uint16_t {
        double c = x * 255;
        return !(c > 0) ? 0 : c >= 255 ? 255 : (uint16_t)c;
    };
    return RGBQuad{channel(r), channel(g), channel(b)};
}
