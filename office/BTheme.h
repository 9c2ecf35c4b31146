// The document theme: its colour scheme and its major and minor fonts.
#pragma once
#include <cstdint>

#include <libxml/tree.h>

#include "BArray.h"
#include "BBase.h"
#include "BColor.h"

class CStream;

struct XThemeFont {
    uint32_t script; // four-letter script code, first letter in the high byte
    char* typeface;  // owned
};

struct XThemeColor {
    RGBColor color;
    char* name; // owned: the scheme slot's element name
};

// One font collection (majorFont or minorFont).
class CThemeFonts : public CArray {
public:
    CThemeFonts();
    ~CThemeFonts() override;

    virtual short LoadFonts(xmlNode* collection, char* latinLang, char* eaLang, char* csLang);
    virtual void AddThemeFont(uint32_t script, char const* typeface);
    virtual char* GetThemeFont(uint32_t script);

    char* fLatin;
    char* fEastAsian;
    char* fComplex;
};

// The colour scheme, in document order.
class CThemeColors : public CArray {
public:
    CThemeColors();
    ~CThemeColors() override;

    virtual void ReadAdditionalAttributes(xmlNode* element, RGBColor& color);
    virtual void ReadHSLColor(xmlNode* element, RGBColor& color);
    virtual void ReadPresetColor(xmlNode* element, RGBColor& color);
    virtual void ReadSchemeColor(xmlNode* element, RGBColor& color);
    virtual void ReadRGBColor(xmlNode* element, RGBColor& color);
    virtual void ReadHRGBColor(xmlNode* element, RGBColor& color);
    virtual void ReadSysColor(xmlNode* element, RGBColor& color);
    virtual short LoadColors(xmlNode* slot);
    virtual void AddThemeColor(char const* name, RGBColor color);
    virtual RGBColor GetThemeColor(int32_t index);
};

class CTheme : public CBase {
public:
    CTheme();
    ~CTheme() override;

    virtual short Load(xmlNode* root, char* latinLang, char* eaLang, char* csLang);
    virtual short Read(CStream*);
    virtual short Write(CStream*);
    virtual short LoadFonts(xmlNode* fontScheme, char* latinLang, char* eaLang, char* csLang);
    virtual short LoadColors(xmlNode* clrScheme);
    // The typeface stays the theme's; null for an unknown code or an empty slot.
    virtual char* GetThemeFont(short code);
    virtual RGBColor GetThemeColor(int32_t index);

    CThemeFonts* fMajor;
    CThemeFonts* fMinor;
    CThemeColors* fColors;
};

RGBQuad HSL2RGB(double h, double s, double l);
