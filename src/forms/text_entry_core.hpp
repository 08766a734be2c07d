// The entry's editing core: the text, the caret and the selection's bound, edits gathered into
// changes, and the boundaries of clusters and words. It knows nothing of widgets: whatever shows
// the text hears of every change through the one listener it is given, and the core calls
// nothing else above it. Only Pango is asked, for the boundaries: the log attributes of what the
// owner laid out, handed down, and Pango's rules on the text alone elsewhere (no fonts, no
// shaping).
#pragma once

#include <pango/pango.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "forms/gap_buffer.hpp"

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
  explicit EditCore(EditListener& listener) : listener_(listener) {}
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

  // Boundaries, by Pango's log attributes: those of what was laid out where they reach, those of
  // a little text around the place elsewhere. Either is kept until the text changes.
  [[nodiscard]] std::size_t NextBoundary(std::size_t from, Boundary boundary) const;
  [[nodiscard]] std::size_t PreviousBoundary(std::size_t from, Boundary boundary) const;
  [[nodiscard]] bool BackspaceDeletesCharacter(std::size_t at) const;
  // The nearest cluster boundary at or beyond `at` in `direction` (-1 back, 1 on).
  [[nodiscard]] std::size_t SnapToCluster(std::size_t at, int direction) const;
  // The owner laid out the text [from, to) (character boundaries) and Pango gave its layout
  // these `count` attributes, a character's each and the end's. A layout's attributes come from
  // its items' scripts and fonts, and differ from those of the text alone round joiners and
  // marks: where they reach, boundaries are the ones drawn. Ignored unless they fit the text.
  void LaidOut(std::size_t from, std::size_t to, const PangoLogAttr* attrs, std::size_t count);
  // What was laid out no longer holds (its fonts or settings changed).
  void ForgetLaidOut() { laidOut_ = {}; }

 private:
  void BeginChange();
  void EndChange();
  [[nodiscard]] std::size_t Snap(std::size_t at) const;

  // Log attributes of the text [from, to). Near an edge cut inside the text they may not be the
  // whole text's (a word or a cluster runs on past it): they are trusted in [sureFrom, sureTo].
  struct LogAttrs {
    std::size_t from = 0;
    std::size_t to = 0;
    std::size_t sureFrom = 0;
    std::size_t sureTo = 0;
    std::vector<PangoLogAttr> attrs;  // empty: none
  };
  // Sure at `at`, and (`need` 1) beyond it or (-1) before it. Found afresh unless kept, for
  // `reach` characters on the side asked and a margin round them, and kept until the text changes.
  const LogAttrs& AttrsAt(std::size_t at, int need, std::size_t reach) const;
  void Trust(LogAttrs& attrs) const;
  [[nodiscard]] std::size_t Next(const LogAttrs& attrs, std::size_t after, Boundary boundary) const;
  [[nodiscard]] std::size_t Previous(const LogAttrs& attrs, std::size_t before,
                                     Boundary boundary) const;
  void TextChanged();

  EditListener& listener_;
  GapBuffer text_;
  std::size_t cursor_ = 0;  // byte offsets, at character boundaries
  std::size_t bound_ = 0;   // the selection's other end; equal to cursor_ when none
  int depth_ = 0;           // changes open
  bool textChanged_ = false;
  LogAttrs laidOut_;        // handed down by the owner
  mutable LogAttrs found_;  // found here, for the last place asked outside laidOut_
};

}  // namespace numora::forms
