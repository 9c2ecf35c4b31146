/*
 * Shows windows described in GtkBuilder files, passes their events to a PWindowSink, and supplies
 * choosers and the application loop. GtkHost loads a window and keeps it by name; the window finds
 * its controls by their builder ids and turns GTK signals into command numbers. Changes made by
 * the code raise a shared counter that mutes those signals. All of it leans on one GTK
 * initialisation, tried on demand by GtkDesktopAvailable. Without MARLET_HAVE_GTK, stubs report
 * that there is no desktop.
 */
#include "PGtkHost.h"

#ifdef MARLET_HAVE_GTK

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Set while GtkRun is running and null otherwise, so each user tests it first.
GtkApplication* sApp = nullptr;
int sSetting = 0; // >0 while the code itself changes a control: no command is sent
bool sInitialised = false;

// Mutes commands for the length of a scope. A counter lets scopes nest: two of them make 2, and
// the end of the inner one leaves 1, still muted. It works because GTK emits these signals inside
// the setter call.
struct Quiet {
    Quiet() { sSetting++; }
    ~Quiet() { sSetting--; }
};

// Tries a strict conversion first and repairs the text just when that fails, so well-formed text
// needs no copy.
std::string ToUTF8(const std::u16string& s)
{
    glong n = 0;
    gchar* out = g_utf16_to_utf8((const gunichar2*)s.data(), (glong)s.size(), nullptr, &n, nullptr);
    if (!out) {
        // An unpaired surrogate: shown as U+FFFD.
        std::u16string clean = s;
        for (size_t i = 0; i < clean.size(); i++) {
            char16_t u = clean[i];
            bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
            // A proper pair is stepped over whole: D83D DE00 stays, while a D83D on its own
            // becomes FFFD.
            if (high && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 && clean[i + 1] <= 0xDFFF) i++;
            else if (high || low) clean[i] = 0xFFFD;
        }
        out = g_utf16_to_utf8((const gunichar2*)clean.data(), (glong)clean.size(), nullptr, &n, nullptr);
        if (!out) return std::string();
    }
    std::string r(out, (size_t)n);
    g_free(out);
    return r;
}

// Null and malformed UTF-8 both give an empty string. The length counts UTF-16 units, not bytes:
// "é" is two bytes but one unit.
std::u16string ToUnits(const char* s)
{
    if (!s) return std::u16string();
    glong n = 0;
    gunichar2* out = g_utf8_to_utf16(s, -1, nullptr, &n, nullptr);
    if (!out) return std::u16string();
    std::u16string r((const char16_t*)out, (size_t)n);
    g_free(out);
    return r;
}

class GtkHostWindow;
// Declared early because the window's destructor must reach the host, whose class comes further
// down.
void ForgetWindow(GtkHostWindow* w);

// The user data of a control's signals. Each one is allocated by itself, so its address holds
// while the vector of bindings grows; a null window marks one whose window is going away.
struct Binding {
    GtkHostWindow* window;
    int32_t command;
};

// One window and its controls, addressed by small numbers. It takes over the caller's builder
// reference, while the widgets in the maps are borrowed and live as long as the GTK window. Calls
// for an unknown control do nothing or give an empty answer.
class GtkHostWindow : public PHostWindow {
public:
    GtkHostWindow(GtkBuilder* builder, GtkWindow* window, const std::string& signature, int16_t base, PWindowSink* sink)
        : fBuilder(builder), fWindow(window), fSignature(signature), fBase(base), fSink(sink)
    {
        g_object_set_data(G_OBJECT(fWindow), "marlet-window", this);
        g_signal_connect(fWindow, "delete-event", G_CALLBACK(OnDelete), this);
        GSList* objects = gtk_builder_get_objects(fBuilder);
        for (GSList* o = objects; o; o = o->next) {
            if (!GTK_IS_BUILDABLE(o->data)) continue;
            const char* id = gtk_buildable_get_name(GTK_BUILDABLE(o->data));
            if (!id) continue;
            std::string name = id;
            // The id decides the role. With signature "abcd" and base 100, "abcd.5" becomes
            // control 5 and sends command 105; "cmd.7" is a menu item sending 7, and "menu.2" is a
            // menu that can take more items.
            if (name.rfind(fSignature + ".", 0) == 0) {
                int16_t index = (int16_t)std::atoi(name.c_str() + fSignature.size() + 1);
                fControls[index] = GTK_WIDGET(o->data);
                Connect(GTK_WIDGET(o->data), fBase + index);
            } else if (name.rfind("cmd.", 0) == 0 && GTK_IS_MENU_ITEM(o->data)) {
                int32_t command = std::atoi(name.c_str() + 4);
                fCommands[command] = GTK_WIDGET(o->data);
                Connect(GTK_WIDGET(o->data), command);
            } else if (name.rfind("menu.", 0) == 0 && GTK_IS_MENU_SHELL(o->data)) {
                fMenus[std::atoi(name.c_str() + 5)] = GTK_WIDGET(o->data);
            }
        }
        // The list is ours to free, but the objects in it still belong to the builder.
        g_slist_free(objects);

        static const GtkTargetEntry kTargets[] = {{(gchar*)"text/uri-list", 0, 0}};
        // With no default behaviour asked for, GTK leaves the whole exchange to the handlers
        // below: they must set the status, request the data and finish the drag.
        gtk_drag_dest_set(GTK_WIDGET(fWindow), (GtkDestDefaults)0, kTargets, 1, GDK_ACTION_COPY);
        g_signal_connect(fWindow, "drag-motion", G_CALLBACK(OnDragMotion), this);
        g_signal_connect(fWindow, "drag-leave", G_CALLBACK(OnDragLeave), this);
        g_signal_connect(fWindow, "drag-drop", G_CALLBACK(OnDragDrop), this);
        g_signal_connect(fWindow, "drag-data-received", G_CALLBACK(OnDragData), this);
        // Membership puts the window in the list that SetModal searches for a parent.
        if (sApp) gtk_application_add_window(sApp, fWindow);
    }

