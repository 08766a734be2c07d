// The controls a window description can name, each a thin owner of its GTK widget.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "forms/description.hpp"
#include "forms/gap_buffer.hpp"

namespace numora::forms {

class TForm;
class TControl;

// A handler bound by name: the form it belongs to receives the control that raised the event.
using THandler = void (*)(TForm& form, TControl& sender);

struct TEventBinding {
  TForm* form = nullptr;
  THandler handler = nullptr;
};

class TControl {
 public:
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;
  virtual ~TControl() = default;

  [[nodiscard]] std::string_view Name() const { return name_; }
  // The widget placed in the window (for an opaque label, the box that paints its background).
  [[nodiscard]] GtkWidget* Widget() const { return outer_; }
  // The widget that holds the text, the state or the picture.
  [[nodiscard]] GtkWidget* Handle() const { return inner_; }
  [[nodiscard]] TBounds Bounds() const { return bounds_; }
  // Takes the place, size and font of its row at a new scale (see Scaled in design_style.hpp);
  // the window then moves it to Bounds().
  virtual void Rescale(const TControlDescription& row);

 protected:
  TControl(const TControlDescription& row, GtkWidget* inner, GtkWidget* outer = nullptr);
  void SetBounds(const TBounds& bounds) { bounds_ = bounds; }
  static void Raise(TEventBinding& binding, TControl& sender);

 private:
  std::string name_;
  GtkWidget* inner_;
  GtkWidget* outer_;
  TBounds bounds_;
};

class TEdit final : public TControl {
 public:
  explicit TEdit(const TControlDescription& row);
  // The text as UTF-8 bytes; valid until the next change of the entry.
  // The text where it lies, in two pieces (see TextPieces): read it without copying it whole.
  [[nodiscard]] TextPieces Text() const;
  void SetText(std::string_view text);
  void BindChange(TEventBinding binding);
  void Rescale(const TControlDescription& row) override;

 private:
  static void OnChanged(GtkEditable* editable, gpointer self);
  TEventBinding onChange_;
};

class TLabel final : public TControl {
 public:
  // An opaque label paints its own background (row.color) over whatever lies beneath it.
  TLabel(const TControlDescription& row, bool opaque);
  [[nodiscard]] std::string_view Caption() const;
  void SetCaption(std::string_view caption);
  void SetFontColor(TColor color);
  // A label that sizes itself follows its text, and keeps its right edge when anchored only there:
  // fitted now, and whenever the window is laid out. Any other label keeps its box unless its
  // text needs more (see OnSizeRequest).
  void FitToCaption();
  void Rescale(const TControlDescription& row) override;

 private:
  TLabel(const TControlDescription& row, GtkWidget* label, bool opaque);
  void Place(const TBounds& bounds);
  // A label that sizes itself: the box of its text's natural size.
  void FitTo(const GtkRequisition& natural);
  static void OnSizeRequest(GtkWidget* widget, GtkRequisition* natural, gpointer self);
  bool autoSize_;
  TAlignment alignment_;
  TBounds designed_;
  bool keepsRightEdge_;
  int rightEdge_;
};

class TCheckBox final : public TControl {
 public:
  explicit TCheckBox(const TControlDescription& row);
  [[nodiscard]] bool Checked() const;
  void SetChecked(bool checked);
  void BindChange(TEventBinding binding);
  void Rescale(const TControlDescription& row) override;

 private:
  static void OnToggled(GtkToggleButton* button, gpointer self);
  TEventBinding onChange_;
};

class TButton final : public TControl {
 public:
  explicit TButton(const TControlDescription& row);
  void BindClick(TEventBinding binding);
  void Rescale(const TControlDescription& row) override;

 private:
  static void OnClicked(GtkButton* button, gpointer self);
  TEventBinding onClick_;
};

class TImage final : public TControl {
 public:
  explicit TImage(const TControlDescription& row);
  void Rescale(const TControlDescription& row) override;
};

// Applies a font description to a widget that draws text; an unset colour leaves it alone. A
// font left wholly at its defaults leaves the widget's font alone too, or, with `undoEarlier`,
// gives it back the window's font in place of one applied before.
void ApplyFont(GtkWidget* widget, const TFontDescription& font, bool undoEarlier = false);
GdkColor ToGdkColor(TColor color);

}  // namespace numora::forms
