/*
 * Translates between the control numbers its callers use and the host's window object, and
 * converts text between UTF-8, UTF-16 and counted names. The host makes the window in the
 * constructor, and the control methods then work through fWindow. Index subtracts fIdBase from a
 * control number, so 4007 with a base of 4000 is the host's 7. Popup indexes count from 0 here and
 * from 1 in the host. In the other direction, Command and Activate carry the host's events to the
 * virtual handlers and stop CFail and standard exceptions there.
 */
#include "BWindows.h"

#include <cstring>

#include "BFailure.h"
#include "BFolders.h"
#include "BString.h"
#include "BUnicode.h"

std::u16string WUnits(const std::string& s)
{
    std::u16string out;
    const unsigned char* p = (const unsigned char*)s.data();
    const unsigned char* end = p + s.size();
    while (p < end) {
        uint32_t cp = *p++;
        // The lead byte tells how many bytes follow. 0xC0 and 0xC1 are left out because they could
        // only start overlong forms, and bytes from 0xF5 up because they would pass U+10FFFF.
        int extra = cp < 0x80 ? 0 : cp >= 0xC2 && cp < 0xE0 ? 1 : cp >= 0xE0 && cp < 0xF0 ? 2 : cp >= 0xF0 && cp < 0xF5 ? 3 : -1;
        if (extra < 0) {
            out += u'\uFFFD';
            continue;
        }
        // Drops the length bits of the lead byte. For E2 82 AC extra is 2, the mask 0x0F leaves 2,
        // and the loop makes 0x82 and then 0x20AC.
        if (extra > 0) cp &= 0x3F >> extra;
        bool ok = true;
        for (int k = 0; k < extra; k++) {
            // The byte that breaks a sequence is not consumed, so it is read as a start of its
            // own: E2 41 gives U+FFFD and then A.
            if (p >= end || (*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = cp << 6 | (*p++ & 0x3F);
        }
        // Complete sequences can still spell a value that fits in fewer bytes, a surrogate or a
        // number above U+10FFFF; such a sequence becomes one U+FFFD.
        if (!ok || (extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            out += u'\uFFFD';
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which gives the pair D83D DE00.
            cp -= 0x10000;
            out += (char16_t)(0xD800 + (cp >> 10));
            out += (char16_t)(0xDC00 + (cp & 0x3FF));
        } else {
            out += (char16_t)cp;
        }
    }
    return out;
}

std::string WUTF8(const std::u16string& s)
{
    return UnitsToUTF8((const uint16_t*)s.data(), s.size());
}

std::u16string WUnits(const uint16_t* text)
{
    std::u16string out;
    if (text)
        while (*text) out += (char16_t)*text++;
    return out;
}

std::u16string WUnits(const HFSUniStr255& name)
{
    // The length is capped at 255 units, whatever the name's length field says, to stay within its
    // array.
    size_t n = name.length > 255 ? 255 : name.length;
    return std::u16string((const char16_t*)name.unicode, n);
}

namespace {

// The first max units of text, not splitting a surrogate pair.
size_t Fit(const std::u16string& text, size_t max)
{
    if (text.size() <= max) return text.size();
    size_t n = max;
    // Cutting after a high surrogate would leave half a character, so that unit goes too: 300
    // units cut to 255 give 254 when the 255th is a high one.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) n--;
    return n;
}

} // namespace

CWindow::CWindow(const char* name, const char* signature, int16_t idBase) : fIdBase(idBase)
{
    PWindowHost* host = WindowHost();
    if (host) fWindow = host->Create(name, signature, idBase, this);
    // The methods below use fWindow without testing it, so a missing host or a failed Create has
    // to be reported here.
    if (!fWindow) FailedNIL(nullptr, __LINE__, "BWindows");
}

CWindow::~CWindow() {}

void CWindow::BringToFront()
{
    GetInFront();
    fWindow->Present();
}

int16_t CWindow::Index(int16_t n) const { return (int16_t)(n - fIdBase); }

void CWindow::Command(int32_t command)
{
    // A failure inside a handler never leaves it for the host's loop.
    try {
        HandleCommand(command);
    } catch (CFail& f) {
        f.Hook();
    } catch (std::exception&) {
    }
}

void CWindow::Activate(int32_t command, int32_t row)
{
    try {
        HandleActivate(command, row);
    } catch (CFail& f) {
        f.Hook();
    } catch (std::exception&) {
    }
}

void CWindow::SetControlString(int16_t n, const std::u16string& text) { fWindow->SetText(Index(n), text); }
std::u16string CWindow::GetControlString(int16_t n) { return fWindow->GetText(Index(n)); }

void CWindow::SetControlText(int16_t n, const HFSUniStr255& text) { SetControlString(n, WUnits(text)); }

void CWindow::GetControlText(int16_t n, HFSUniStr255& text)
{
    std::u16string s = GetControlString(n);
    size_t k = Fit(s, 255);
    text.length = (uint16_t)k;
    std::memcpy(text.unicode, s.data(), k * sizeof(uint16_t));
}

void CWindow::SetControlText(int16_t n, const uint16_t* text) { SetControlString(n, WUnits(text)); }

void CWindow::GetControlText(int16_t n, uint16_t* text, size_t room)
{
    if (!text || room == 0) return;
    std::u16string s = GetControlString(n);
    // Room counts the closing zero: with a room of 512, at most 511 units are copied.
    size_t k = Fit(s, room - 1);
    std::memcpy(text, s.data(), k * sizeof(uint16_t));
    text[k] = 0;
}

void CWindow::SetControlText(int16_t n, const char* text) { SetControlString(n, WUnits(std::string(text ? text : ""))); }

void CWindow::GetControlText(int16_t n, char* text, size_t room)
{
    if (!text || room == 0) return;
    std::string s = WUTF8(GetControlString(n));
    // Room is in bytes here, so the cut is made on the UTF-8 text and not on the units.
    size_t k = Bcut8(s.c_str(), s.size(), room - 1);
    std::memcpy(text, s.data(), k);
    text[k] = 0;
}

void CWindow::SetControlText(int16_t n, long number) { SetControlText(n, std::to_string(number).c_str()); }

long CWindow::GetControlText(int16_t n)
{
    std::string s = WUTF8(GetControlString(n));
    if (s.size() > 255) s.resize(255);
    return std::strtol(s.c_str(), nullptr, 10);
}

void CWindow::AddComboboxText(int16_t n, const uint16_t* text) { fWindow->AddItem(Index(n), WUnits(text)); }
void CWindow::AddComboboxText(int16_t n, const char* text) { fWindow->AddItem(Index(n), WUnits(std::string(text ? text : ""))); }
void CWindow::RemoveComboboxItem(int16_t n, int16_t index) { fWindow->RemoveItem(Index(n), index + 1); }

void CWindow::SetComboboxText(int16_t n, const char* text)
{
    std::string wanted = text ? text : "";
    int32_t count = fWindow->ItemCount(Index(n));
    for (int32_t i = 1; i <= count; i++) {
        std::string item = WUTF8(fWindow->ItemText(Index(n), i));
        // The first match wins, and a text with no match leaves the selection as it was.
        if (Bstrcmp(item.c_str(), wanted.c_str(), 0) == 0) {
            fWindow->SetValue(Index(n), i);
            return;
        }
    }
}

void CWindow::GetComboboxText(int16_t n, uint16_t* text, size_t room)
{
    if (!text || room == 0) return;
    std::u16string s = fWindow->ItemText(Index(n), fWindow->GetValue(Index(n)));
    size_t k = Fit(s, room - 1);
    std::memcpy(text, s.data(), k * sizeof(uint16_t));
    text[k] = 0;
}

void CWindow::GetComboboxText(int16_t n, char* text, size_t room)
{
    if (!text || room == 0) return;
    std::string s = WUTF8(fWindow->ItemText(Index(n), fWindow->GetValue(Index(n))));
    size_t k = Bcut8(s.c_str(), s.size(), room - 1);
    std::memcpy(text, s.data(), k);
    text[k] = 0;
}

void CWindow::SetComboboxValue(int16_t n, int16_t index) { fWindow->SetValue(Index(n), index + 1); }
// A host value of 0 comes back as -1.
int16_t CWindow::GetComboboxValue(int16_t n) { return (int16_t)(fWindow->GetValue(Index(n)) - 1); }
int16_t CWindow::GetComboboxCount(int16_t n) { return (int16_t)fWindow->ItemCount(Index(n)); }

void CWindow::SetCheckboxValue(int16_t n, int16_t value) { fWindow->SetValue(Index(n), value); }
int16_t CWindow::GetCheckboxValue(int16_t n) { return (int16_t)fWindow->GetValue(Index(n)); }

int16_t CWindow::GetControlTextHeight(int16_t n) { return (int16_t)fWindow->TextHeight(Index(n)); }

void CWindow::SetControlHeight(int16_t n, int16_t height)
{
    // The frame is read first so that only the height changes; the width and location setters
    // below do likewise.
    PFrame f = fWindow->GetFrame(Index(n));
    f.height = height;
    fWindow->SetFrame(Index(n), f);
}

int16_t CWindow::GetControlHeight(int16_t n) { return (int16_t)fWindow->GetFrame(Index(n)).height; }

void CWindow::SetControlWeight(int16_t n, int16_t width)
{
    PFrame f = fWindow->GetFrame(Index(n));
    f.width = width;
    fWindow->SetFrame(Index(n), f);
}

int16_t CWindow::GetControlWeight(int16_t n) { return (int16_t)fWindow->GetFrame(Index(n)).width; }

void CWindow::SetControlLocation(int16_t n, Point where)
{
    PFrame f = fWindow->GetFrame(Index(n));
    f.left = where.h;
    f.top = where.v;
    fWindow->SetFrame(Index(n), f);
}

Point CWindow::GetControlLocation(int16_t n)
{
    PFrame f = fWindow->GetFrame(Index(n));
    // Point takes the vertical value first.
    return Point{(int16_t)f.top, (int16_t)f.left};
}

// Only 1 enables; another value, such as 2, disables.
void CWindow::SetControlEnable(int16_t n, int16_t flag) { fWindow->SetEnabled(Index(n), flag == 1); }
// Only the low byte counts, so 0x100 hides the control.
void CWindow::SetControlVisible(int16_t n, int16_t flag) { fWindow->SetVisible(Index(n), (flag & 0xFF) != 0); }

void CWindow::SetWindowVisible(int16_t flag)
{
    if (flag == 1) {
        fWindow->SetShown(true);
        fWindow->Present();
    } else {
        fWindow->SetShown(false);
    }
}

void CWindow::SetWindowTitle(const char* title) { fWindow->SetTitle(WUnits(std::string(title ? title : ""))); }

void CWindow::SetWindowSize(Point size) { fWindow->SetSize(size.h, size.v); }

Point CWindow::GetWindowSize()
{
    int32_t w = 0, h = 0;
    fWindow->GetSize(w, h);
    return Point{(int16_t)h, (int16_t)w};
}

void CWindow::SetMenuItemEnabled(int32_t command, int16_t flag) { fWindow->SetCommandEnabled(command, flag == 1); }

// fDragHilite remembers that the highlight is on, so a message 4 with no 2 before it does not
// touch the host. Messages other than 2, 3 and 4 get -1857.
int16_t CWindow::DragTrack(int16_t message)
{
    switch (message) {
    case 2:
        fWindow->SetDragHilite(true);
        fDragHilite = 1;
        return 0;
    case 3:
        return 0;
    case 4:
        if (fDragHilite == 1) fWindow->SetDragHilite(false);
        fDragHilite = 0;
        return 0;
    default:
        return -1857;
    }
}

// A drop ends the drag as well, so the highlight is cleared here too. The base class takes no
// paths and answers with the code DragTrack gives for an unknown message.
int16_t CWindow::DragRecive(const std::vector<std::string>&, bool)
{
    if (fDragHilite == 1) fWindow->SetDragHilite(false);
    fDragHilite = 0;
    return -1857;
}