    // The order matters. The host forgets the window first, then the bindings are cut off, because
    // destroying widgets can still emit signals; the bindings themselves are freed last, when no
    // widget is left to use them.
    ~GtkHostWindow() override
    {
        if (fLoop) g_main_loop_quit(fLoop);
        ForgetWindow(this);
        for (Binding* b : fBindings) b->window = nullptr;
        g_object_set_data(G_OBJECT(fWindow), "marlet-window", nullptr);
        gtk_widget_destroy(GTK_WIDGET(fWindow));
        g_object_unref(fBuilder);
        for (Binding* b : fBindings) delete b;
    }

    GtkWidget* W(int16_t index)
    {
        auto it = fControls.find(index);
        return it == fControls.end() ? nullptr : it->second;
    }

    bool HasControl(int16_t index) override { return W(index) != nullptr; }

    void SetText(int16_t index, const std::u16string& text) override
    {
        GtkWidget* w = W(index);
        if (!w) return;
        Quiet q;
        std::string s = ToUTF8(text);
        // Check boxes and radio buttons are GtkButtons too, so the button case sets their labels
        // as well.
        if (GTK_IS_LABEL(w)) gtk_label_set_text(GTK_LABEL(w), s.c_str());
        else if (GTK_IS_ENTRY(w)) gtk_entry_set_text(GTK_ENTRY(w), s.c_str());
        else if (GTK_IS_BUTTON(w)) gtk_button_set_label(GTK_BUTTON(w), s.c_str());
        else if (GTK_IS_PROGRESS_BAR(w)) gtk_progress_bar_set_text(GTK_PROGRESS_BAR(w), s.c_str());
    }

    std::u16string GetText(int16_t index) override
    {
        GtkWidget* w = W(index);
        if (!w) return std::u16string();
        if (GTK_IS_LABEL(w)) return ToUnits(gtk_label_get_text(GTK_LABEL(w)));
        if (GTK_IS_ENTRY(w)) return ToUnits(gtk_entry_get_text(GTK_ENTRY(w)));
        if (GTK_IS_BUTTON(w)) return ToUnits(gtk_button_get_label(GTK_BUTTON(w)));
        return std::u16string();
    }

