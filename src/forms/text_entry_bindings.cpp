// The stand-in for GtkEntry's key bindings.
//
// Keys go through GTK's bindings, as the toolkit entry's keys do, so that key themes and a user's
// rc bindings reach them. GTK picks a widget's bindings by its paths and by the names of its class
// and its ancestors ("class \"GtkEntry\" binding ..."); ours is not a GtkEntry, so the bindings
// written for GtkEntry (its defaults, key themes, ~/.gtkrc-2.0) never match it. A GtkEntry that
// stands in for ours, never shown, is asked what those bindings say, and the action signals they
// emit on it are sent on to ours: the toolkit's own lookup, with its priorities, decides. Ours is
// asked first, so bindings written for our class name or our widget path come first, as a
// subclass's would.
#include <gdk/gdkkeysyms.h>

#include "forms/text_entry_private.hpp"

namespace numora::forms {

namespace {

// What the stand-in's bindings emit on it goes to the entry instead.
template <class... Args>
void PassOn(GtkWidget* standIn, const char* signal, gpointer entry, Args... args) {
  g_signal_stop_emission_by_name(standIn, signal);
  g_signal_emit_by_name(entry, signal, args...);
}

}  // namespace

GtkWidget* NewBindingStandIn(GtkWidget* entry) {
  GtkWidget* standIn = gtk_entry_new();
  g_object_ref_sink(standIn);
  g_signal_connect(
      standIn, "move-cursor",
      G_CALLBACK(+[](GtkWidget* w, GtkMovementStep step, gint count, gboolean extend, gpointer to) {
        PassOn(w, "move-cursor", to, step, count, extend);
      }),
      entry);
  g_signal_connect(standIn, "insert-at-cursor",
                   G_CALLBACK(+[](GtkWidget* w, const gchar* text, gpointer to) {
                     PassOn(w, "insert-at-cursor", to, text);
                   }),
                   entry);
  g_signal_connect(standIn, "delete-from-cursor",
                   G_CALLBACK(+[](GtkWidget* w, GtkDeleteType type, gint count, gpointer to) {
                     PassOn(w, "delete-from-cursor", to, type, count);
                   }),
                   entry);
  for (const char* signal : {"backspace", "cut-clipboard", "copy-clipboard", "paste-clipboard",
                             "toggle-overwrite", "activate"}) {
    g_signal_connect_data(standIn, signal, G_CALLBACK(+[](GtkWidget* w, gpointer to) {
                            // The signal's name, from the emission under way.
                            GSignalInvocationHint* hint = g_signal_get_invocation_hint(w);
                            PassOn(w, g_signal_name(hint->signal_id), to);
                          }),
                          entry, nullptr, static_cast<GConnectFlags>(0));
  }
  g_signal_connect(standIn, "popup-menu", G_CALLBACK(+[](GtkWidget* w, gpointer to) -> gboolean {
                     g_signal_stop_emission_by_name(w, "popup-menu");
                     gboolean shown = FALSE;
                     g_signal_emit_by_name(to, "popup-menu", &shown);
                     return shown;
                   }),
                   entry);
  return standIn;
}

namespace {

gboolean ReadKeymap(gpointer display) {
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(GDK_DISPLAY_OBJECT(display)),
                                    GDK_space, &keys, &count);
  g_free(keys);
  return G_SOURCE_REMOVE;
}

}  // namespace

// GTK looks a key up in its bindings by the keyboard's map, which GDK reads from the server the
// first time anyone asks: the map, its names and three modifier atoms, five round trips that over
// a slow link would hold up the first key typed. The toolkit's entry has them asked as it draws
// its first caret; ours asks once it has drawn itself with the focus, at low priority, while the
// user is still looking.
void ReadKeymapAfterDrawing(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  constexpr const char* kAsked = "numora-keymap-asked";
  if (g_object_get_data(G_OBJECT(display), kAsked) == nullptr) {
    g_object_set_data(G_OBJECT(display), kAsked, GINT_TO_POINTER(1));
    g_idle_add_full(G_PRIORITY_LOW, ReadKeymap, g_object_ref(display), g_object_unref);
  }
}

bool ActivateBindings(GtkWidget* widget, GdkEventKey* event) {
  if (gtk_bindings_activate_event(GTK_OBJECT(widget), event) != FALSE) {
    return true;
  }
  // Key releases are not put to it: neither GtkEntry nor a key theme binds one, and a Ctrl+Shift+U
  // code typed in the running program lost its preedit when they were.
  GtkWidget* standIn = EntryOf(widget).BindingStandIn();
  return standIn != nullptr && event->type == GDK_KEY_PRESS &&
         gtk_bindings_activate_event(GTK_OBJECT(standIn), event) != FALSE;
}

}  // namespace numora::forms
