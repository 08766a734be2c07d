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
