// The entry's editing core: changes to the text, the caret and the selection, gathered into one
// change per user action, and the moves and deletes the keys and action signals ask for.
#include <string>

#include "forms/text_entry_private.hpp"

namespace numora::forms {

bool TextEntryImpl::Insert(std::size_t at, std::string_view utf8) {
  if (utf8.empty()) {
    return true;
  }
  const std::size_t chr = text.CharOfByte(at);
  if (!text.Insert(at, utf8)) {
    return false;
  }
  const std::size_t size = utf8.size();
  // Text inserted at the caret goes after it unless the caller moves the caret, as in the
  // toolkit's entry; typing and pasting move it.
  if (cursor_ > at) {
    cursor_ += size;
  }
  if (bound_ > at) {
    bound_ += size;
  }
  if (leftByte_ > at) {
    leftByte_ += size;
  }
  changed_ = true;
  Invalidate();
  TextEntryAccessibleNotify(widget, AccessibleNotice::kInserted, chr, CountChars(utf8));
  return true;
}

void TextEntryImpl::Erase(std::size_t from, std::size_t to) {
  to = std::min(to, text.Bytes());
  if (from >= to) {
    return;
  }
  const std::size_t chr = text.CharOfByte(from);
  const std::size_t chars = text.CharOfByte(to) - chr;
  // Readers are told before the text goes, so they can still read what goes.
  TextEntryAccessibleNotify(widget, AccessibleNotice::kDeleted, chr, chars);
  text.Erase(from, to);
  const auto adjust = [&](std::size_t& place) {
    if (place >= to) {
      place -= to - from;
    } else if (place > from) {
      place = from;
    }
  };
  adjust(cursor_);
  adjust(bound_);
  adjust(leftByte_);
  changed_ = true;
  Invalidate();
}

bool TextEntryImpl::ReplaceSelection(std::string_view utf8) {
  if (!editable_ || !IsValidUtf8(utf8)) {
    return false;
  }
  const Change change(*this);
  const std::size_t at = SelectionStart();
  // Room first: a text too big for memory is refused with the selection still in place.
  if (!text.Prepare(utf8.size())) {
    return false;
  }
  Erase(at, SelectionEnd());
  if (!Insert(at, utf8)) {
    return false;
  }
  cursor_ = bound_ = at + utf8.size();
  return true;
}

void TextEntryImpl::Select(std::size_t newBound, std::size_t newCursor) {
  newCursor = std::min(newCursor, text.Bytes());
  newBound = std::min(newBound, text.Bytes());
  if (newCursor == cursor_ && newBound == bound_) {
    return;
  }
  cursor_ = newCursor;
  bound_ = newBound;
  if (changeDepth_ == 0) {
    EndChange();
  }
}

void TextEntryImpl::EndChange() {
  if (changeDepth_ > 0 && --changeDepth_ > 0) {
    return;
  }
  const bool wasChanged = changed_;
  changed_ = false;
  // The caret inside the slice? Otherwise lay out around it; then scroll it into view.
  UpdateView();
  TextEntryAccessibleNotify(widget, AccessibleNotice::kCaretMoved, text.CharOfByte(cursor_));
  const std::pair<std::size_t, std::size_t> selection =
      HasSelection() ? std::pair{SelectionStart(), SelectionEnd()}
                     : std::pair<std::size_t, std::size_t>{0, 0};
  if (selection != toldSelection_) {
    toldSelection_ = selection;
    ClaimPrimary(*this);
    TextEntryAccessibleNotify(widget, AccessibleNotice::kSelectionChanged);
  }
  RestartBlink();
  QueueRedraw();
  if (wasChanged) {
    g_signal_emit_by_name(widget, "changed");
  }
}

void TextEntryImpl::ToggleOverwrite() {
  overwrite_ = !overwrite_;
  QueueRedraw();
}

bool TextEntryImpl::RefusedReadOnly() {
  if (!editable_) {
    gtk_widget_error_bell(widget);
  }
  return !editable_;
}

void TextEntryImpl::DeleteSelection() {
  if (RefusedReadOnly()) {
    return;
  }
  const Change change(*this);
  Erase(SelectionStart(), SelectionEnd());
}

// ---- Moves and deletes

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

std::size_t MoveVisually(TextEntryImpl& self, std::size_t from, int count) {
  PangoLayout* layout = self.Layout();
  if (!SliceHasRightToLeft(layout)) {
    // Left to right only: a visual step is a logical one, found without Pango's per-line walk.
    for (; count > 0; --count) {
      from = self.Forward(from, TextEntryImpl::Unit::kCluster);
    }
    for (; count < 0; ++count) {
      from = self.Backward(from, TextEntryImpl::Unit::kCluster);
    }
    return from;
  }
  for (; count != 0; count += count > 0 ? -1 : 1) {
    // The slice around the caret holds its neighbours; lay out again around each new place.
    self.Select(self.Bound(), from);
    layout = self.Layout();
    int index = self.LayoutIndex(from);
    int trailing = 0;
    int next = 0;
    pango_layout_move_cursor_visually(layout, TRUE, index, 0, count > 0 ? 1 : -1, &next, &trailing);
    if (next < 0) {
      return self.BaseDirection() == PANGO_DIRECTION_LTR ? self.SliceFrom() : self.SliceTo();
    }
    if (next == G_MAXINT) {
      return self.BaseDirection() == PANGO_DIRECTION_LTR ? self.SliceTo() : self.SliceFrom();
    }
    const char* shown = pango_layout_get_text(layout);
    next = static_cast<int>(g_utf8_offset_to_pointer(shown + next, trailing) - shown);
    from = self.ByteOfLayoutIndex(next);
  }
  return from;
}

}  // namespace

