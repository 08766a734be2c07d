// Our single-line text entry: keeps the whole text in a gap buffer and lays out only a slice of
// it around the caret and the visible part, so that typing, moving and drawing cost the same at
// ten megabytes as at ten characters. Looks and behaves as the toolkit's own entry does.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "forms/gap_buffer.hpp"

namespace numora::forms {

// The GObject type ("NumoraTextEntry"): GtkEditable's signals and GtkEntry's action signals and
// properties (see docs/entry.md); it emits "changed" once for every change of its text.
GType TextEntryType();
GtkWidget* NewTextEntry();
bool IsTextEntry(GtkWidget* widget);

// The whole text where it lies, in at most two pieces, valid until the next change.
TextPieces TextEntryText(GtkWidget* entry);
// The text store itself, for readers that take a range at a time (the accessible object).
const GapBuffer& TextEntryBuffer(GtkWidget* entry);
// Replaces the text (the caret stays at the start); "changed" once, or not at all when equal.
// Returns false, and changes nothing, for bytes that are not valid UTF-8.
bool TextEntrySetText(GtkWidget* entry, std::string_view text);
void TextEntrySetEditable(GtkWidget* entry, bool editable);
bool TextEntryEditable(GtkWidget* entry);

// Caret and selection bound as byte offsets (boundaries of characters).
std::size_t TextEntryCursor(GtkWidget* entry);
std::size_t TextEntrySelectionBound(GtkWidget* entry);
void TextEntrySelect(GtkWidget* entry, std::size_t bound, std::size_t cursor);

// Edits as a user's: refused when read-only, one "changed" each, caret after the new text.
bool TextEntryInsert(GtkWidget* entry, std::size_t at, std::string_view text);
void TextEntryDelete(GtkWidget* entry, std::size_t from, std::size_t to);

// The clipboard as the keys reach it: copy or cut the selection, paste at the caret.
void TextEntryCopy(GtkWidget* entry);
void TextEntryCut(GtkWidget* entry);
void TextEntryPaste(GtkWidget* entry);

// What a paste or a drop would insert for selection data of that type and format: the text as
// UTF-8, cut at a NUL as the toolkit's entry cuts it; none for data that is not text. The text
// views `data` itself when that is UTF-8 already, or `converted`.
std::optional<CheckedText> TextFromSelection(GdkAtom type, int format, std::string_view data,
                                             std::string& converted);

// Where a character is drawn, in the entry's window (false when it is not laid out: it lies
// beyond the slice around what is seen). The text's end has a box of no width at the caret.
bool TextEntryCharacterBox(GtkWidget* entry, std::size_t byte, GdkRectangle& box);

}  // namespace numora::forms
