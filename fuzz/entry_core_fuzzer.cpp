// The entry's editing core against a model: a plain std::string with a caret and a bound, changed
// by the rules written out again here (no gap, no remembered places, no fast paths). Every input
// is a sequence of edits; after each one the core must hold the model's text, caret and bound,
// every place on a character boundary, the text valid UTF-8, and what its listener was told must
// rebuild the same text from the one before. On a short text its boundaries must be Pango's for
// the whole text.
//
// Input layout: a sequence of operations, each an opcode byte and its operands.
//   0 insert      place (1 byte, a character of the text), length (1 byte), bytes (any)
//   1 erase       from, to (1 byte each, characters)
//   2 select      bound, cursor (2 bytes each, raw byte offsets: inside characters too)
//   3 move        which end and how (1 byte): by characters, clusters, word starts, ends, edges,
//                 forward or back, moving the caret alone or the caret and the bound together
//   4 replace     length (1 byte), bytes: the selection replaced, the caret after the new text
//   5 begin       a change opened (nested up to 8)
//   6 end         the innermost change closed
//   7 ask         the cluster snap and Backspace's rule at a place (1 byte): answers in range
//  15 lay out     from, to (1 byte each, characters): the core is handed their log attributes,
//                 as the widget hands it those of the slice it laid out (kept until an edit)
#include <pango/pango.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forms/gap_buffer.hpp"
#include "forms/text_entry_core.hpp"

namespace {

using numora::forms::Boundary;
using numora::forms::EditCore;
using numora::forms::EditListener;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "entry core: %s\n", what);
    std::abort();
  }
}

// Strict UTF-8 as the core must take it, decoded plainly: no overlong forms, no surrogates,
// nothing past U+10FFFF, no NUL.
bool PlainValid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead == 0) {
      return false;
    }
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07U;
    } else {
      return false;
    }
    if (i + length > bytes.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0U) != 0x80U) {
        return false;
      }
      code = (code << 6U) | (next & 0x3FU);
    }
    const std::uint32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

bool IsLead(const std::string& text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U;
}

std::size_t Chars(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) {
    count += (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U ? 1 : 0;
  }
  return count;
}

// The byte where character `chr` starts, or the end.
std::size_t ByteOfChar(const std::string& text, std::size_t chr) {
  std::size_t byte = 0;
  for (; byte < text.size(); ++byte) {
    if (IsLead(text, byte) && chr-- == 0) {
      return byte;
    }
  }
  return text.size();
}

struct Model {
  std::string text;
  std::size_t cursor = 0;
  std::size_t bound = 0;

  void Insert(std::size_t at, std::string_view bytes) {
    text.insert(at, bytes);
    cursor += cursor > at ? bytes.size() : 0;
    bound += bound > at ? bytes.size() : 0;
  }
  void Erase(std::size_t from, std::size_t to) {
    text.erase(from, to - from);
    for (std::size_t* place : {&cursor, &bound}) {
      *place = *place >= to ? *place - (to - from) : *place > from ? from : *place;
    }
  }
  std::size_t Snap(std::size_t at) const {
    at = std::min(at, text.size());
    while (at > 0 && !IsLead(text, at)) {
      --at;
    }
    return at;
  }
};

// What the listener hears, applied to the text as it was when the change began: at the change's
// end it must be the core's text again.
class Recorder final : public EditListener {
 public:
  explicit Recorder(const EditCore*& core) : core_(core) {}

  std::string told;     // the text rebuilt from the reports
  int open = 0;         // changes begun and not ended
  bool edited = false;  // an insert or a delete told since the change began

  void ChangeBegan() override {
    Check(open == 0, "a change began inside another");
    ++open;
    edited = false;
  }
  void TextInserted(std::size_t at, std::size_t bytes) override {
    Check(open == 1, "an insert told outside a change");
    Check(bytes > 0 && at <= told.size(), "an empty or misplaced insert told");
    told.insert(at, core_->Text().Copy(at, at + bytes));
    edited = true;
  }
  void TextDeleted(std::size_t from, std::size_t to) override {
    Check(open == 1, "a delete told outside a change");
    Check(from < to && to <= told.size(), "an empty or misplaced delete told");
    told.erase(from, to - from);
    edited = true;
  }
  void SelectionMoved() override { Check(open == 1, "a move told outside a change"); }
  void ChangeEnded(bool textChanged) override {
    Check(open == 1, "a change ended that had not begun");
    Check(textChanged == edited, "the change's end misreports whether the text changed");
    Check(core_->Text().Pieces(0, core_->Text().Bytes()) == told,
          "the reports do not add up to the change");
    --open;
  }

