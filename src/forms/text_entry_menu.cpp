// The entry's context menu: GTK's stock items and translations, built afresh for each showing
// once the clipboard has said whether it holds text.
#include <array>

#include "forms/text_entry_private.hpp"

namespace numora::forms {

namespace {

// Both members point at string literals, so they outlive every menu; the items keep the utf8
// pointer itself, not a copy.
struct ControlCharacter {
  const char* label;  // GTK's own message, translated in its domain
  const char* utf8;
};
// The underscore in a label marks its mnemonic. A label must match GTK's message exactly, since
// the text itself is the lookup key: one that differs is shown untranslated.
constexpr std::array<ControlCharacter, 10> kControlCharacters{{
    {"LRM _Left-to-right mark", "\u200E"},
    {"RLM _Right-to-left mark", "\u200F"},
    {"LRE Left-to-right _embedding", "\u202A"},
    {"RLE Right-to-left e_mbedding", "\u202B"},
    {"LRO Left-to-right _override", "\u202D"},
    {"RLO Right-to-left o_verride", "\u202E"},
    {"PDF _Pop directional formatting", "\u202C"},
    {"ZWS _Zero width space", "\u200B"},
    {"ZWJ Zero width _joiner", "\u200D"},
    {"ZWNJ Zero width _non-joiner", "\u200C"},
}};

const char* Gtk(const char* message) {
  return g_dgettext("gtk20", message);
}

// The swapped connection hands `widget` to the action as its first argument, so an action is
// written as a function of the entry. A null action leaves the item unconnected, for the caller to
// connect.
GtkWidget* AddStockItem(GtkWidget* menu, const char* stock, bool sensitive, GCallback action,
                        GtkWidget* widget) {
  GtkWidget* item = gtk_image_menu_item_new_from_stock(stock, nullptr);
  gtk_widget_set_sensitive(item, sensitive ? TRUE : FALSE);
  if (action != nullptr) {
    g_signal_connect_swapped(item, "activate", action, widget);
  }
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// An item that emits the entry's action signal of that name, as the toolkit entry's items do.
void AddSignalItem(GtkWidget* menu, const char* stock, bool sensitive, const char* signal,
                   GtkWidget* widget) {
  GtkWidget* item = AddStockItem(menu, stock, sensitive, nullptr, widget);
  // The pointer is stored without a copy or a destroy function, so `signal` must outlive the item;
  // the callers pass literals.
  g_object_set_data(G_OBJECT(item), "numora-signal", const_cast<char*>(signal));
  // Not swapped: the handler needs the item itself to read the signal's name back from it, and
  // gets the entry as its user data.
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* menuItem, gpointer owner) {
                     g_signal_emit_by_name(owner, static_cast<const char*>(g_object_get_data(
                                                      G_OBJECT(menuItem), "numora-signal")));
                   }),
                   widget);
}

// Returns the submenu to fill, not the item that opens it.
GtkWidget* AddSubmenu(GtkWidget* menu, const char* label, bool sensitive) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  gtk_widget_set_sensitive(item, sensitive ? TRUE : FALSE);
  GtkWidget* submenu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return submenu;
}

void AddSeparator(GtkWidget* menu) {
  GtkWidget* item = gtk_separator_menu_item_new();
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

// Carries one showing across the wait for the clipboard. It owns a reference to the widget, and
// PopupMenu releases both.
struct MenuRequest {
  GtkWidget* widget;
  guint button;
  guint32 time;
};

// Puts the menu under the caret, or above the entry when it would run off the screen's bottom.
// With the window's origin at y 500, inner.y 2 and inner.height 20, y is 522; a menu 300 high on a
// screen of 768 would end at 822, so y becomes 502 - 300 = 202.
void PositionAtCaret(GtkMenu* menu, gint* x, gint* y, gboolean* pushIn, gpointer data) {
  auto* widget = static_cast<GtkWidget*>(data);
  EntryWidget& self = EntryOf(widget);
  const Geometry g = self.GeometryNow();
  gint originX = 0;
  gint originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &originX, &originY);
  GtkRequisition size{};
  gtk_widget_size_request(GTK_WIDGET(menu), &size);
  *x = originX + self.CaretWindowX(self.Cursor());
  *y = originY + g.inner.y + g.inner.height;
  GdkScreen* screen = gtk_widget_get_screen(widget);
  *x = std::clamp(*x, 0, std::max(0, gdk_screen_get_width(screen) - size.width));
  if (*y + size.height > gdk_screen_get_height(screen)) {
    *y = std::max(0, originY + g.inner.y - size.height);
  }
  *pushIn = FALSE;
}

