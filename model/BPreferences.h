// The user's settings: one fixed record of 10564 bytes, stored big-endian field by field
// in the preferences file, with one converter-settings record per source kind, and the
// per-request conversion settings.
#pragma once
#include <cstdint>

#include "BUniTypes.h"

enum : int32_t { kConverterPrefsSize = 4166, kPreferencesSize = 10564 };

// Destination modes and open-after modes of a converter-settings record.
enum : int16_t { kNextToSource = 0, kChosenFolder = 1, kAskEachTime = 2 };
enum : int16_t { kOpenNothing = 0, kOpenDefault = 1, kOpenChosen = 2 };

// Sub-story policies of the export engine.
enum : int16_t { kPolicyDrop = 1, kPolicyInPlace = 2, kPolicyNumbered = 3 };

extern const char kDefaultDocxExporter[];
extern const char kDefaultXlsxExporter[];

struct ConverterPrefs {
    char exporterName[64];        // 0: NUL-terminated name of an export descriptor
    int16_t destinationMode;      // 64
    HFSUniStr255 chosenDisplay;   // 66: volume name when the chosen folder is a volume's root
    HFSUniStr255 chosenName;      // 578
    HFSUniStr255 chosenParent;    // 1090: full path
    int16_t openAfter;            // 1602
    HFSUniStr255 appName;         // 1604
    HFSUniStr255 appFolder;       // 2116: full path
    HFSUniStr255 destDisplay;     // 2628: shown in the prompt of a repeated question
    HFSUniStr255 askedName;       // 3140
    int16_t redirectCount;        // 3652
    HFSUniStr255 askedParent;     // 3654: full path
};

struct Preferences {
    int16_t reserved0;            // 0
    int16_t dumpMessages;         // 2: 1 dumps every message block of an import
    int16_t openIntermediate;     // 4: 1 opens each intermediate document
    int16_t checkBox5005;         // 6
    int16_t dontAskContextual;    // 8
    int16_t dontAskMappings;      // 10
    int16_t dontAskManyResults;   // 12: question 10138
    int16_t dontAskUnrecognised;  // 14: question 10139
    int16_t answerUnrecognised;   // 16: the last answer to 10139
    int16_t datedNames;           // 18
    int16_t savedFrameInterface;  // 20
    ConverterPrefs docx;          // 22
    ConverterPrefs xlsx;          // 4188
    int16_t keepLog;              // 8354: 0 none, 1 logs folder, 2 chosen folder
    HFSUniStr255 logFolderName;   // 8356
    int16_t endOfRun;             // 8868: 1 sound, 2 notification
    HFSUniStr255 logFolderParent; // 8870
    HFSUniStr255 soundName;       // 9382
    HFSUniStr255 soundsFolder;    // 9894
    int16_t tablePolicy;          // 10406
    int16_t subStoryModes[10];    // 10408: index kind + 1 for story kinds 1 to 8
    int16_t numberedLines[10];    // 10428: the same index
    uint8_t reserved10448[24];    // 10448
    // 10472: 1 when the last answer to question 10138 was no; stands for the answer
    // while that question is not asked (the slot was reserved and 0).
    int16_t manyResultsRefused;
    uint8_t padding10474[2];      // 10474
    uint8_t reserved10476[52];    // 10476
    int16_t frameSaved;           // 10528
    int16_t frameTop;             // 10530
    int16_t frameLeft;            // 10532
    int16_t frameHeight;          // 10534
    int16_t frameWidth;           // 10536
    uint8_t padding10538[2];      // 10538
    double reserved10540[3];      // 10540

    // The sub-story policy and numbered-line flag of story kind 1 to 8 (0 otherwise).
    int16_t SubStoryPolicy(int16_t kind) const;
    int16_t NumberedLine(int16_t kind) const;
};

// The conversion settings of a request (not stored).
struct ConversionSettings {
    int16_t textShare;      // percentage of each story that is exported
    uint8_t switches;       // 0x80 pictures pass, 0x40 table anchors pass, 0x20 set
    uint16_t subStoryMask;  // bit kind - 1: the engine may pass story kind 1 to 8
};
enum : uint8_t { kSettingsPictures = 0x80, kSettingsTables = 0x40, kSettingsSet = 0x20 };

extern Preferences gPreferences;
// Holds the values of GetConversionSettings from the start, so that a run that never
// called it still exports whole stories.
extern ConversionSettings gSettings;

// The whole record to 0, then the defaults: "RTF" for .docx and "CSV" for .xlsx sources,
// both opened after converting, and the bundle's sounds folder.
void SetDefaultPreferences(Preferences& prefs);

// The record as stored: exactly kPreferencesSize bytes, big-endian, field by field.
void EncodePreferences(const Preferences& prefs, uint8_t* bytes);
// Reads a stored record. Lengths of names are held to 255 and names of 64 bytes end in
// a 0 byte, so that nothing read can reach past a field.
void DecodePreferences(const uint8_t* bytes, Preferences& prefs);

// The preferences file (localized string 10702 in the preferences folder): a file of
// exactly the record's size replaces gPreferences; a file of any other size is deleted
// and gPreferences stays. Failures are swallowed.
void ReadPreferences();
// Writes gPreferences into the preferences file: into a new file beside it that then
// replaces it, so that a crash never leaves a torn record. Failures are swallowed;
// answers 0 or the failure's code.
int16_t WritePreferences();

// gSettings to 100 %, 0xE0 and 255. The settings file holds nothing the system reads.
void GetConversionSettings();
