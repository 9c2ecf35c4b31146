// The localizations of the bundle: the "<Name>.lproj" folders of its resources folder,
// and which of them the user prefers by the environment's language settings.
#pragma once
#include <string>
#include <vector>

namespace platform {

// The names of the bundle's localizations (the folder names without ".lproj"), sorted.
std::vector<std::string> BundleLocalizations();

// The localizations the user prefers, best first: those that match $LANGUAGE (a list
// separated by ":"), $LC_ALL, $LC_MESSAGES or $LANG, in that order, then the bundle's
// development localization "English" when it has one. Empty when none is available.
std::vector<std::string> PreferredLocalizations(const std::vector<std::string>& available);

} // namespace platform