    // List items and pages count from 1 here and from 0 in GTK, so 0 for a combo box becomes -1,
    // which clears the selection. Progress runs to 1000: 250 shows as a quarter.
    void SetValue(int16_t index, int32_t value) override
    {
        GtkWidget* w = W(index);
        if (!w) return;
        Quiet q;
        if (GTK_IS_TOGGLE_BUTTON(w)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), value != 0);
        else if (GTK_IS_COMBO_BOX(w)) gtk_combo_box_set_active(GTK_COMBO_BOX(w), value - 1);
        else if (GTK_IS_NOTEBOOK(w)) gtk_notebook_set_current_page(GTK_NOTEBOOK(w), value - 1);
        else if (GTK_IS_PROGRESS_BAR(w)) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w), value / 1000.0);
        else if (GTK_IS_IMAGE(w)) {
            const char* icon = value == 0 ? "dialog-error" : value == 1 ? "dialog-information" : value == 2 ? "dialog-warning" : "dialog-question";
            gtk_image_set_from_icon_name(GTK_IMAGE(w), icon, GTK_ICON_SIZE_DIALOG);
            // An image cannot tell which number chose its icon, so the value is kept for GetValue.
            fValues[index] = value;
        }
    }

    int32_t GetValue(int16_t index) override
    {
        GtkWidget* w = W(index);
        if (!w) return 0;
        if (GTK_IS_TOGGLE_BUTTON(w)) return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? 1 : 0;
        if (GTK_IS_COMBO_BOX(w)) return gtk_combo_box_get_active(GTK_COMBO_BOX(w)) + 1;
        if (GTK_IS_NOTEBOOK(w)) return gtk_notebook_get_current_page(GTK_NOTEBOOK(w)) + 1;
        // Adding a half rounds to the nearest step; a product of 289.9999 would otherwise come
        // back as 289 instead of 290.
        if (GTK_IS_PROGRESS_BAR(w)) return (int32_t)(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w)) * 1000.0 + 0.5);
        auto it = fValues.find(index);
        return it == fValues.end() ? 0 : it->second;
    }

    void SetIndeterminate(int16_t index, bool on) override
    {
        GtkWidget* w = W(index);
        if (!w || !GTK_IS_PROGRESS_BAR(w)) return;
        // There is one slot per window, so turning this on for a second bar ends the movement of
        // the first, and turning it off for either bar stops whichever is moving.
        fPulsing = on ? w : nullptr;
        if (on) gtk_progress_bar_pulse(GTK_PROGRESS_BAR(w));
    }

    // Moves the bar one step. The host calls it from Pump, so the pace of the animation follows
    // how often Pump runs.
    void Pulse()
    {
        if (fPulsing) gtk_progress_bar_pulse(GTK_PROGRESS_BAR(fPulsing));
    }

    void AddItem(int16_t index, const std::u16string& text) override
    {
        GtkWidget* w = W(index);
        if (!w || !GTK_IS_COMBO_BOX_TEXT(w)) return;
        Quiet q;
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), ToUTF8(text).c_str());
    }

    void RemoveItem(int16_t index, int32_t item) override
    {
        GtkWidget* w = W(index);
        // Items count from 1; anything outside 1 to ItemCount is ignored before it reaches GTK.
        if (!w || !GTK_IS_COMBO_BOX_TEXT(w) || item < 1 || item > ItemCount(index)) return;
        Quiet q;
        gtk_combo_box_text_remove(GTK_COMBO_BOX_TEXT(w), item - 1);
    }

    int32_t ItemCount(int16_t index) override
    {
        GtkWidget* w = W(index);
        if (!w || !GTK_IS_COMBO_BOX(w)) return 0;
        GtkTreeModel* m = gtk_combo_box_get_model(GTK_COMBO_BOX(w));
        // A null parent asks for the number of top-level rows, which are the items of the list.
        return m ? gtk_tree_model_iter_n_children(m, nullptr) : 0;
    }

    std::u16string ItemText(int16_t index, int32_t item) override
    {
        GtkWidget* w = W(index);
        if (!w || !GTK_IS_COMBO_BOX(w)) return std::u16string();
        GtkTreeModel* m = gtk_combo_box_get_model(GTK_COMBO_BOX(w));
        GtkTreeIter it;
        if (!m || item < 1 || !gtk_tree_model_iter_nth_child(m, &it, nullptr, item - 1)) return std::u16string();
        gchar* text = nullptr;
        // The model hands out a copy of the string in column 0, so it is freed after conversion.
        gtk_tree_model_get(m, &it, 0, &text, -1);
        std::u16string r = ToUnits(text);
        g_free(text);
        return r;
    }

    void SetEnabled(int16_t index, bool on) override
    {
        if (GtkWidget* w = W(index)) gtk_widget_set_sensitive(w, on);
    }
    bool IsEnabled(int16_t index) override
    {
        GtkWidget* w = W(index);
        return w && gtk_widget_get_sensitive(w);
    }
    void SetVisible(int16_t index, bool on) override
    {
        GtkWidget* w = W(index);
        if (!w) return;
        // A list goes with the scrolled frame around it.
        GtkWidget* parent = gtk_widget_get_parent(w);
        // Hiding the list alone would leave its empty frame and scroll bars on screen.
        if (parent && GTK_IS_SCROLLED_WINDOW(parent)) gtk_widget_set_visible(parent, on);
        gtk_widget_set_visible(w, on);
    }
    bool IsVisible(int16_t index) override
    {
        GtkWidget* w = W(index);
        return w && gtk_widget_get_visible(w);
    }

    PFrame GetFrame(int16_t index) override
    {
        PFrame f;
        GtkWidget* w = W(index);
        if (!w) return f;
        GtkAllocation a;
        gtk_widget_get_allocation(w, &a);
        int x = 0, y = 0;
        // The allocation's own origin may refer to a parent's GDK window, so the position is
        // worked out against this window. If GTK cannot translate it, left and top stay 0.
        gtk_widget_translate_coordinates(w, GTK_WIDGET(fWindow), 0, 0, &x, &y);
        f.left = x, f.top = y, f.width = a.width, f.height = a.height;
        return f;
    }

    // The boxes of the interface files place the controls; only sizes are asked for.
    void SetFrame(int16_t index, const PFrame& frame) override
    {
        GtkWidget* w = W(index);
        if (!w) return;
        PFrame now = GetFrame(index);
        int width = -1, height = -1;
        gtk_widget_get_size_request(w, &width, &height);
        // A side that already has the wanted size keeps its earlier request, where -1 means the
        // natural size. A 200 by 30 control asked for 240 by 30 gets a width request of 240 and
        // its old height request. Labels keep their height request too, leaving the height of
        // wrapped text to GTK.
        if (frame.width != now.width) width = frame.width;
        if (frame.height != now.height && !GTK_IS_LABEL(w)) height = frame.height;
        gtk_widget_set_size_request(w, width, height);
    }

    int32_t TextHeight(int16_t index) override
    {
        GtkWidget* w = W(index);
        if (!w) return 0;
        int width = gtk_widget_get_allocated_width(w);
        // Before the first layout GTK reports a width of 1, which would wrap text at nearly every
        // letter and give an absurd height; 400 stands in until then.
        if (width <= 1) width = 400;
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_height_for_width(w, width, &minimum, &natural);
        return natural;
    }

    void SetRows(int16_t index, const std::vector<std::u16string>& rows) override
    {
        GtkWidget* w = W(index);
        if (!w || !GTK_IS_TREE_VIEW(w)) return;
        Quiet q;
        // The new rows are gathered in a fresh store and swapped in at once, so the view never
        // shows a half-filled list. The selection change this causes is muted.
        GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
        for (const std::u16string& r : rows) {
            GtkTreeIter it;
            gtk_list_store_append(store, &it);
            gtk_list_store_set(store, &it, 0, ToUTF8(r).c_str(), -1);
        }
        GtkTreeView* view = GTK_TREE_VIEW(w);
        // The column survives a change of model, so it is made on the first call alone; otherwise
        // each refill would add another.
        if (gtk_tree_view_get_n_columns(view) == 0) {
            GtkCellRenderer* cell = gtk_cell_renderer_text_new();
            g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_MIDDLE, nullptr);
            gtk_tree_view_insert_column_with_attributes(view, -1, "", cell, "text", 0, nullptr);
        }
        gtk_tree_view_set_model(view, GTK_TREE_MODEL(store));
        // The view holds its own reference by now; dropping ours lets the store go when the next
        // one replaces it.
        g_object_unref(store);
    }

    int32_t SelectedRow(int16_t index) override
    {
        GtkWidget* w = W(index);
        if (!w || !GTK_IS_TREE_VIEW(w)) return 0;
        GtkTreeModel* m = nullptr;
        GtkTreeIter it;
        if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(w)), &m, &it)) return 0;
        GtkTreePath* path = gtk_tree_model_get_path(m, &it);
        // The list is flat, so the first path index is the row, moved up by one to leave 0 for no
        // selection.
        int32_t row = gtk_tree_path_get_indices(path)[0] + 1;
        gtk_tree_path_free(path);
        return row;
    }

    void SetTitle(const std::u16string& title) override { gtk_window_set_title(fWindow, ToUTF8(title).c_str()); }

    void SetSize(int32_t width, int32_t height) override
    {
        int w = 0, h = 0;
        gtk_window_get_size(fWindow, &w, &h);
        // Zero or a negative number keeps that side: (0, 300) changes the height alone.
        if (width > 0) w = width;
        if (height > 0) h = height;
        gtk_window_resize(fWindow, w > 0 ? w : 1, h > 0 ? h : 1);
    }
    void GetSize(int32_t& width, int32_t& height) override
    {
        int w = 0, h = 0;
        gtk_window_get_size(fWindow, &w, &h);
        width = w, height = h;
    }
    void Move(int32_t left, int32_t top) override { gtk_window_move(fWindow, left, top); }
    void GetPosition(int32_t& left, int32_t& top) override
    {
        int x = 0, y = 0;
        gtk_window_get_position(fWindow, &x, &y);
        left = x, top = y;
    }
    void Center() override
    {
        // The parent is known once SetModal has picked one, so centring over it needs
        // SetModal(true) first; without a parent the screen is used.
        gtk_window_set_position(fWindow, gtk_window_get_transient_for(fWindow) ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    }
    void SetShown(bool on) override { gtk_widget_set_visible(GTK_WIDGET(fWindow), on); }
    bool IsShown() override { return gtk_widget_get_visible(GTK_WIDGET(fWindow)); }
    void Present() override { gtk_window_present(fWindow); }

    void SetModal(bool on) override
    {
        if (on) {
            // Modal for the application: above whichever window is in front.
            GList* windows = sApp ? gtk_application_get_windows(sApp) : nullptr;
            // GTK keeps this list with the most recently focused window first, so the first
            // visible one other than ourselves is the window in front. The list belongs to the
            // application and is not freed.
            for (GList* l = windows; l; l = l->next) {
                if (l->data != fWindow && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                    gtk_window_set_transient_for(fWindow, GTK_WINDOW(l->data));
                    break;
                }
            }
        }
        gtk_window_set_modal(fWindow, on);
    }

    // Blocks in a nested main loop while events go on being handled. The loop already running for
    // this window, if there is one, is put back afterwards, so EndModal stops the innermost.
    void RunModal() override
    {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        GMainLoop* outer = fLoop;
        fLoop = loop;
        fEnded = false;
        if (!fEnded) g_main_loop_run(loop);
        fLoop = outer;
        g_main_loop_unref(loop);
    }

    void EndModal() override
    {
        fEnded = true;
        if (fLoop) g_main_loop_quit(fLoop);
    }

    void SetCommandEnabled(int32_t command, bool on) override
    {
        // The map holds menu items, not controls; a control is switched through SetEnabled.
        auto it = fCommands.find(command);
        if (it != fCommands.end()) gtk_widget_set_sensitive(it->second, on);
    }

    void AddMenuItem(int32_t menu, int32_t command, const std::u16string& text) override
    {
        auto it = fMenus.find(menu);
        if (it == fMenus.end()) return;
        // The first item added to a menu brings a separator that sets it off from the fixed items;
        // the flag keeps later additions from bringing another.
        if (!fMenuSeparated[menu]) {
            GtkWidget* sep = gtk_separator_menu_item_new();
            gtk_widget_show(sep);
            gtk_menu_shell_append(GTK_MENU_SHELL(it->second), sep);
            fMenuSeparated[menu] = true;
        }
        GtkWidget* item = gtk_menu_item_new_with_label(ToUTF8(text).c_str());
        gtk_widget_show(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(it->second), item);
        // If a command number is added twice, the newer item is the one SetCommandEnabled reaches
        // and MenuItemText describes.
        fCommands[command] = item;
        fMenuTexts[command] = text;
        Connect(item, command);
    }

    std::u16string MenuItemText(int32_t command) override
    {
        auto it = fMenuTexts.find(command);
        // Texts are kept for items added by AddMenuItem; those from the interface file give an
        // empty string.
        return it == fMenuTexts.end() ? std::u16string() : it->second;
    }

    void SetDragHilite(bool on) override
    {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(fWindow));
        if (!child) return;
        if (on) gtk_drag_highlight(child);
        else gtk_drag_unhighlight(child);
    }

    GtkWindow* Window() const { return fWindow; }

