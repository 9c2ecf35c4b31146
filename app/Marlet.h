// The application: start-up, the documents a command line names, the conversion request
// with its log, sound and notification, and shutdown.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <libxml/xmlerror.h>

#include "BUniTypes.h"

class CTypeArray;
struct ConverterPrefs;
struct Preferences;

// 1 when the marker file (localized string 10705) stands in the base folder.
extern int16_t gFullInterface;
// 1 once the application was opened by the user rather than to open documents.
extern int16_t gWasStarted;
// The list of the documents that a request takes on, where the engine marks how each fared
// (the main window's list, when there is one, takes those outcomes after the request);
// null between requests.
extern CTypeArray* gDocumentList;
// The first preferred localization of the bundle ("English"); an owned copy, or null.
extern char* CURRENT_LANGUAGE;

// The language and Unicode-block tables (a failure there is raised), then the interface
// language and the encoding of 8-bit localized texts (a failure there is swallowed).
void GetEncodingAndLanguage();

// The start procedure: the XML error hook, the number-format settings, both translator
// registries, the default preferences, the shared package reader and the preferences file.
// Failures of the first steps are raised; the preferences file never fails it.
void DoStart();

// libxml2's structured-error hook: a fatal error is shown (message 10117) unless the
// registry is only probing files. The hook returns to the library; the parse it ends
// answers the silent code, which ends that document's conversion.
void DoStructuredErrorFunction(void* context, xmlError* error);

// A stop alert before any window exists: printf rules, at most 255 characters, on stderr.
void BareAlert(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Each path as a job entry of the list, in name order: made absolute, its folder resolved,
// its name kept as given. A path that does not exist or does not fit a name is shown and
// left out, the others are still taken; answers the number left out.
int32_t MakeJobEntries(const std::vector<std::string>& paths, CTypeArray& input);

// The documents of one open-documents request: each path becomes a job entry of the input
// list in name order and the request runs. A path that cannot be taken is shown and
// counted as not converted; the others still convert. Answers 0 (or the code of a failure
// of the request itself) and, in failed, the number of documents that were not converted. Quits when the
// application was launched only to open documents.
int16_t OpenDocuments(const std::vector<std::string>& paths, int16_t askPreferences, int32_t& failed);

// One conversion request over the input list; the engine adds each converted document to
// the result list of its kind (word processing, spreadsheets). Never raises.
void DoConvert(CTypeArray* input, CTypeArray* wordResults, CTypeArray* sheetResults, int16_t askPreferences);

// The paragraph of the notification for the documents of one source kind ("docx" or
// "xlsx"): how many, by which exporter, and where they went. At most room units with the
// terminating 0.
void BuildNotification(ConverterPrefs& settings, const char* kind, int32_t count, uint16_t* out, size_t room);

// The name of a request's log file for a moment (localized string 10002 with the year,
// month, day, hour, minute and second).
void MakeLogName(const tm& when, HFSUniStr255& name);
// The log name with " n" before its extension, for the n-th run started in that second.
void NumberLogName(HFSUniStr255& name, int n);

// The preferences window on the given record (gPreferences when null); the flag, when
// given, is set to 1 when the window closes with its button for this request only. The
// preferences file is written whichever way the window closed.
void DoPreferences(Preferences* prefs, int16_t* requestOnly);

// Shutdown: the preferences file is written and the application stops taking requests.
void DoExit();
// 1 once DoExit has run.
extern int16_t gQuitting;

// The process entry of the command line: options, start-up, the documents of the
// arguments, shutdown. Answers the exit status: 0 when every document was converted.
int MarletMain(int argc, char** argv);
