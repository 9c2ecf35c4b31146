// The preferences window: a modal window over a working copy of a preferences record,
// written back only when the user confirms, for good (OK) or for this request only.
#pragma once
#include "BPreferences.h"
#include "BWindows.h"

class CPrefWindow : public CWindow {
public:
    enum : int16_t {
        kOK = 4000, kCancel, kThisRequest, kTabs,
        kDocxExporter = 4005, kDocxDest = 4007, kDocxDestText, kDocxOpen, kDocxOpenLabel, kDocxOpenWith, kDocxAppText,
        kXlsxExporter = 4014, kXlsxDest = 4016, kXlsxDestText, kXlsxOpen, kXlsxOpenLabel, kXlsxOpenWith, kXlsxAppText,
        kKeepLog = 4022, kLogLabel, kLogWhere, kLogText, kShowLog,
        kSound = 4028, kNotify, kSoundMenu,
        kAskMappings = 4032, kAskContextual = 4034, kAskMany, kAskUnknown,
    };
    // requestOnly may be null: the button for this request only is then disabled.
    CPrefWindow(Preferences* record, int16_t* requestOnly);
    ~CPrefWindow() override;

    // Shows the window modally; when it closes with OK or for this request, the copy
    // replaces the record. The owner deletes the window afterwards.
    void Run();

    int16_t HandleInitialize() override;
    int16_t HandleUpdate() override;
    int16_t HandleCommand(int32_t command) override;
    // The close box cancels.
    void HandleClose() override;

    int16_t GetSpecificApplication(HFSUniStr255& name, HFSUniStr255& folder);
    int16_t GetSpecificFolder(HFSUniStr255& name, HFSUniStr255& parent, HFSUniStr255* display);
    void PopulateSoundsMenu();
    void UpdateDestination(ConverterPrefs& settings, int16_t text);
    void UpdateOpenWith(ConverterPrefs& settings, int16_t text);
    void UpdateKeepLog();
    void SwitchTabs();

    Preferences& Copy() { return *fCopy; }

private:
    struct Kind {
        ConverterPrefs& settings;
        int16_t exporter, dest, destText, open, openLabel, openWith, appText;
    };
    Kind KindOf(int32_t command);
    void Close(bool apply);

    Preferences* fRecord;
    Preferences* fCopy;
    int16_t* fRequestOnly;
    int16_t fClose = 0;
    int16_t fApply = 0;
};

// The window on the record (gPreferences when null); see DoPreferences.
void RunPreferencesWindow(Preferences* record, int16_t* requestOnly);