void MoveCursor(TextEntryImpl& self, Move move, int count, bool extend) {
  std::size_t to = 0;
  const bool ltr = self.BaseDirection() == PANGO_DIRECTION_LTR;
  if (move == Move::kVisual && self.HasSelection() && !extend) {
    // An arrow ends a selection at its side, as the toolkit's entry does.
    const bool toLogicalEnd = (count > 0) == ltr;
    self.Select(toLogicalEnd ? self.SelectionEnd() : self.SelectionStart(),
                toLogicalEnd ? self.SelectionEnd() : self.SelectionStart());
    return;
  }
  const std::size_t keepBound = self.Bound();
  switch (move) {
    case Move::kVisual:
      to = MoveVisually(self, self.Cursor(), count);
      break;
    case Move::kWord:
      to = count > 0 ? self.Forward(self.Cursor(), TextEntryImpl::Unit::kWordEnd)
                     : self.Backward(self.Cursor(), TextEntryImpl::Unit::kWordStart);
      break;
    case Move::kEnds:
      to = count > 0 ? self.text.Bytes() : 0;
      break;
  }
  self.Select(extend ? keepBound : to, to);
}

namespace {

// What every delete key does first: nothing but a bell when read-only; a selection goes whole.
bool RefusedOrSelectionDeleted(TextEntryImpl& self) {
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

void Backspace(TextEntryImpl& self) {
  if (RefusedOrSelectionDeleted(self)) {
    return;
  }
  if (self.Cursor() == 0) {
    return;
  }
  const std::size_t from = self.Backward(self.Cursor(), TextEntryImpl::Unit::kCluster);
  const TextEntryImpl::Change change(self);
  if (self.BackspaceDeletesCharacter(self.Cursor())) {
    // A decomposed cluster loses its last character only: "é" as e + accent becomes "e".
    const std::string cluster = self.text.Copy(from, self.Cursor());
    gchar* nfd =
        g_utf8_normalize(cluster.data(), static_cast<gssize>(cluster.size()), G_NORMALIZE_NFD);
    const std::string_view decomposed = nfd != nullptr ? std::string_view(nfd) : std::string_view();
    const glong chars = g_utf8_strlen(decomposed.data(), static_cast<gssize>(decomposed.size()));
    const std::size_t at = from;
    self.Erase(from, self.Cursor());
    if (chars > 1) {
      const auto keep = static_cast<std::size_t>(g_utf8_offset_to_pointer(nfd, chars - 1) - nfd);
      self.Insert(at, decomposed.substr(0, keep));
      self.Select(at + keep, at + keep);
    }
    g_free(nfd);
    return;
  }
  self.Erase(from, self.Cursor());
}

void DeleteForward(TextEntryImpl& self, TextEntryImpl::Unit unit) {
  if (RefusedOrSelectionDeleted(self)) {
    return;
  }
  const TextEntryImpl::Change change(self);
  self.Erase(self.Cursor(), self.Forward(self.Cursor(), unit));
}

void DeleteWordBack(TextEntryImpl& self) {
  if (RefusedOrSelectionDeleted(self)) {
    return;
  }
  const TextEntryImpl::Change change(self);
  self.Erase(self.Backward(self.Cursor(), TextEntryImpl::Unit::kWordStart), self.Cursor());
}

void EnterText(TextEntryImpl& self, std::string_view utf8) {
  if (!self.Editable() || !IsValidUtf8(utf8)) {
    return;
  }
  const TextEntryImpl::Change change(self);
  if (self.Overwrite() && !self.HasSelection() && self.Cursor() < self.text.Bytes()) {
    self.Erase(self.Cursor(), self.Forward(self.Cursor(), TextEntryImpl::Unit::kCluster));
  }
  self.ReplaceSelection(utf8);
}

}  // namespace numora::forms
