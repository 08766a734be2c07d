// Text served to other programs through the selections: the conversions the toolkit makes for
// each text target, byte for byte, in time linear in the text and in pieces; and the transfers of
// large text, made piece by piece as each reader takes them, several to one reader at once.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace numora::forms {

// The text targets converted here; the others (COMPOUND_TEXT, TEXT, text/plain in a locale's
// own charset) are the toolkit's.
enum class TTextTarget : std::uint8_t {
  Utf8,       // UTF8_STRING: the text as it is
  Utf8Plain,  // text/plain;charset=utf-8: line ends made LF
  Latin1,     // STRING: ISO 8859-1, control characters dropped, others as \uXXXX
  AsciiPlain  // text/plain: line ends made CR LF, ASCII, others as \uXXXX
};

[[nodiscard]] std::optional<TTextTarget> TextTargetOf(GdkAtom target);
// Where the converted text ends: the toolkit reads all but UTF8_STRING as a C string.
[[nodiscard]] std::size_t ConvertedEnd(TTextTarget target, std::string_view text);
// Appends the text from `from` converted, up to `end` or until `out` holds `most` bytes, and
// returns where it stopped: the next piece starts there, and the pieces join into the whole text
// converted (from 0 to ConvertedEnd).
std::size_t AppendConverted(TTextTarget target, std::string_view text, std::size_t from,
                            std::size_t end, std::size_t most, std::string& out);

// What a selection of ours holds: its size now, and its text, shared with the transfers that
// serve it (they may outlive the selection).
struct TSelectionSource {
  std::function<std::size_t()> size;
  std::function<std::shared_ptr<const std::string>()> text;
};

// From now on the requests for `selection`'s text that make large transfers are served here, and
// those the toolkit converts refused while its copies held are over a bound.
void ServeSelection(GdkAtom selection, const void* owner, TSelectionSource source);
// Ends it, if `owner` is still the one served.
void StopServingSelection(GdkAtom selection, const void* owner);

}  // namespace numora::forms
