// The screen reader's object and what it reads of the entry beyond text_entry.hpp: the one way
// it reaches the entry (it never sees the widget's state). It hears of changes through the
// entry's GtkEditable signals and notifications.
#pragma once

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <cstddef>

namespace numora::forms {

// Made once for an entry, when it is first asked for its accessible; the entry holds it.
AtkObject* NewTextEntryAccessible(GtkWidget* entry);

// The part of the text laid out now (laid out first if it is not): its layout, whose text is
// the bytes [from, to) with an input method's preedit at the caret, if there is one.
struct LaidOutText {
  PangoLayout* layout = nullptr;
  std::size_t from = 0;
  std::size_t to = 0;
  bool preedit = false;
};
LaidOutText TextEntryLaidOutText(GtkWidget* entry);
// Where byte `byte` of the text lies in that layout's text.
int TextEntryLayoutIndex(GtkWidget* entry, std::size_t byte);

}  // namespace numora::forms
