// The installed fonts, through fontconfig: one entry per family, in family order.
#pragma once
#include <string>

namespace platform {

// Number of font families installed.
long FontCount();
// The family of font index (from 1) when it has glyphs for the language
// (an RFC 3066 tag such as "ja" or "zh-tw"); false otherwise.
bool FontFamilyForLang(long index, const char* lang, std::string& family);

} // namespace platform