// Runs when the clipboard answers, which may be well after the click, so it reads the entry's
// state afresh instead of taking it from the request.
void PopupMenu(GtkClipboard* /*clipboard*/, GtkSelectionData* data, gpointer user) {
  auto* request = static_cast<MenuRequest*>(user);
  GtkWidget* widget = request->widget;
  // The entry may have been unrealized during the wait; then no menu is built and only the cleanup
  // below runs.
  if (gtk_widget_get_realized(widget) != FALSE) {
    EntryWidget& self = EntryOf(widget);
    const bool canPaste = self.Editable() && gtk_selection_data_targets_include_text(data) != FALSE;
    GtkWidget* menu = gtk_menu_new();
    // One menu at a time: the new one replaces the last, and goes with the entry.
    DestroyMenu(self);
    // The detacher clears the entry's `menu` field whichever way the menu goes. That is why the
    // old menu is destroyed before the new one is stored: in the other order, the old one's
    // detacher would wipe the new pointer.
    gtk_menu_attach_to_widget(GTK_MENU(menu), widget, [](GtkWidget* owner, GtkMenu* /*menu*/) {
      EntryOf(owner).menu = nullptr;
    });
    self.menu = menu;
    const bool selected = self.HasSelection();
    const bool editable = self.Editable();
    AddSignalItem(menu, GTK_STOCK_CUT, selected && editable, "cut-clipboard", widget);
    AddSignalItem(menu, GTK_STOCK_COPY, selected, "copy-clipboard", widget);
    AddSignalItem(menu, GTK_STOCK_PASTE, canPaste, "paste-clipboard", widget);
    AddStockItem(menu, GTK_STOCK_DELETE, selected && editable,
                 G_CALLBACK(+[](GtkWidget* w) { EntryOf(w).DeleteSelection(); }), widget);
    AddSeparator(menu);
    AddStockItem(menu, GTK_STOCK_SELECT_ALL, true,
                 G_CALLBACK(+[](GtkWidget* w) { SelectLine(EntryOf(w)); }), widget);
    gboolean showIm = TRUE;
    gboolean showUnicode = TRUE;
    g_object_get(gtk_widget_get_settings(widget), "gtk-show-input-method-menu", &showIm,
                 "gtk-show-unicode-menu", &showUnicode, nullptr);
    // One separator serves both submenus, and none is added when the settings hide both.
    if (showIm != FALSE || showUnicode != FALSE) {
      AddSeparator(menu);
    }
    // Shown greyed while read-only, as the toolkit's entry shows them.
    if (showIm != FALSE) {
      GtkWidget* submenu = AddSubmenu(menu, Gtk("Input _Methods"), editable);
      gtk_im_multicontext_append_menuitems(GTK_IM_MULTICONTEXT(self.Im()), GTK_MENU_SHELL(submenu));
    }
    if (showUnicode != FALSE) {
      GtkWidget* submenu = AddSubmenu(menu, Gtk("_Insert Unicode Control Character"), editable);
      for (const ControlCharacter& control : kControlCharacters) {
        GtkWidget* entry = gtk_menu_item_new_with_mnemonic(Gtk(control.label));
        g_object_set_data(G_OBJECT(entry), "numora-control", const_cast<char*>(control.utf8));
        // Goes through EnterText, so a control character replaces the selection or obeys overwrite
        // mode just as typed text does.
        g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* menuItem, gpointer owner) {
                           EnterText(EntryOf(GTK_WIDGET(owner)),
                                     static_cast<const char*>(
                                         g_object_get_data(G_OBJECT(menuItem), "numora-control")));
                         }),
                         widget);
        gtk_widget_show(entry);
        gtk_menu_shell_append(GTK_MENU_SHELL(submenu), entry);
      }
    }
    // Emitted once the menu is complete and before it pops up, so handlers can change the finished
    // items and the menu is sized with theirs.
    g_signal_emit_by_name(widget, "populate-popup", menu);
    if (request->button != 0) {
      gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, request->button,
                     request->time);
    } else {
      gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, PositionAtCaret, widget, 0, request->time);
      // Opened from the keyboard, the menu starts at its first item; FALSE means it does not
      // search on for a sensitive one.
      gtk_menu_shell_select_first(GTK_MENU_SHELL(menu), FALSE);
    }
  }
  // Reached on both paths, and last, because the request's reference may be the only thing keeping
  // the widget alive.
  g_object_unref(widget);
  delete request;
}

}  // namespace

// Does nothing without a menu, so it can be called before each showing and again when the entry
// goes.
void DestroyMenu(EntryWidget& self) {
  if (self.menu != nullptr) {
    gtk_widget_destroy(self.menu);  // its detacher forgets it
  }
}

// Only the list of targets is asked for, not the text, so a large clipboard costs nothing here. If
// the request fails, the callback still runs with data that holds no targets: the menu appears
// with Paste greyed.
void RequestMenu(GtkWidget* widget, guint button, guint32 time) {
  auto* request = new MenuRequest{GTK_WIDGET(g_object_ref(widget)), button, time};
  gtk_clipboard_request_contents(gtk_widget_get_clipboard(widget, GDK_SELECTION_CLIPBOARD),
                                 gdk_atom_intern_static_string("TARGETS"), PopupMenu, request);
}

}  // namespace numora::forms