 private:
  const EditCore*& core_;
};

// Pango's log attributes of the text [from, to), of the text alone: a layout with no fonts.
std::vector<PangoLogAttr> AttrsOf(const std::string& text, std::size_t from, std::size_t to) {
  std::vector<PangoLogAttr> attrs(Chars(std::string_view(text).substr(from, to - from)) + 1);
  pango_get_log_attrs(text.data() + from, static_cast<int>(to - from), -1,
                      pango_language_get_default(), attrs.data(), static_cast<int>(attrs.size()));
  return attrs;
}

// The core looks this far round a place, and trusts attributes this far in from a cut: on a text
// no longer than this, whatever it looks at is the whole text.
constexpr std::size_t kWholeChars = 64;

bool Matches(const PangoLogAttr& attr, Boundary boundary) {
  switch (boundary) {
    case Boundary::kCluster:
      return attr.is_cursor_position != 0;
    case Boundary::kWordStart:
      return attr.is_word_start != 0;
    case Boundary::kWordEnd:
      return attr.is_word_end != 0;
    case Boundary::kWordEdge:
      return attr.is_word_start != 0 || attr.is_word_end != 0;
  }
  return false;
}

// The first boundary after `from` (or the last before it) by the whole text's attributes; the
// end (or the start) when there is none.
std::size_t WholeTextBoundary(const std::string& text, std::size_t from, Boundary boundary,
                              bool forward) {
  const std::vector<PangoLogAttr> attrs = AttrsOf(text, 0, text.size());
  std::size_t found = forward ? text.size() : 0;
  std::size_t byte = 0;
  for (const PangoLogAttr& attr : attrs) {
    if (Matches(attr, boundary) && forward && byte > from) {
      return byte;
    }
    if (Matches(attr, boundary) && !forward && byte < from) {
      found = byte;
    }
    do {
      ++byte;
    } while (!IsLead(text, byte));
  }
  return found;
}

