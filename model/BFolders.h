// The system's well-known folders, found or created on demand, and the destination
// folder of each output by the destination mode of its converter settings.
#pragma once
#include <cstdint>

#include "BUniTypes.h"

struct ConverterPrefs;

// Set once each at start-up (GetBaseFolder ... GetLogsFolder) and never changed; each is a
// folder path ending in "/". gTempFolder lives with the file object.
extern HFSUniStr255 gBaseFolder;
extern HFSUniStr255 gWorkFolder;
extern HFSUniStr255 gLogsFolder;

// The folder that holds the program, closed.
void GetBaseFolder();
// How long an intermediate document is kept, in seconds.
enum : long { kIntermediateLife = 7L * 24 * 60 * 60 };
// gTempFolder: the private folder on disk (platform::PrivateCacheFolder) plus the subfolder
// of localized string 10725, created when missing, private; the documents there older than
// kIntermediateLife are removed. "/" when that fails.
void GetTempFolder();
// gWorkFolder: the Desktop (not created here).
void GetWorkFolder();
// gLogsFolder: Documents plus the subfolder of localized string 10723 (not created here);
// "/" when that fails.
void GetLogsFolder();
// Makes the folder and its missing parents, for the first thing written into it.
bool MakeFolder(const HFSUniStr255& folder);

// Each answers a path in a static buffer of its own, overwritten by its next call.
// The default output folder: Documents plus the subfolder of localized string 10724,
// created when missing; on failure Documents itself, or "/".
HFSUniStr255* GetOutputFolder();
// The preferences folder (created when missing), closed.
HFSUniStr255* GetPreferencesFolder();
// The full path of the bundle resource of that name, localized first; empty when there
// is none.
uint16_t* GetLocalizedFileName(const uint16_t* name);

// The destination folder of one output, or null for the source's own folder: mode 1 the
// chosen folder, mode 2 asks for a folder; while the folder is not writable it asks again
// (and then keeps the answer as the chosen folder, mode 1). A cancelled dialog raises the
// silent cancel -9999. Null settings give null.
HFSUniStr255* CreateDestinationPath(ConverterPrefs*& settings);

// Brings the application to the front before a folder prompt.
void GetInFront();
