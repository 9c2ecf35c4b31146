/*
 * Holds the pointer to the installed window host and implements the fake host that keeps windows
 * in memory. Create scans an interface file as plain text and gives the new window one control per
 * matching id and one entry per menu command. Steps travel from fScript through PlayOne and Play
 * into control values and then into the window's sink, whose handlers read those values back.
 * RunModal and Pump draw on that same queue, so the order of the steps decides which loop consumes
 * which.
 */
#include "PWindowHost.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "BResources.h"

namespace {

// Not owned: whoever installs a host must replace it here before destroying it.
PWindowHost* sHost = nullptr;

// A file that cannot be opened reads like an empty one; Create then misses the window's id and
// returns null.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The numbers after prefix in the id="prefix<number>" attributes of an interface file.
std::vector<int32_t> Ids(const std::string& xml, const std::string& prefix)
{
    std::vector<int32_t> out;
    // The key leaves the closing quote out because the number comes before it. With prefix
    // "Prog.", id="Prog.5" gives 5, while id="Prog.5x" gives nothing.
    const std::string key = "id=\"" + prefix;
    for (size_t at = xml.find(key); at != std::string::npos; at = xml.find(key, at + 1)) {
        size_t p = at + key.size();
        int32_t n = 0;
        // Nine digits at most keep n within 32 bits. A longer number fails the test for the
        // closing quote and is dropped.
        size_t digits = 0;
        while (p < xml.size() && xml[p] >= '0' && xml[p] <= '9' && digits < 9) n = n * 10 + (xml[p++] - '0'), digits++;
        if (digits > 0 && p < xml.size() && xml[p] == '"') out.push_back(n);
    }
    return out;
}

} // namespace

PWindowHost* WindowHost() { return sHost; }

PWindowHost* SetWindowHost(PWindowHost* host)
{
    PWindowHost* previous = sHost;
    sHost = host;
    return previous;
}

std::string InterfaceFile(const std::string& name)
{
    // No separator is put before "ui/", so the resources folder has to end in one.
    return std::string(BGetResourcesFolder()) + "ui/" + name + ".ui";
}

// ---------------------------------------------------------------------------
// The fake host

std::unique_ptr<PHostWindow> PFakeWindowHost::Create(const std::string& name, const std::string& signature,
                                                     int16_t idBase, PWindowSink* sink)
{
    std::string xml = ReadWhole(InterfaceFile(name));
    if (xml.find("id=\"" + name + "\"") == std::string::npos) return nullptr;
    auto w = std::make_unique<Window>(this, name, signature, idBase, sink);
    for (int32_t n : Ids(xml, signature + ".")) {
        Control& c = w->fControls[(int16_t)n];
        // The class of the object and, for a pop-up, the items the file gives it.
        std::string id = "id=\"" + signature + "." + std::to_string(n) + "\"";
        size_t at = xml.find(id);
        // The search goes backwards from the id, so it relies on the class attribute standing
        // before the id in the same element.
        size_t open = xml.rfind("class=\"", at);
        if (open != std::string::npos) {
            open += 7;
            c.kind = xml.substr(open, xml.find('"', open) - open);
        }
        if (c.kind == "GtkComboBoxText") {
            size_t end = xml.find("</object>", at);
            // A failed find gives npos, the largest size_t, which is not below end, so the loop
            // also stops when no item is left.
            for (size_t i = xml.find("<item>", at); i < end; i = xml.find("<item>", i + 1)) {
                size_t close = xml.find("</item>", i);
                if (close == std::string::npos || close > end) break;
                std::string item = xml.substr(i + 6, close - i - 6);
                c.items.push_back(std::u16string(item.begin(), item.end()));
            }
        }
    }
    // Commands named by the file start out enabled.
    for (int32_t n : Ids(xml, "cmd.")) w->fCommands[n] = true;
    fCreated.push_back(name);
    return w;
}