// `edited`: the text may have changed since the last check.
void CheckAgainst(const EditCore& core, const Model& model, bool edited) {
  const numora::forms::GapBuffer& text = core.Text();
  Check(text.Pieces(0, text.Bytes()) == model.text, "the text differs from the model's");
  Check(text.Chars() == Chars(model.text), "the character count differs");
  Check(core.Cursor() == model.cursor && core.Bound() == model.bound,
        "the caret or the bound differs from the model's");
  Check(IsLead(model.text, core.Cursor()) && IsLead(model.text, core.Bound()),
        "a place inside a character");
  Check(!edited || PlainValid(model.text), "the text is no longer valid UTF-8");
  // Byte and character offsets agree both ways at the places the user works.
  for (const std::size_t at : {core.Cursor(), core.Bound(), text.Bytes() / 2}) {
    const std::size_t byte = model.Snap(at);
    const std::size_t chr = text.CharOfByte(byte);
    Check(chr == Chars(std::string_view(model.text).substr(0, byte)),
          "a character offset is wrong");
    Check(text.ByteOfChar(chr) == byte, "a byte offset is wrong");
  }
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool Done() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view Bytes(std::size_t count) {
    count = std::min(count, size_ - std::min(at_, size_));
    const std::string_view bytes(reinterpret_cast<const char*>(data_ + at_), count);
    at_ += count;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

constexpr std::size_t kMostChanges = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const EditCore* coreSeen = nullptr;
  Recorder recorder(coreSeen);
  EditCore core(recorder);
  coreSeen = &core;
  Model model;
  std::vector<std::unique_ptr<EditCore::Change>> changes;
  Input input(data, size);
  while (!input.Done()) {
    // Inside the outermost change the reports rebuild the text from where the change began.
    if (changes.empty()) {
      recorder.told = model.text;
    }
    const std::uint8_t code = input.Byte();
    const std::uint8_t op = code % 8;
    const std::size_t chars = Chars(model.text);
    switch (op) {
      case 0: {
        const std::size_t at = ByteOfChar(model.text, input.Byte() % (chars + 1));
        const std::string_view bytes = input.Bytes(input.Byte());
        const bool valid = PlainValid(bytes);
        Check(core.Insert(at, bytes) == valid, "an insert taken or refused against the rule");
        if (valid) {
          model.Insert(at, bytes);
        }
        break;
      }
      case 1: {
        std::size_t from = ByteOfChar(model.text, input.Byte() % (chars + 1));
        std::size_t to = ByteOfChar(model.text, input.Byte() % (chars + 1));
        if (from > to) {
          std::swap(from, to);
        }
        core.Erase(from, to);
        model.Erase(from, to);
        break;
      }
      case 2: {
        const auto wide = [&input] {
          const std::size_t high = input.Byte();
          return high << 8U | input.Byte();
        };
        const std::size_t bound = wide() % (model.text.size() + 2);
        const std::size_t cursor = wide() % (model.text.size() + 2);
        core.Select(bound, cursor);
        model.bound = model.Snap(bound);
        model.cursor = model.Snap(cursor);
        break;
      }
      case 3: {
        const std::uint8_t how = input.Byte();
        const bool forward = (how & 1U) != 0;
        const bool extend = (how & 2U) != 0;
        const std::size_t from = core.Cursor();
        std::size_t to = from;
        const unsigned kind = (how >> 2U) % 5;
        if (kind == 0) {
          to = forward ? core.Text().NextChar(from) : core.Text().PrevChar(from);
        } else {
          const Boundary boundary = kind == 1   ? Boundary::kCluster
                                    : kind == 2 ? Boundary::kWordStart
                                    : kind == 3 ? Boundary::kWordEnd
                                                : Boundary::kWordEdge;
          to = forward ? core.NextBoundary(from, boundary) : core.PreviousBoundary(from, boundary);
          Check(chars > kWholeChars || to == WholeTextBoundary(model.text, from, boundary, forward),
                "a boundary other than Pango's for the whole text");
        }
        Check(IsLead(model.text, to) && to <= model.text.size(), "a boundary inside a character");
        Check(forward ? (to > from || from == model.text.size()) : (to < from || from == 0),
              "a boundary search did not move");
        core.Select(extend ? core.Bound() : to, to);
        model.bound = extend ? model.bound : to;
        model.cursor = to;
        break;
      }
      case 4: {
        const std::string_view bytes = input.Bytes(input.Byte());
        const bool valid = PlainValid(bytes);
        const EditCore::Change change(core);
        const std::size_t at = core.SelectionStart();
        if (!valid) {
          Check(!core.Insert(at, bytes), "an invalid insert taken");
        } else if (core.Prepare(bytes.size())) {
          core.Erase(at, core.SelectionEnd());
          model.Erase(at, std::max(model.cursor, model.bound));
          Check(core.Insert(at, bytes), "a valid insert with room refused");
          model.Insert(at, bytes);
          core.Select(at + bytes.size(), at + bytes.size());
          model.cursor = model.bound = at + bytes.size();
        }
        break;
      }
      case 5:
        if (changes.size() < kMostChanges) {
          changes.push_back(std::make_unique<EditCore::Change>(core));
        }
        break;
      case 6:
        if (!changes.empty()) {
          changes.pop_back();
        }
        break;
      default: {
        if ((code & 8U) != 0) {
          std::size_t from = ByteOfChar(model.text, input.Byte() % (chars + 1));
          std::size_t to = ByteOfChar(model.text, input.Byte() % (chars + 1));
          if (from > to) {
            std::swap(from, to);
          }
          const std::vector<PangoLogAttr> attrs = AttrsOf(model.text, from, to);
          core.LaidOut(from, to, attrs.data(), attrs.size());
          break;
        }
        const std::size_t at = model.Snap(input.Byte() * model.text.size() / 255);
        for (const int direction : {-1, 1}) {
          const std::size_t snapped = core.SnapToCluster(at, direction);
          Check(snapped <= model.text.size() && IsLead(model.text, snapped),
                "a cluster snap inside a character");
          Check(direction < 0 ? snapped <= at : snapped >= at, "a cluster snap the wrong way");
        }
        const bool deletesCharacter = core.BackspaceDeletesCharacter(at);
        Check(chars > kWholeChars ||
                  deletesCharacter ==
                      (AttrsOf(model.text, 0,
                               model.text.size())[Chars(std::string_view(model.text).substr(0, at))]
                           .backspace_deletes_character != 0),
              "Backspace's rule other than Pango's for the whole text");
        break;
      }
    }
    Check(core.InChange() == !changes.empty(), "a change open that should not be, or closed");
    CheckAgainst(core, model, op == 0 || op == 1 || op == 4);
  }
  changes.clear();
  Check(recorder.open == 0, "a change left open");
  return 0;
}
