// Small helpers for tests that drive live GTK widgets in process.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "colors.hpp"

namespace numora::testing_support {

// Lets GTK handle everything queued: layout, drawing, signals.
inline void Settle() {
  while (gtk_events_pending() != FALSE) {
    gtk_main_iteration();
  }
}

inline TColor ToColor(const GdkColor& c) {
  return {static_cast<std::uint8_t>(c.red >> 8), static_cast<std::uint8_t>(c.green >> 8),
          static_cast<std::uint8_t>(c.blue >> 8)};
}

inline GtkAllocation AllocationOf(GtkWidget* widget) {
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget, &allocation);
  return allocation;
}

// The widgets Tab visits in the container that holds `child`, in order.
inline std::vector<GtkWidget*> FocusChainAround(GtkWidget* child) {
  std::vector<GtkWidget*> order;
  GList* chain = nullptr;
  if (gtk_container_get_focus_chain(GTK_CONTAINER(gtk_widget_get_parent(child)), &chain) != FALSE) {
    for (GList* it = chain; it != nullptr; it = it->next) {
      order.push_back(GTK_WIDGET(it->data));
    }
    g_list_free(chain);
  }
  return order;
}

// A key pressed and released as the keyboard delivers it: the events, made for `window`, are
// handed to `deliver` (gtk_main_do_event for the whole route, or one widget's handler).
template <class Deliver>
void PressKey(GdkWindow* window, guint keyval, guint state, Deliver deliver) {
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = GDK_CURRENT_TIME;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(nullptr, keyval, &keys, &count) != FALSE && count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    deliver(event);
    gdk_event_free(event);
  }
}

// Our entry and the toolkit's, one above the other in a shown window as wide as the calculator's
// entry, so that the same events can go to both. Returns the window.
inline GtkWidget* ShowSideBySide(GtkWidget* ours, GtkWidget* theirs) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* box = gtk_vbox_new(FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_box_pack_start(GTK_BOX(box), ours, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), theirs, FALSE, FALSE, 0);
  gtk_widget_set_size_request(window, 312, -1);
  gtk_widget_show_all(window);
  return window;
}

// Types text into a focused widget as key presses, as the keyboard would.
inline void TypeKeys(GtkWidget* widget, const std::string& ascii) {
  for (const char c : ascii) {
    gtk_test_widget_send_key(widget, gdk_unicode_to_keyval(static_cast<guint32>(c)),
                             static_cast<GdkModifierType>(0));
  }
}

}  // namespace numora::testing_support
