// The bundle: where its resources live and its localized strings table.
#pragma once
#include <string>

// The resources folder as a path ending in "/": $MARLET_RESOURCES when set, else
// share/marlet beside the bin/ folder of the running program, else the source tree's
// resources folder. Found once; the text stays valid for the run.
const char* BGetResourcesFolder();

// The text of a key in the bundle's strings table (<resources>/English.lproj/
// Localizable.strings), or null when the table lacks the key or cannot be read.
// The table is read at the first lookup; the text stays valid until a reload.
const std::u16string* BGetLocalizedString(const char* key);

// Forgets the folder and the table, so the next call finds and reads them again
// (tests change $MARLET_RESOURCES between cases).
void BReloadResources();

// Parses the text of a strings table ("key" = "value"; lines, comments, escapes) into
// the pairs it holds, calling add for each; answers the number of pairs. Bad lines are
// skipped up to their ";".
size_t BParseStringsTable(const std::string& bytes,
                          void (*add)(void* context, const std::string& key, const std::u16string& value),
                          void* context);
