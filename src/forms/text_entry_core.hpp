// The entry's editing core: the text, the caret and the selection's bound, edits gathered into
// changes, and the boundaries of clusters and words. It knows nothing of widgets: whatever shows
// the text hears of every change through the one listener it is given, and the core calls
// nothing else above it. Only Pango is asked, for the boundaries (its rules, on a context the
// owner hands in).
#pragma once

#include <pango/pango.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/gap_buffer.hpp"
#include "forms/gobject_ptr.hpp"

namespace numora::forms {

// What the core tells, in the order it happens. Inside a change the listener may read the core
// (its text, caret and bound are consistent at every report) but must not edit it.
class EditListener {
 public:
  EditListener() = default;
  EditListener(const EditListener&) = delete;
  EditListener& operator=(const EditListener&) = delete;
  EditListener(EditListener&&) = delete;
  EditListener& operator=(EditListener&&) = delete;

  // The outermost change begins.
  virtual void ChangeBegan() = 0;
  // `bytes` bytes were inserted at byte `at`: the text holds them now, and the caret and the bound
  // have moved past them where they stood after `at`.
  virtual void TextInserted(std::size_t at, std::size_t bytes) = 0;
  // The bytes [from, to) were removed; places inside them went to `from`.
  virtual void TextDeleted(std::size_t from, std::size_t to) = 0;
  // The caret or the bound was put elsewhere (not moved by an insert or a delete round it).
  virtual void SelectionMoved() = 0;
  // The outermost change ended; `textChanged` when the text is not what it was when it began
  // (an insert or a delete happened inside it).
  virtual void ChangeEnded(bool textChanged) = 0;

 protected:
  ~EditListener() = default;
};

// Where a boundary search stops. kWordEdge: a word's start or its end, whichever comes first.
enum class Boundary { kCluster, kWordStart, kWordEnd, kWordEdge };

class EditCore {
 public:
  // `context` gives the Pango context boundaries are found with, asked the first time one is
  // needed (so that an entry nobody edits loads no fonts).
  EditCore(EditListener& listener, std::function<PangoContext*()> context);
  EditCore(const EditCore&) = delete;
  EditCore& operator=(const EditCore&) = delete;
  EditCore(EditCore&&) = delete;
  EditCore& operator=(EditCore&&) = delete;
  ~EditCore() = default;

  // One action is one change: the listener hears ChangeBegan before the first edit inside it and
  // ChangeEnded after the last, however deeply changes nest. Every edit outside one is a change
  // of its own.
  class Change {
   public:
    explicit Change(EditCore& core) : core_(core) { core_.BeginChange(); }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    Change(Change&&) = delete;
    Change& operator=(Change&&) = delete;
    ~Change() { core_.EndChange(); }

   private:
    EditCore& core_;
  };

  [[nodiscard]] const GapBuffer& Text() const { return text_; }
  [[nodiscard]] std::size_t Cursor() const { return cursor_; }
  [[nodiscard]] std::size_t Bound() const { return bound_; }
  [[nodiscard]] bool HasSelection() const { return cursor_ != bound_; }
  [[nodiscard]] std::size_t SelectionStart() const { return std::min(cursor_, bound_); }
  [[nodiscard]] std::size_t SelectionEnd() const { return std::max(cursor_, bound_); }
  [[nodiscard]] bool InChange() const { return depth_ > 0; }

  // Inserts valid UTF-8 at a character boundary; false, and nothing changes, for anything else
  // (or when memory runs out). The caret and the bound move past the text only when they stood
  // after `at`: the caller places the caret.
  bool Insert(std::size_t at, std::string_view utf8);
  // The same for text already checked, as the widget hands it on.
  bool Insert(std::size_t at, CheckedText text);
  // Removes [from, to), clamped to the text; both must be character boundaries.
  void Erase(std::size_t from, std::size_t to);
  // Room for `extra` more bytes, so that an insert of that size cannot fail for memory.
  bool Prepare(std::size_t extra) { return text_.Prepare(extra); }
  // Puts the bound and the caret at character boundaries (clamped to the text, and taken back to
  // the start of a character they fall inside).
  void Select(std::size_t bound, std::size_t cursor);

  // Boundaries, found with Pango's rules on a little text around the place.
  [[nodiscard]] std::size_t NextBoundary(std::size_t from, Boundary boundary) const;
  [[nodiscard]] std::size_t PreviousBoundary(std::size_t from, Boundary boundary) const;
  [[nodiscard]] bool BackspaceDeletesCharacter(std::size_t at) const;
  // The nearest cluster boundary at or beyond `at` in `direction` (-1 back, 1 on).
  [[nodiscard]] std::size_t SnapToCluster(std::size_t at, int direction) const;
  // The context's fonts or settings changed: boundaries are found afresh.
  void ContextChanged() { attrsLayout_.reset(); }

 private:
  void BeginChange();
  void EndChange();
  [[nodiscard]] std::size_t Snap(std::size_t at) const;
  std::vector<PangoLogAttr> LogAttrs(std::size_t from, std::size_t to, std::string& bytes) const;

  EditListener& listener_;
  std::function<PangoContext*()> context_;
  GapBuffer text_;
  std::size_t cursor_ = 0;  // byte offsets, at character boundaries
  std::size_t bound_ = 0;   // the selection's other end; equal to cursor_ when none
  int depth_ = 0;           // changes open
  bool textChanged_ = false;
  mutable GObjectPtr<PangoLayout> attrsLayout_;  // for boundaries only; never drawn
};

}  // namespace numora::forms