PFakeWindowHost::Window* PFakeWindowHost::Find(const std::string& name)
{
    for (auto it = fLive.rbegin(); it != fLive.rend(); ++it)
        if ((*it)->fName == name) return *it;
    return nullptr;
}

// Values and selection are set before the sink is called, because the handler reads them. They go
// straight into the control, without SetValue's range check for pop-ups. A step for a window that
// is not up is dropped without a sign.
void PFakeWindowHost::Play(const Step& step)
{
    if (step.action) {
        step.action();
        return;
    }
    Window* w = Find(step.window);
    if (!w) return;
    for (auto& [index, value] : step.values)
        if (Control* c = w->Find(index)) c->value = value;
    if (step.listControl >= 0)
        if (Control* c = w->Find(step.listControl)) c->selected = step.selectRow;
    // At most one report is sent, with close before activate before command. The row activation
    // carries the window-wide number: base 1000 and list 7 give 1007.
    if (step.close) w->fSink->CloseRequest();
    else if (step.activate) w->fSink->Activate(w->fBase + step.listControl, step.selectRow);
    else if (step.command) w->fSink->Command(step.command);
}

bool PFakeWindowHost::PlayOne()
{
    if (fScript.empty()) return false;
    // The step is copied and taken off the queue before it is played, since its handler may open
    // another modal loop that plays the next one.
    Step step = fScript.front();
    fScript.pop_front();
    Play(step);
    return true;
}

// A step for a window that is not up stays at the front and holds back those behind it until a
// modal loop takes it.
void PFakeWindowHost::Pump()
{
    fPumps++;
    // Only a step meant for a window that is up now is played while a run polls.
    if (!fScript.empty() && Find(fScript.front().window)) PlayOne();
}

// Each function is moved out and erased before it runs, because it may call Defer and so change
// the vector. What it defers runs in this same call.
void PFakeWindowHost::RunDeferred()
{
    while (!fDeferred.empty()) {
        auto fn = std::move(fDeferred.front());
        fDeferred.erase(fDeferred.begin());
        fn();
    }
}

// The host keeps a bare pointer to the window and the destructor uses fHost, so the host must
// outlive its windows.
PFakeWindowHost::Window::Window(PFakeWindowHost* host, std::string name, std::string signature, int16_t base,
                                PWindowSink* sink)
    : fHost(host), fName(std::move(name)), fSignature(std::move(signature)), fBase(base), fSink(sink)
{
    fHost->fLive.push_back(this);
}