private:
    // Links the signal that means "used" for each kind of widget. A widget with no case here, such
    // as a label, gets a binding that stays silent and is freed with the rest.
    void Connect(GtkWidget* w, int32_t command)
    {
        Binding* b = new Binding{this, command};
        fBindings.push_back(b);
        if (GTK_IS_MENU_ITEM(w)) g_signal_connect(w, "activate", G_CALLBACK(OnCommand), b);
        else if (GTK_IS_TOGGLE_BUTTON(w)) g_signal_connect(w, "toggled", G_CALLBACK(OnCommand), b);
        else if (GTK_IS_BUTTON(w)) g_signal_connect(w, "clicked", G_CALLBACK(OnCommand), b);
        else if (GTK_IS_COMBO_BOX(w)) g_signal_connect(w, "changed", G_CALLBACK(OnCommand), b);
        else if (GTK_IS_NOTEBOOK(w)) g_signal_connect_after(w, "switch-page", G_CALLBACK(OnPage), b);
        else if (GTK_IS_TREE_VIEW(w)) {
            g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(w)), "changed", G_CALLBACK(OnCommand), b);
            g_signal_connect(w, "row-activated", G_CALLBACK(OnRow), b);
        }
    }

    // The emitter is not used, so one function serves every signal that passes just the emitter
    // and the user data.
    static void OnCommand(gpointer, gpointer data)
    {
        Binding* b = (Binding*)data;
        if (sSetting > 0 || !b->window) return;
        b->window->fSink->Command(b->command);
    }
    static void OnPage(GtkNotebook*, GtkWidget*, guint, gpointer data) { OnCommand(nullptr, data); }
    static void OnRow(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer data)
    {
        Binding* b = (Binding*)data;
        if (sSetting > 0 || !b->window) return;
        b->window->fSink->Activate(b->command, gtk_tree_path_get_indices(path)[0] + 1);
    }
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data)
    {
        ((GtkHostWindow*)data)->fSink->CloseRequest();
        return TRUE; // the window object decides; it is never destroyed under the object
    }
    static gboolean OnDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data)
    {
        GtkHostWindow* self = (GtkHostWindow*)data;
        // The first motion reports 2 and the following ones 3; leaving reports 4. The flag makes
        // sure a 4 follows an entry.
        if (!self->fDragInside) {
            self->fDragInside = true;
            self->fSink->DragTrack(2);
        } else {
            self->fSink->DragTrack(3);
        }
        // Must be answered on each motion, or the source would not learn that a copy is accepted
        // here.
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return TRUE;
    }
    static void OnDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer data)
    {
        GtkHostWindow* self = (GtkHostWindow*)data;
        // GTK also sends a leave just before a drop, so the tracking ends before the files arrive.
        if (self->fDragInside) self->fSink->DragTrack(4);
        self->fDragInside = false;
    }
    static gboolean OnDragDrop(GtkWidget* w, GdkDragContext* context, gint, gint, guint time, gpointer)
    {
        // The data does not come back from this call; it arrives later in OnDragData, which closes
        // the exchange.
        gtk_drag_get_data(w, context, gdk_atom_intern_static_string("text/uri-list"), time);
        return TRUE;
    }
    static void OnDragData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data)
    {
        GtkHostWindow* self = (GtkHostWindow*)data;
        self->fDragInside = false;
        std::vector<std::string> paths;
        gchar** uris = gtk_selection_data_get_uris(selection);
        for (gchar** u = uris; u && *u; u++) {
            // Addresses that are not local files give null and are skipped, so the sink may get
            // fewer paths than were dropped, or none.
            gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
            if (path) paths.push_back(path);
            g_free(path);
        }
        g_strfreev(uris);
        GdkModifierType state = (GdkModifierType)0;
        gtk_get_current_event_state(&state);
        bool option = (state & GDK_MOD1_MASK) != 0;
        int16_t answer = self->fSink->Drop(paths, option);
        // Answer 0 counts as success. The FALSE tells the source not to delete its files, since
        // this is a copy.
        gtk_drag_finish(context, answer == 0, FALSE, time);
    }

    GtkBuilder* fBuilder;
    GtkWindow* fWindow;
    std::string fSignature;
    int16_t fBase;
    PWindowSink* fSink;
    std::map<int16_t, GtkWidget*> fControls;
    std::map<int16_t, int32_t> fValues;
    std::map<int32_t, GtkWidget*> fCommands;
    std::map<int32_t, GtkWidget*> fMenus;
    std::map<int32_t, bool> fMenuSeparated;
    std::map<int32_t, std::u16string> fMenuTexts;
    std::vector<Binding*> fBindings;
    // Borrowed from the controls; null while no bar is moving.
    GtkWidget* fPulsing = nullptr;
    GMainLoop* fLoop = nullptr;
    bool fEnded = false;
    bool fDragInside = false;
};

