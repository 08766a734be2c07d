// The moves and deletes the keys and the action signals ask for, as the toolkit entry's action
// signals make them; every edit goes through the widget's InsertText and DeleteText.
#include <string>

#include "forms/text_entry_private.hpp"

namespace numora::forms {

namespace {

bool SliceHasRightToLeft(PangoLayout* layout) {
  if (pango_layout_get_direction(layout, 0) == PANGO_DIRECTION_RTL) {
    return true;
  }
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  for (GSList* run = line != nullptr ? line->runs : nullptr; run != nullptr; run = run->next) {
    if ((static_cast<PangoGlyphItem*>(run->data)->item->analysis.level % 2) != 0) {
      return true;
    }
  }
  return false;
}

PangoDirection KeymapDirection(GtkWidget* widget) {
  return gdk_keymap_get_direction(gdk_keymap_get_for_display(gtk_widget_get_display(widget)));
}

bool SplitCursor(GtkWidget* widget) {
  gboolean split = TRUE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-split-cursor", &split, nullptr);
  return split != FALSE;
}

std::size_t MoveLogically(const EntryWidget& self, std::size_t from, int count) {
  for (; count > 0 && from < self.Text().Bytes(); --count) {
    from = self.core.NextBoundary(from, Boundary::kCluster);
  }
  for (; count < 0 && from > 0; ++count) {
    from = self.core.PreviousBoundary(from, Boundary::kCluster);
  }
  return from;
}

std::size_t MoveVisually(EntryWidget& self, std::size_t from, int count) {
  PangoLayout* layout = self.Layout();
  if (!SliceHasRightToLeft(layout)) {
    // Left to right only: a visual step is a logical one, found without Pango's per-line walk.
    return MoveLogically(self, from, count);
  }
  // Without a split caret the caret of the keyboard's direction is the one that moves.
  const bool strong =
      SplitCursor(self.widget) || KeymapDirection(self.widget) == self.BaseDirection();
  for (; count != 0; count += count > 0 ? -1 : 1) {
    // The slice around the caret holds its neighbours; lay out again around each new place.
    self.Select(self.Bound(), from);
    layout = self.Layout();
    int next = 0;
    int trailing = 0;
    pango_layout_move_cursor_visually(layout, strong ? TRUE : FALSE, self.LayoutIndex(from), 0,
                                      count > 0 ? 1 : -1, &next, &trailing);
    // Off the line's logical start: the start; off its end: the caret stays.
    if (next < 0) {
      from = self.SliceFrom();
      continue;
    }
    if (next == G_MAXINT) {
      continue;
    }
    const char* shown = pango_layout_get_text(layout);
    next = static_cast<int>(g_utf8_offset_to_pointer(shown + next, trailing) - shown);
    from = self.ByteOfLayoutIndex(next);
  }
  return from;
}

// Where the caret for `byte` is drawn, as the toolkit's entry compares the two ends of a
// selection; an end outside the slice lies beyond its edge in the text's direction.
int CaretXForComparing(EntryWidget& self, std::size_t byte) {
  self.Layout();
  const bool ltr = self.BaseDirection() == PANGO_DIRECTION_LTR;
  if (byte < self.SliceFrom()) {
    return ltr ? G_MININT : G_MAXINT;
  }
  if (byte > self.SliceTo()) {
    return ltr ? G_MAXINT : G_MININT;
  }
  const bool weak =
      !SplitCursor(self.widget) && KeymapDirection(self.widget) != self.BaseDirection();
  return self.CursorLayoutX(byte, weak);
}

std::size_t ForwardWord(const EntryWidget& self, std::size_t from, bool orStart) {
  return from >= self.Text().Bytes()
             ? from
             : self.core.NextBoundary(from, orStart ? Boundary::kWordEdge : Boundary::kWordEnd);
}

std::size_t BackwardWord(const EntryWidget& self, std::size_t from, bool orEnd) {
  return from == 0
             ? 0
             : self.core.PreviousBoundary(from, orEnd ? Boundary::kWordEdge : Boundary::kWordStart);
}

// A selection ended by a move that does not extend it: the caret goes to one of its ends.
std::size_t EndOfSelection(EntryWidget& self, GtkMovementStep step, int count) {
  switch (step) {
    case GTK_MOVEMENT_VISUAL_POSITIONS: {
      // The end drawn on the side the arrow points to.
      const int caretX = CaretXForComparing(self, self.Cursor());
      const int boundX = CaretXForComparing(self, self.Bound());
      if (count <= 0) {
        return caretX < boundX ? self.Cursor() : self.Bound();
      }
      return caretX > boundX ? self.Cursor() : self.Bound();
    }
    case GTK_MOVEMENT_LOGICAL_POSITIONS:
    case GTK_MOVEMENT_WORDS:
      return count < 0 ? self.SelectionStart() : self.SelectionEnd();
    case GTK_MOVEMENT_DISPLAY_LINE_ENDS:
    case GTK_MOVEMENT_PARAGRAPH_ENDS:
    case GTK_MOVEMENT_BUFFER_ENDS:
      return count < 0 ? 0 : self.Text().Bytes();
    default:
      return self.Cursor();
  }
}

std::size_t Moved(EntryWidget& self, GtkMovementStep step, int count, bool extend) {
  const std::size_t from = self.Cursor();
  std::size_t to = from;
  switch (step) {
    case GTK_MOVEMENT_LOGICAL_POSITIONS:
      return MoveLogically(self, from, count);
    case GTK_MOVEMENT_VISUAL_POSITIONS:
      to = MoveVisually(self, from, count);
      if (to == from) {
        // At an edge of the line the caret stays: a bell, or the focus moves on where the
        // desktop asks for it (gtk-keynav-cursor-only).
        const GtkDirectionType direction = count > 0 ? GTK_DIR_RIGHT : GTK_DIR_LEFT;
        if (extend) {
          gtk_widget_error_bell(self.widget);
        } else if (gtk_widget_keynav_failed(self.widget, direction) == FALSE) {
          GtkWidget* toplevel = gtk_widget_get_toplevel(self.widget);
          if (toplevel != nullptr) {
            gtk_widget_child_focus(toplevel, direction);
          }
        }
      }
      return to;
    case GTK_MOVEMENT_WORDS:
      for (; count > 0; --count) {
        to = ForwardWord(self, to, false);
      }
      for (; count < 0; ++count) {
        to = BackwardWord(self, to, false);
      }
      break;
    case GTK_MOVEMENT_DISPLAY_LINE_ENDS:
    case GTK_MOVEMENT_PARAGRAPH_ENDS:
    case GTK_MOVEMENT_BUFFER_ENDS:
      to = count < 0 ? 0 : self.Text().Bytes();
      break;
    default:
      return from;  // lines and pages: a single line has none to go to
  }
  if (to == from) {
    gtk_widget_error_bell(self.widget);
  }
  return to;
}

bool IsWhite(const GapBuffer& text, std::size_t at) {
  std::string bytes = text.Copy(at, text.NextChar(at));
  return g_unichar_isspace(g_utf8_get_char(bytes.c_str())) != FALSE;
}

void DeleteWhitespace(EntryWidget& self) {
  std::size_t from = self.Cursor();
  std::size_t to = self.Cursor();
  while (from > 0 && IsWhite(self.Text(), self.Text().PrevChar(from))) {
    from = self.Text().PrevChar(from);
  }
  while (to < self.Text().Bytes() && IsWhite(self.Text(), to)) {
    to = self.Text().NextChar(to);
  }
  if (from != to) {
    self.DeleteText(from, to);
  }
}

// The first steps of every delete, as the toolkit's entry takes them: the input method's preedit
// goes, a read-only entry only rings, and a selection is what gets deleted.
bool RefusedOrSelectionDeleted(EntryWidget& self) {
  self.ResetIm();
  if (self.RefusedReadOnly()) {
    return true;
  }
  if (self.HasSelection()) {
    self.DeleteSelection();
    return true;
  }
  return false;
}

}  // namespace

void MoveCursor(EntryWidget& self, GtkMovementStep step, int count, bool extend) {
  self.ResetIm();
  // Word keys follow the line's direction: in a right-to-left line, Ctrl+Right goes back.
  if (step == GTK_MOVEMENT_WORDS && self.BaseDirection() == PANGO_DIRECTION_RTL) {
    count = -count;
  }
  const std::size_t to = self.HasSelection() && !extend ? EndOfSelection(self, step, count)
                                                        : Moved(self, step, count, extend);
  self.Select(extend ? self.Bound() : to, to);
}

void DeleteFromCursor(EntryWidget& self, GtkDeleteType type, int count) {
  if (RefusedOrSelectionDeleted(self)) {
    return;
  }
  const EditCore::Change change(self.core);
  const std::size_t before = self.Text().Bytes();
  std::size_t from = self.Cursor();
  std::size_t to = self.Cursor();
  switch (type) {
    case GTK_DELETE_CHARS: {
      const std::size_t other = MoveLogically(self, self.Cursor(), count);
      self.DeleteText(std::min(from, other), std::max(from, other));
      break;
    }
    case GTK_DELETE_WORDS:
      // From the start of the word the caret is in (or the next), or to the end of the one it is
      // in (or the previous), then on by word ends.
      if (count < 0) {
        to = ForwardWord(self, BackwardWord(self, to, false), false);
      } else if (count > 0) {
        from = BackwardWord(self, ForwardWord(self, from, false), false);
      }
      [[fallthrough]];
    case GTK_DELETE_WORD_ENDS:
      for (; count < 0; ++count) {
        from = BackwardWord(self, from, false);
      }
      for (; count > 0; --count) {
        to = ForwardWord(self, to, false);
      }
      self.DeleteText(std::min(from, to), std::max(from, to));
      break;
    case GTK_DELETE_DISPLAY_LINE_ENDS:
    case GTK_DELETE_PARAGRAPH_ENDS:
      if (count < 0) {
        self.DeleteText(0, self.Cursor());
      } else {
        self.DeleteText(self.Cursor(), self.Text().Bytes());
      }
      break;
    case GTK_DELETE_DISPLAY_LINES:
    case GTK_DELETE_PARAGRAPHS:
      self.DeleteText(0, self.Text().Bytes());
      break;
    case GTK_DELETE_WHITESPACE:
      DeleteWhitespace(self);
      break;
  }
  if (self.Text().Bytes() == before) {
    gtk_widget_error_bell(self.widget);
  }
}

void Backspace(EntryWidget& self) {
  if (RefusedOrSelectionDeleted(self)) {
    return;
  }
  if (self.Cursor() == 0) {
    gtk_widget_error_bell(self.widget);
    return;
  }
  const std::size_t from = self.core.PreviousBoundary(self.Cursor(), Boundary::kCluster);
  const EditCore::Change change(self.core);
  if (self.core.BackspaceDeletesCharacter(self.Cursor())) {
    // A decomposed cluster loses its last character only: "é" as e + accent becomes "e".
    const std::string cluster = self.Text().Copy(from, self.Cursor());
    gchar* nfd =
        g_utf8_normalize(cluster.data(), static_cast<gssize>(cluster.size()), G_NORMALIZE_NFD);
    const std::string_view decomposed = nfd != nullptr ? std::string_view(nfd) : std::string_view();
    const glong chars = g_utf8_strlen(decomposed.data(), static_cast<gssize>(decomposed.size()));
    self.DeleteText(from, self.Cursor());
    if (chars > 1) {
      const auto keep = static_cast<std::size_t>(g_utf8_offset_to_pointer(nfd, chars - 1) - nfd);
      if (const auto kept = CheckedText::Of(decomposed.substr(0, keep))) {
        const std::size_t end = self.InsertText(self.Cursor(), *kept);
        self.Select(end, end);
      }
    }
    g_free(nfd);
    return;
  }
  self.DeleteText(from, self.Cursor());
}

void InsertAtCursor(EntryWidget& self, std::string_view utf8) {
  const std::optional<CheckedText> text = CheckedText::Of(utf8);
  if (!self.Editable() || !text) {
    return;
  }
  self.ResetIm();
  // At the caret, not over the selection, as the toolkit's entry inserts it.
  const EditCore::Change change(self.core);
  const std::size_t end = self.InsertText(self.Cursor(), *text);
  self.Select(end, end);
}

void EnterText(EntryWidget& self, std::string_view utf8) {
  const std::optional<CheckedText> text = CheckedText::Of(utf8);
  if (!self.Editable() || !text) {
    return;
  }
  const EditCore::Change change(self.core);
  if (self.HasSelection()) {
    self.ReplaceSelection(*text);
    return;
  }
  if (self.Overwrite() && self.Cursor() < self.Text().Bytes()) {
    DeleteFromCursor(self, GTK_DELETE_CHARS, 1);
  }
  self.ReplaceSelection(*text);
}

void SelectLine(EntryWidget& self) {
  self.Select(self.Text().Bytes(), 0);
}

}  // namespace numora::forms
