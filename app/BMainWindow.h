// The main window: drops of documents and folders, the File menu, and the list of the
// documents converted (kept between runs with the full interface), with its commands to
// convert an entry again, show its folder and remove it.
#pragma once
#include <string>

#include "BArrays.h"
#include "BWindows.h"

class CMainWindow : public CWindow {
public:
    enum : int16_t {
        kSizeLeft = 5000, kSizeBottom = 5001, kDumpMessages = 5003, kOpenIntermediate = 5004, kKeepBox = 5005,
        kList = 5007, kConvertAgain = 5008, kReveal = 5009, kRemove = 5010,
    };
    // Makes the window gMainWindow and shows it.
    CMainWindow();
    // Saves the frame into the preferences and, with the full interface, the list file.
    ~CMainWindow() override;

    int16_t HandleInitialize() override;
    int16_t HandleUpdate() override;
    int16_t HandleCommand(int32_t command) override;
    // The close box quits.
    void HandleClose() override;
    // A double click converts the entry again.
    void HandleActivate(int32_t command, int32_t row) override;
    int16_t DragRecive(const std::vector<std::string>& paths, bool option) override;

    void PopulateHelpMenu();
    void UpdateRecentList();
    void LoadRecentList();
    void SaveRecentList();
    // The selected row (from 1) and its entry, or 0 and null.
    int32_t GetRecentFile(CType** entry);
    void LaunchHelpFile(int32_t command);

    int32_t AddType(const CType& entry, short ordered) { return fList->AddType(entry, ordered); }
    int32_t DelType(CType& entry) { return fList->DelType(entry); }
    int32_t GetType(CType& entry) { return fList->GetType(entry); }
    CType* GetType(int32_t position) { return fList->GetType(position); }
    CType* GetTypeByCmnd(int32_t command) { return fList->GetTypeByCmnd(command); }
    int32_t UniqueCmnd() { return fList->UniqueCmnd(); }
    void DeleteAll() { fList->DeleteAll(); }
    CTypeArray* List() { return fList; }

    // The .desktop entry and the default application of .docx and .xlsx files; asks
    // question 10136 first unless force is 1, and only while the entry is missing or
    // another program opens one of the two kinds. Answers 1 when they were installed.
    int16_t InstallDefaultApplication(int16_t force);
    // The row text of an entry: its number and its full path.
    static std::u16string RowText(int32_t position, const CType& entry);

private:
    void EnableEntryCommands(int16_t on);
    CTypeArray* fList;
    int32_t fHelpCount = 0;
};

extern CMainWindow* gMainWindow;

// Converts the entry again once the conversion that runs has ended.
void RequestEntry(const CType& entry);
// Deletes the main window (DoExit).
void CloseMainWindow();
// The list file's path (localized string 10704 in the base folder).
std::string ListFilePath();
// The list file's bytes for the entries and back: UTF-16 big-endian lines ending in
// U+000D U+000A; paths of lines whose items exist are given to add.
std::string EncodeList(CTypeArray& list);
void DecodeList(const std::string& bytes, std::vector<std::u16string>& paths);