// Makes windows and finds them by name. The caller owns each window; the map holds plain pointers,
// which stay valid because a window's destructor calls Forget.
class GtkHost : public PWindowHost {
public:
    std::unique_ptr<PHostWindow> Create(const std::string& name, const std::string& signature, int16_t idBase,
                                        PWindowSink* sink) override
    {
        GtkBuilder* builder = gtk_builder_new();
        GError* error = nullptr;
        // A missing or malformed interface file gives null, as does a file without a window of the
        // given name. The builder is released on those paths; on success the window takes it over.
        if (!gtk_builder_add_from_file(builder, InterfaceFile(name).c_str(), &error)) {
            if (error) g_error_free(error);
            g_object_unref(builder);
            return nullptr;
        }
        GObject* window = gtk_builder_get_object(builder, name.c_str());
        if (!window || !GTK_IS_WINDOW(window)) {
            g_object_unref(builder);
            return nullptr;
        }
        auto w = std::make_unique<GtkHostWindow>(builder, GTK_WINDOW(window), signature, idBase, sink);
        // Creating a name again points the entry at the newer window, while the older one lives on
        // with its owner.
        fWindows[name] = w.get();
        fLast = w.get();
        return w;
    }

    // Keeps the interface alive during long work that does not return to the main loop. The window
    // created last is the one whose progress bar moves.
    void Pump() override
    {
        for (auto& [name, w] : fWindows)
            if (w == fLast) w->Pulse();
        // A bounded number of turns: a flood of events never holds a run up.
        for (int i = 0; i < 200 && gtk_events_pending(); i++) gtk_main_iteration_do(FALSE);
    }