PFakeWindowHost::Window::~Window()
{
    auto& live = fHost->fLive;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Looks up without inserting, unlike operator[], so asking for an unknown index does not make
// HasControl true.
PFakeWindowHost::Control* PFakeWindowHost::Window::Find(int16_t index)
{
    auto it = fControls.find(index);
    return it == fControls.end() ? nullptr : &it->second;
}

void PFakeWindowHost::Window::SetText(int16_t index, const std::u16string& text)
{
    if (Control* c = Find(index)) c->text = text;
}

std::u16string PFakeWindowHost::Window::GetText(int16_t index)
{
    Control* c = Find(index);
    return c ? c->text : std::u16string();
}

void PFakeWindowHost::Window::SetValue(int16_t index, int32_t value)
{
    Control* c = Find(index);
    if (!c) return;
    // A pop-up selects one of its items, or none.
    if (c->kind == "GtkComboBoxText" && (value < 1 || value > (int32_t)c->items.size())) value = 0;
    c->value = value;
}

int32_t PFakeWindowHost::Window::GetValue(int16_t index)
{
    Control* c = Find(index);
    return c ? c->value : 0;
}

void PFakeWindowHost::Window::SetIndeterminate(int16_t index, bool on)
{
    if (Control* c = Find(index)) c->indeterminate = on;
}

void PFakeWindowHost::Window::AddItem(int16_t index, const std::u16string& text)
{
    if (Control* c = Find(index)) c->items.push_back(text);
}

// The selection stays on the same item. With item 3 selected, removing 1 makes it 2, removing 3
// makes it 0, and removing 4 changes nothing.
void PFakeWindowHost::Window::RemoveItem(int16_t index, int32_t item)
{
    Control* c = Find(index);
    if (!c || item < 1 || item > (int32_t)c->items.size()) return;
    c->items.erase(c->items.begin() + (item - 1));
    if (c->value == item) c->value = 0;
    else if (c->value > item) c->value--;
}

int32_t PFakeWindowHost::Window::ItemCount(int16_t index)
{
    Control* c = Find(index);
    return c ? (int32_t)c->items.size() : 0;
}

std::u16string PFakeWindowHost::Window::ItemText(int16_t index, int32_t item)
{
    Control* c = Find(index);
    if (!c || item < 1 || item > (int32_t)c->items.size()) return std::u16string();
    return c->items[item - 1];
}

void PFakeWindowHost::Window::SetEnabled(int16_t index, bool on)
{
    if (Control* c = Find(index)) c->enabled = on;
}

bool PFakeWindowHost::Window::IsEnabled(int16_t index)
{
    Control* c = Find(index);
    return c && c->enabled;
}

void PFakeWindowHost::Window::SetVisible(int16_t index, bool on)
{
    if (Control* c = Find(index)) c->visible = on;
}

bool PFakeWindowHost::Window::IsVisible(int16_t index)
{
    Control* c = Find(index);
    return c && c->visible;
}

PFrame PFakeWindowHost::Window::GetFrame(int16_t index)
{
    Control* c = Find(index);
    return c ? c->frame : PFrame{};
}

void PFakeWindowHost::Window::SetFrame(int16_t index, const PFrame& frame)
{
    if (Control* c = Find(index)) c->frame = frame;
}

// Counts line breaks alone and ignores the control's width: an empty text needs 16 pixels, "a\rb"
// needs 32.
int32_t PFakeWindowHost::Window::TextHeight(int16_t index)
{
    // 16 pixels a line.
    Control* c = Find(index);
    if (!c) return 0;
    int32_t lines = 1;
    for (char16_t u : c->text)
        if (u == u'\r' || u == u'\n') lines++;
    return lines * 16;
}

void PFakeWindowHost::Window::SetRows(int16_t index, const std::vector<std::u16string>& rows)
{
    if (Control* c = Find(index)) c->rows = rows, c->selected = 0;
}

int32_t PFakeWindowHost::Window::SelectedRow(int16_t index)
{
    Control* c = Find(index);
    return c ? c->selected : 0;
}

void PFakeWindowHost::Window::SetSize(int32_t width, int32_t height)
{
    if (width > 0) fWidth = width;
    if (height > 0) fHeight = height;
}

// Plays steps until a handler calls EndModal. Clearing fEnded first keeps an earlier EndModal from
// ending this run at once. When the script is empty the sink gets one CloseRequest and the loop
// ends whatever the sink does with it, so a short script cannot hang a test.
void PFakeWindowHost::Window::RunModal()
{
    fEnded = false;
    fModalRuns++;
    while (!fEnded) {
        if (!fHost->PlayOne()) {
            // Nobody left to press a button: the window is closed.
            fSink->CloseRequest();
            break;
        }
    }
    fEnded = false;
}

// A command that neither the file nor AddMenuItem brought in is ignored, not created.
void PFakeWindowHost::Window::SetCommandEnabled(int32_t command, bool on)
{
    auto it = fCommands.find(command);
    if (it != fCommands.end()) it->second = on;
}

void PFakeWindowHost::Window::AddMenuItem(int32_t, int32_t command, const std::u16string& text)
{
    fMenuItems[command] = text;
    fCommands[command] = true;
}

// Knows the added items alone; a menu item from the interface file reads as empty.
std::u16string PFakeWindowHost::Window::MenuItemText(int32_t command)
{
    auto it = fMenuItems.find(command);
    return it == fMenuItems.end() ? std::u16string() : it->second;
}
