// Hooks into the entry for tests and measurements only; the program never calls them.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <utility>

namespace numora::forms {

// The entry's input method context, as input methods reach the entry.
GtkIMContext* TextEntryInputMethod(GtkWidget* entry);
// The slice laid out now, in bytes of the text.
std::pair<std::size_t, std::size_t> TextEntryLaidOut(GtkWidget* entry);
// Where the caret is drawn: its x in the entry's window, after the scroll.
int TextEntryCaretX(GtkWidget* entry);
// The caret's blink: whether the caret is drawn now, and whether a blink is still to come.
bool TextEntryCaretShown(GtkWidget* entry);
bool TextEntryCaretBlinking(GtkWidget* entry);

}  // namespace numora::forms