    void Defer(std::function<void()> fn) override
    {
        // The call returns before the function runs, so it is moved to the heap; RunOnce deletes
        // it after its single run.
        auto* copy = new std::function<void()>(std::move(fn));
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, RunOnce, copy, nullptr);
    }

    void Forget(GtkHostWindow* w)
    {
        // Compares pointers, not names, because the name may by now belong to a newer window that
        // must stay.
        for (auto it = fWindows.begin(); it != fWindows.end();)
            if (it->second == w) it = fWindows.erase(it);
            else ++it;
        if (fLast == w) fLast = nullptr;
    }

    GtkHostWindow* Find(const std::string& name)
    {
        auto it = fWindows.find(name);
        return it == fWindows.end() ? nullptr : it->second;
    }

private:
    static gboolean RunOnce(gpointer data)
    {
        auto* fn = (std::function<void()>*)data;
        (*fn)();
        delete fn;
        return G_SOURCE_REMOVE;
    }
    std::map<std::string, GtkHostWindow*> fWindows;
    GtkHostWindow* fLast = nullptr;
};

GtkHost* sHost = nullptr;

// The window in front, as the parent of a chooser.
GtkWindow* FrontWindow()
{
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* front = nullptr;
    for (GList* l = windows; l; l = l->next)
        if (gtk_window_is_active(GTK_WINDOW(l->data))) front = GTK_WINDOW(l->data);
    g_list_free(windows);
    return front;
}

