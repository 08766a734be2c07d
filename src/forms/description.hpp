// Window descriptions: a window's own settings, then one row per control, in creation order.
// Descriptions are constant data; TForm builds the live window from one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "colors.hpp"

namespace numora::forms {

enum class TControlKind : std::uint8_t { Edit, Label, CheckBox, Button, Image };

enum class TAlignment : std::uint8_t { Left, Center, Right };

// Which edges of the window a control keeps its distance to.
enum TAnchor : std::uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = std::uint8_t;

enum class TBorderStyle : std::uint8_t {
  Single,  // fixed size, with a window menu and a minimise button
  Dialog,  // fixed size, window menu only
};

enum class TCursor : std::uint8_t { Default, HandPoint };

struct TBounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// A font left at its defaults follows the window's font.
struct TFontDescription {
  std::string_view face;  // empty: the platform's face
  int height = 0;         // character height in pixels; 0: the platform's size
  bool bold = false;
  bool italic = false;
  std::optional<TColor> color;  // unset: the window's text colour
};

struct TControlDescription {
  TControlKind kind = TControlKind::Label;
  std::string_view name;
  TBounds bounds;
  std::string_view text;
  // Look
  std::optional<TColor> color;  // background; unset: transparent (or the platform's, for widgets)
  TFontDescription font;
  TAlignment alignment = TAlignment::Left;
  TAnchors anchors = akLeft | akTop;
  bool autoSize = false;  // labels: the label takes the size of its text
  bool checked = false;
  bool readOnly = false;
  TCursor cursor = TCursor::Default;
  std::string_view picture;  // images: resource path of the picture
  // What a screen reader says for a control whose own text does not say it: never drawn.
  std::string_view accessibleName;
  std::string_view accessibleDescription;
  std::string_view focusControl;  // labels: the control this label names
  // Controls whose text a reader tells as this control's description: what it changes.
  std::span<const std::string_view> describedBy;
  // Behaviour
  std::string_view onChange;
  std::string_view onClick;
  int tabOrder = -1;  // -1: not reached by Tab
};

struct TFormDescription {
  std::string_view caption;
  int left = 0;
  int top = 0;
  int clientWidth = 0;
  int clientHeight = 0;
  TBorderStyle borderStyle = TBorderStyle::Single;
  std::optional<TColor> color;      // unset: the platform's window colour
  std::optional<TColor> fontColor;  // unset: the platform's text colour
  std::span<const TControlDescription> controls;
};

}  // namespace numora::forms
