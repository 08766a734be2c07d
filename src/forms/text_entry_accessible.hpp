// The screen reader's object and what it reads of the entry beyond text_entry.hpp: the one way
// it reaches the entry (it never sees the widget's state). It hears of changes through the
// entry's GtkEditable signals and notifications.
#pragma once

#include <atk/atk.h>
#include <gtk/gtk.h>

#include "forms/text_entry_view.hpp"

namespace numora::forms {

// Made once for an entry, when it is first asked for its accessible; the entry holds it.
AtkObject* NewTextEntryAccessible(GtkWidget* entry);

// What the entry shows, read as it is: the accessible's reads lay out nothing and scroll
// nothing, as gail's reads of the toolkit's entry (gtk_entry_get_layout) never scroll it.
const TextEntryView& TextEntryViewOf(GtkWidget* entry);

}  // namespace numora::forms