class GtkDesktop : public PTerminalDesktop {
public:
    int ChooseFolder(const std::string& prompt, std::string& path) override
    {
        return Choose(prompt, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, path, nullptr);
    }
    int ChooseFile(const std::string& prompt, std::string& path) override
    {
        return Choose(prompt, GTK_FILE_CHOOSER_ACTION_OPEN, path, nullptr);
    }
    // The name goes in as the suggestion and comes out as the choice: "/home/ann/a.txt" gives
    // "/home/ann/" and "a.txt". After a cancel both keep their values.
    int ChooseSave(const std::string& prompt, std::string& folder, std::string& name) override
    {
        std::string path;
        int answer = Choose(prompt, GTK_FILE_CHOOSER_ACTION_SAVE, path, &name);
        if (answer != 0) return answer;
        size_t slash = path.rfind('/');
        folder = path.substr(0, slash + 1);
        name = path.substr(slash + 1);
        return 0;
    }
    int ChooseApplication(const std::string&, std::string& path) override
    {
        GtkWidget* dialog = gtk_app_chooser_dialog_new_for_content_type(FrontWindow(), GTK_DIALOG_MODAL, "application/octet-stream");
        int answer = kCancel;
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
            GAppInfo* app = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog));
            if (app) {
                const char* exe = g_app_info_get_executable(app);
                // The application may give a bare command, so PATH is searched for the full one.
                // If it is not found, the answer stays kCancel, as if nothing had been picked.
                gchar* full = exe ? g_find_program_in_path(exe) : nullptr;
                if (full) {
                    path = full;
                    answer = 0;
                }
                g_free(full);
                g_object_unref(app);
            }
        }
        gtk_widget_destroy(dialog);
        return answer;
    }

private:
    // Runs the dialog in its own loop and writes path on acceptance alone. A choice with no local
    // file name counts as a cancel.
    static int Choose(const std::string& prompt, GtkFileChooserAction action, std::string& path, const std::string* name)
    {
        const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Choose" : "_Open";
        GtkWidget* dialog = gtk_file_chooser_dialog_new(prompt.empty() ? nullptr : prompt.c_str(), FrontWindow(), action,
                                                        "_Cancel", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
        if (name && !name->empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name->c_str());
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
        int answer = kCancel;
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            if (chosen) {
                path = chosen;
                answer = 0;
            }
            g_free(chosen);
        }
        gtk_widget_destroy(dialog);
        return answer;
    }
};

void ForgetWindow(GtkHostWindow* w)
{
    if (sHost) sHost->Forget(w);
}

struct AppData {
    const PDesktopApp* app;
};

void OnActivate(GApplication*, gpointer data)
{
    const PDesktopApp* app = ((AppData*)data)->app;
    if (app->activate) app->activate();
}

void OnOpen(GApplication*, gpointer files, gint count, gchar*, gpointer data)
{
    const PDesktopApp* app = ((AppData*)data)->app;
    // Files without a local path are left out, and the callback runs even if that empties the
    // list.
    std::vector<std::string> paths;
    GFile** list = (GFile**)files;
    for (gint i = 0; i < count; i++) {
        gchar* path = g_file_get_path(list[i]);
        if (path) paths.push_back(path);
        g_free(path);
    }
    // Documents the file manager or a second launch hands over ask for the preferences
    // first, as a drop does, when the option key is held as they come.
    if (app->open) app->open(paths, GtkOptionKeyDown());
}

} // namespace

