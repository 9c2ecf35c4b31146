// The window base class: one window of the interface files, tied to its object. The
// object receives the window's commands, close requests and drops through virtual
// operations and reads and sets its controls by their window-wide numbers (id base plus
// the index the interface file gives them).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BBase.h"
#include "BUniTypes.h"
#include "PQuickDraw.h"
#include "PWindowHost.h"

// UTF-8 and 16-bit texts (an unpaired surrogate or a bad byte becomes U+FFFD).
std::u16string WUnits(const std::string& utf8);
std::string WUTF8(const std::u16string& units);
std::u16string WUnits(const uint16_t* text);
std::u16string WUnits(const HFSUniStr255& name);

class CWindow : public CBase, public PWindowSink {
public:
    // Creates the window of that name from the interface files through the installed
    // host; a window the files do not hold (or no host) fails with code 12. Not shown.
    CWindow(const char* name, const char* signature, int16_t idBase);
    ~CWindow() override;

    virtual int16_t HandleInitialize() { return 0; }
    // Enables and disables the menu commands while this window is in front.
    virtual int16_t HandleUpdate() { return 0; }
    virtual int16_t HandleCommand(int32_t) { return 0; }
    // The close box: hides the window unless a window says otherwise.
    virtual void HandleClose() { SetWindowVisible(0); }
    // A double click on a row (from 1) of a list.
    virtual void HandleActivate(int32_t, int32_t) {}
    virtual void AlignOnParent() {}
    virtual void BringToFront();

    void SetControlText(int16_t n, const HFSUniStr255& text);
    // At most 255 units.
    void GetControlText(int16_t n, HFSUniStr255& text);
    void SetControlText(int16_t n, const uint16_t* text);
    // The text and a 0 unit, cut at a character boundary to fit room units.
    void GetControlText(int16_t n, uint16_t* text, size_t room);
    // UTF-8, the interface encoding on this system.
    void SetControlText(int16_t n, const char* text);
    void GetControlText(int16_t n, char* text, size_t room);
    void SetControlText(int16_t n, long number);
    long GetControlText(int16_t n);
    void SetControlString(int16_t n, const std::u16string& text);
    std::u16string GetControlString(int16_t n);

    void AddComboboxText(int16_t n, const uint16_t* text);
    void AddComboboxText(int16_t n, const char* text);
    void RemoveComboboxItem(int16_t n, int16_t index); // index from 0
    // Selects the first item equal to text, case ignored; no match changes nothing.
    void SetComboboxText(int16_t n, const char* text);
    void GetComboboxText(int16_t n, uint16_t* text, size_t room);
    void GetComboboxText(int16_t n, char* text, size_t room);
    // Items counted from 0; -1 when nothing is selected.
    void SetComboboxValue(int16_t n, int16_t index);
    int16_t GetComboboxValue(int16_t n);
    int16_t GetComboboxCount(int16_t n);

    void SetCheckboxValue(int16_t n, int16_t value);
    int16_t GetCheckboxValue(int16_t n);

    int16_t GetControlTextHeight(int16_t n);
    void SetControlHeight(int16_t n, int16_t height);
    int16_t GetControlHeight(int16_t n);
    void SetControlWeight(int16_t n, int16_t width);
    int16_t GetControlWeight(int16_t n);
    void SetControlLocation(int16_t n, Point where);
    Point GetControlLocation(int16_t n);
    void SetControlEnable(int16_t n, int16_t flag);
    void SetControlVisible(int16_t n, int16_t flag);

    // 1 shows and brings the window to the front; anything else hides it.
    void SetWindowVisible(int16_t flag);
    void SetWindowTitle(const char* title);
    // v height, h width; 0 keeps that one.
    void SetWindowSize(Point size);
    Point GetWindowSize();
    void SetMenuItemEnabled(int32_t command, int16_t flag);

    // Drag feedback: 2 enter (hilite on), 3 in, 4 leave (hilite off); other messages
    // answer dragNotAcceptedErr (-1857).
    int16_t DragTrack(int16_t message) override;
    // A drop: the hilite goes; the base refuses it (-1857).
    virtual int16_t DragRecive(const std::vector<std::string>& paths, bool option);

    PHostWindow* Host() const { return fWindow.get(); }
    int16_t IdBase() const { return fIdBase; }
    int16_t DragHilite() const { return fDragHilite; }

    // PWindowSink: the host's reports become the operations above.
    void Command(int32_t command) override;
    void CloseRequest() override { HandleClose(); }
    int16_t Drop(const std::vector<std::string>& paths, bool option) override { return DragRecive(paths, option); }
    void Activate(int32_t command, int32_t row) override;

    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

protected:
    // The index of a control number, or -1 when it is not this window's.
    int16_t Index(int16_t n) const;

    std::unique_ptr<PHostWindow> fWindow;
    int16_t fIdBase;
    int16_t fDragHilite = 0;
};