bool GtkDesktopAvailable()
{
    // With neither variable set there is no display to try. A successful start is remembered,
    // while a failed one is tried again at the next call.
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) return false;
    if (!sInitialised) sInitialised = gtk_init_check(nullptr, nullptr);
    return sInitialised;
}

PWindowHost* GtkWindowHost()
{
    if (!GtkDesktopAvailable()) return nullptr;
    // Made on first use and kept until the program ends, so the pointer can be held.
    if (!sHost) sHost = new GtkHost;
    return sHost;
}

// Does not start GTK itself; GtkDesktopAvailable must have succeeded before a chooser is opened.
PDesktop* GtkDesktopServices()
{
    static GtkDesktop services;
    return &services;
}

int GtkRun(int argc, char** argv, const PDesktopApp& app)
{
    if (!GtkWindowHost()) return 1;
    // Without a session bus a second launch cannot find the first: each runs alone.
    GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
    if (!getenv("DBUS_SESSION_BUS_ADDRESS") || getenv("MARLET_TEST")) flags = (GApplicationFlags)(flags | G_APPLICATION_NON_UNIQUE);
    sApp = gtk_application_new("org.marlet.Marlet", flags);
    // Lives on the stack, which is enough because g_application_run returns after the last
    // callback that uses it.
    AppData data{&app};
    g_signal_connect(sApp, "activate", G_CALLBACK(OnActivate), &data);
    g_signal_connect(sApp, "open", G_CALLBACK(OnOpen), &data);
    // The documents convert after the loop starts; the application holds itself while
    // no window is open.
    g_application_hold(G_APPLICATION(sApp));
    // The hold has no matching release, so closing the last window does not end the loop; GtkQuit
    // does.
    int status = g_application_run(G_APPLICATION(sApp), argc, argv);
    g_object_unref(sApp);
    sApp = nullptr;
    return status;
}

bool GtkOptionKeyDown()
{
    if (!GtkDesktopAvailable()) return false;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    // The pointer's query asks the server for the state now; the keymap keeps only the
    // state of the last key event read, so it stands in only without a pointer.
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkWindow* root = gdk_get_default_root_window();
    guint state = 0;
    if (pointer && root) {
        GdkModifierType mask = (GdkModifierType)0;
        // Just the modifier mask is wanted, so the position arguments are null.
        gdk_window_get_device_position(root, pointer, nullptr, nullptr, &mask);
        state = (guint)mask;
    } else {
        state = gdk_keymap_get_modifier_state(gdk_keymap_get_for_display(display));
    }
    return (state & GDK_MOD1_MASK) != 0;
}

void GtkQuit()
{
    // Does nothing outside GtkRun.
    if (sApp) g_application_quit(G_APPLICATION(sApp));
}

bool GtkRunUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (!GtkWindowHost()) return done();
    // Counted in microseconds on a clock that ignores changes of the system time. The cast comes
    // before the multiplication, since a timeout above about 2147 seconds would overflow an int.
    gint64 end = g_get_monotonic_time() + (gint64)timeoutMs * 1000;
    // The condition is tested before the deadline, so a timeout of 0 still gives true when the
    // work is already done. Without a display it is asked once, with no waiting.
    while (!done()) {
        if (g_get_monotonic_time() >= end) return false;
        // Sleeps 2 ms when no event was ready, so waiting does not keep a processor busy.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

bool GtkSnapshot(const std::string& window, const std::string& path)
{
    if (!sHost) return false;
    GtkHostWindow* w = sHost->Find(window);
    if (!w) return false;
    GtkWidget* widget = GTK_WIDGET(w->Window());
    // Lets pending layout and drawing happen first, so the picture shows recent changes; the limit
    // of 50 turns stops a steady stream of events from holding it up.
    for (int i = 0; i < 50 && gtk_events_pending(); i++) gtk_main_iteration_do(FALSE);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // A window that was never realised has no GDK window, and a hidden one has nothing to capture.
    if (!gdk || !gtk_widget_get_visible(widget)) return false;
    int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk, 0, 0, width, height);
    if (!pixbuf) return false;
    bool ok = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return ok;
}

#else

// These answers match those of a machine without a display, so callers need no separate case for a
// build without GTK.
bool GtkDesktopAvailable() { return false; }
PDesktop* GtkDesktopServices() { return nullptr; }
PWindowHost* GtkWindowHost() { return nullptr; }
int GtkRun(int, char**, const PDesktopApp&) { return 1; }
void GtkQuit() {}
bool GtkOptionKeyDown() { return false; }
bool GtkRunUntil(const std::function<bool()>& done, int) { return done(); }
bool GtkSnapshot(const std::string&, const std::string&) { return false; }

#endif
