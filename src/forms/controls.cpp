#include "forms/controls.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "forms/announcement.hpp"
#include "forms/design_style.hpp"
#include "forms/gobject_ptr.hpp"
#include "forms/text_entry.hpp"

namespace numora::forms {

namespace {

constexpr GtkStateType kTextStates[] = {GTK_STATE_NORMAL, GTK_STATE_PRELIGHT, GTK_STATE_ACTIVE};

float XAlignOf(TAlignment alignment) {
  switch (alignment) {
    case TAlignment::Center:
      return 0.5F;
    case TAlignment::Right:
      return 1.0F;
    case TAlignment::Left:
      break;
  }
  return 0.0F;
}

GtkJustification JustificationOf(TAlignment alignment) {
  switch (alignment) {
    case TAlignment::Center:
      return GTK_JUSTIFY_CENTER;
    case TAlignment::Right:
      return GTK_JUSTIFY_RIGHT;
    case TAlignment::Left:
      break;
  }
  return GTK_JUSTIFY_LEFT;
}

void SetTextColor(GtkWidget* label, TColor color) {
  const GdkColor gdk = ToGdkColor(color);
  for (const GtkStateType state : kTextStates) {
    gtk_widget_modify_fg(label, state, &gdk);
    // A label draws with the foreground colour, but the accessibility layer reports the text
    // colour as the one a reader sees: both must be the colour on the screen.
    gtk_widget_modify_text(label, state, &gdk);
  }
}

GtkWidget* NewLabel(const TControlDescription& row) {
  GtkWidget* label = NewReportingLabel(row.text);
  gtk_misc_set_alignment(GTK_MISC(label), XAlignOf(row.alignment), 0.0F);
  gtk_label_set_justify(GTK_LABEL(label), JustificationOf(row.alignment));
  ApplyFont(label, row.font);
  return label;
}

// A label has no window of its own: to paint a background it sits in an event box.
GtkWidget* OpaqueBoxFor(GtkWidget* label, bool opaque) {
  if (!opaque) {
    return label;
  }
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), label);
  return box;
}

// GTK's grab shuts out keys and clicks from every window but the modal one, yet a drop is
// delivered to whatever lies under the pointer. A control outside the grab refuses drags itself,
// before its widget's own handler could take one, and looks no different for it.
// Only a modal window's grab counts: a drag started in this program holds a grab of its own (on
// GTK's hidden drag window) for as long as it lasts, and must still land, in the entry it left too.
bool ShutOutByGrab(GtkWidget* widget) {
  GtkWidget* grab = gtk_grab_get_current();
  return grab != nullptr && GTK_IS_WINDOW(grab) &&
         gtk_window_get_modal(GTK_WINDOW(grab)) != FALSE && widget != grab &&
         gtk_widget_is_ancestor(widget, grab) == FALSE;
}

gboolean RefuseDragMotion(GtkWidget* widget, GdkDragContext* context, gint /*x*/, gint /*y*/,
                          guint time, gpointer /*unused*/) {
  if (!ShutOutByGrab(widget)) {
    return FALSE;
  }
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean RefuseDrop(GtkWidget* widget, GdkDragContext* context, gint /*x*/, gint /*y*/, guint time,
                    gpointer /*unused*/) {
  if (!ShutOutByGrab(widget)) {
    return FALSE;
  }
  // A source that drops after being refused is told the drop failed, so it does not wait.
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

}  // namespace

GdkColor ToGdkColor(TColor color) {
  constexpr guint16 kScale = 257;  // 0xFF -> 0xFFFF
  return GdkColor{0, static_cast<guint16>(color.r * kScale), static_cast<guint16>(color.g * kScale),
                  static_cast<guint16>(color.b * kScale)};
}

void ApplyFont(GtkWidget* widget, const TFontDescription& font, bool undoEarlier) {
  if (font.face.empty() && font.height == 0 && !font.bold && !font.italic) {
    if (undoEarlier) {
      gtk_widget_modify_font(widget, nullptr);  // the window's font again
    }
    return;
  }
  PangoFontDescription* description = pango_font_description_new();
  if (!font.face.empty()) {
    pango_font_description_set_family(description, std::string(font.face).c_str());
  }
  if (font.height > 0) {
    pango_font_description_set_absolute_size(description, font.height * PANGO_SCALE);
  }
  if (font.bold) {
    pango_font_description_set_weight(description, PANGO_WEIGHT_BOLD);
  }
  if (font.italic) {
    pango_font_description_set_style(description, PANGO_STYLE_ITALIC);
  }
  gtk_widget_modify_font(widget, description);
  pango_font_description_free(description);
}

// ---- TControl

TControl::TControl(const TControlDescription& row, GtkWidget* inner, GtkWidget* outer)
    : name_(row.name),
      inner_(inner),
      outer_(outer != nullptr ? outer : inner),
      bounds_(row.bounds) {
  // The window's rc styles find the control by this name (see design_style.cpp); a label's box
  // carries it too, so that one pattern styles both.
  gtk_widget_set_name(inner_, name_.c_str());
  gtk_widget_set_name(outer_, name_.c_str());
  gtk_widget_set_size_request(outer_, bounds_.width, bounds_.height);
  if (row.tabOrder < 0) {
    gtk_widget_set_can_focus(inner_, FALSE);
  }
  // Asked for only when there is something to say and someone to say it to: building the
  // accessible object costs start-up.
  const bool readable =
      (!row.accessibleName.empty() || !row.accessibleDescription.empty()) && AccessibilityLoaded();
  if (readable && !row.accessibleName.empty()) {
    atk_object_set_name(gtk_widget_get_accessible(inner_), std::string(row.accessibleName).c_str());
  }
  if (readable && !row.accessibleDescription.empty()) {
    atk_object_set_description(gtk_widget_get_accessible(inner_),
                               std::string(row.accessibleDescription).c_str());
  }
  // Only widgets that accept drops ever get these signals; connected first, they run first.
  g_signal_connect(inner_, "drag-motion", G_CALLBACK(RefuseDragMotion), nullptr);
  g_signal_connect(inner_, "drag-drop", G_CALLBACK(RefuseDrop), nullptr);
}

void TControl::Rescale(const TControlDescription& row) {
  bounds_ = row.bounds;
  gtk_widget_set_size_request(outer_, bounds_.width, bounds_.height);
}

void TControl::Raise(TEventBinding& binding, TControl& sender) {
  if (binding.handler != nullptr) {
    binding.handler(*binding.form, sender);
  }
}

// ---- TEdit

// The entry holds whatever text it is given, and stays quick and right at any length: our own
// widget, which lays out only the part of a long text that can be seen.
TEdit::TEdit(const TControlDescription& row) : TControl(row, NewTextEntry()) {
  GtkWidget* entry = Handle();
  ApplyFont(entry, row.font);
  gtk_editable_set_editable(GTK_EDITABLE(entry), row.readOnly ? FALSE : TRUE);
  SetText(row.text);
  g_signal_connect(entry, "changed", G_CALLBACK(OnChanged), this);
}

TextPieces TEdit::Text() const {
  return TextEntryText(Handle());
}

void TEdit::SetText(std::string_view text) {
  TextEntrySetText(Handle(), text);
}

void TEdit::BindChange(TEventBinding binding) {
  onChange_ = binding;
}

void TEdit::Rescale(const TControlDescription& row) {
  TControl::Rescale(row);
  ApplyFont(Handle(), row.font, true);
}

void TEdit::OnChanged(GtkEditable* /*editable*/, gpointer self) {
  auto* edit = static_cast<TEdit*>(self);
  Raise(edit->onChange_, *edit);
}

// ---- TLabel

TLabel::TLabel(const TControlDescription& row, bool opaque) : TLabel(row, NewLabel(row), opaque) {}

TLabel::TLabel(const TControlDescription& row, GtkWidget* label, bool opaque)
    : TControl(row, label, OpaqueBoxFor(label, opaque)),
      autoSize_(row.autoSize),
      alignment_(row.alignment),
      designed_(row.bounds),
      keepsRightEdge_((row.anchors & akRight) != 0 && (row.anchors & akLeft) == 0),
      rightEdge_(row.bounds.left + row.bounds.width) {
  // Every label is fitted to its text as its window is laid out (OnSizeRequest), with the
  // window's style. Measured here it would be measured twice, and the program would wait for the
  // fonts while it could still be building its windows.
  if (autoSize_ && row.text.empty()) {
    FitTo({});
  } else if (autoSize_) {
    gtk_widget_set_size_request(Widget(), -1, -1);  // the text's own size, until placed
  }
  g_signal_connect_after(Widget(), "size-request", G_CALLBACK(OnSizeRequest), this);
}

std::string_view TLabel::Caption() const {
  return gtk_label_get_text(GTK_LABEL(Handle()));
}

void TLabel::SetCaption(std::string_view caption) {
  gtk_label_set_text(GTK_LABEL(Handle()), std::string(caption).c_str());
  FitToCaption();
}

void TLabel::SetFontColor(TColor color) {
  SetTextColor(Handle(), color);
  ReportTextColor(Handle(), color);
}

void TLabel::FitToCaption() {
  if (!autoSize_) {
    return;
  }
  GtkWidget* widget = Widget();
  gtk_widget_set_size_request(widget, -1, -1);
  GtkRequisition natural{};
  gtk_widget_size_request(widget, &natural);  // OnSizeRequest fits the box to it
}

void TLabel::FitTo(const GtkRequisition& natural) {
  TBounds bounds = Bounds();
  const bool empty = Caption().empty();
  bounds.width = empty ? 1 : natural.width;
  bounds.height = empty ? 1 : natural.height;
  if (keepsRightEdge_) {
    bounds.left = rightEdge_ - bounds.width;
  }
  // Placed only when something changes: placing asks for another layout.
  const TBounds now = Bounds();
  int width = 0;
  int height = 0;
  gtk_widget_get_size_request(Widget(), &width, &height);
  if (bounds.left != now.left || bounds.width != width || bounds.height != height ||
      bounds.width != now.width || bounds.height != now.height) {
    Place(bounds);
  }
}

void TLabel::Place(const TBounds& bounds) {
  SetBounds(bounds);
  GtkWidget* widget = Widget();
  gtk_widget_set_size_request(widget, bounds.width, bounds.height);
  if (GtkWidget* parent = gtk_widget_get_parent(widget);
      parent != nullptr && GTK_IS_FIXED(parent)) {
    gtk_fixed_move(GTK_FIXED(parent), widget, bounds.left, bounds.top);
  }
}

void TLabel::Rescale(const TControlDescription& row) {
  ApplyFont(Handle(), row.font, true);
  designed_ = row.bounds;
  rightEdge_ = row.bounds.left + row.bounds.width;
  if (autoSize_) {
    SetBounds(row.bounds);
    FitToCaption();
  } else {
    Place(row.bounds);  // grown again at the next size request if the text needs it
  }
}

void TLabel::OnSizeRequest(GtkWidget* /*widget*/, GtkRequisition* natural, gpointer self) {
  // GTK cuts a label's text at its box. A text larger than its box (a font wider than the one the
  // box was drawn for) gets a box as large instead, grown away from the side it is aligned to.
  // Asked for here, with the text's own size, as the window is laid out: a window that has not
  // been shown yet loads no fonts for it.
  auto* label = static_cast<TLabel*>(self);
  if (label->autoSize_) {
    label->FitTo(*natural);
    return;
  }
  TBounds bounds = label->designed_;
  const int grown = std::max(0, natural->width - bounds.width);
  bounds.width += grown;
  bounds.height = std::max(bounds.height, natural->height);
  if (label->alignment_ == TAlignment::Right) {
    bounds.left -= grown;
  } else if (label->alignment_ == TAlignment::Center) {
    bounds.left -= grown / 2;
  }
  const TBounds now = label->Bounds();
  if (bounds.left != now.left || bounds.width != now.width || bounds.height != now.height) {
    label->Place(bounds);  // once: the next request finds the box as it is
  }
}

// ---- TCheckBox

TCheckBox::TCheckBox(const TControlDescription& row)
    : TControl(row, NewReportingButton(row.text, true)) {
  ApplyFont(gtk_bin_get_child(GTK_BIN(Handle())), row.font);
  // Set before the handler is connected: the initial state raises no change.
  SetChecked(row.checked);
  g_signal_connect(Handle(), "toggled", G_CALLBACK(OnToggled), this);
}

bool TCheckBox::Checked() const {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Handle())) != FALSE;
}

void TCheckBox::SetChecked(bool checked) {
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Handle()), checked ? TRUE : FALSE);
}

void TCheckBox::BindChange(TEventBinding binding) {
  onChange_ = binding;
}

void TCheckBox::Rescale(const TControlDescription& row) {
  TControl::Rescale(row);
  ApplyFont(gtk_bin_get_child(GTK_BIN(Handle())), row.font, true);
}

void TCheckBox::OnToggled(GtkToggleButton* /*button*/, gpointer self) {
  auto* box = static_cast<TCheckBox*>(self);
  Raise(box->onChange_, *box);
}

// ---- TButton

namespace {

void ShowHandCursor(GtkWidget* button, gpointer /*unused*/) {
  // The button takes pointer events through an input-only window of its own.
  GdkCursor* hand = gdk_cursor_new_for_display(gtk_widget_get_display(button), GDK_HAND2);
  gdk_window_set_cursor(gtk_button_get_event_window(GTK_BUTTON(button)), hand);
  gdk_cursor_unref(hand);
}

}  // namespace

TButton::TButton(const TControlDescription& row)
    : TControl(row, NewReportingButton(row.text, false)) {
  GtkWidget* button = Handle();
  ApplyFont(gtk_bin_get_child(GTK_BIN(button)), row.font);
  if (row.cursor == TCursor::HandPoint) {
    g_signal_connect_after(button, "realize", G_CALLBACK(ShowHandCursor), nullptr);
  }
  g_signal_connect(button, "clicked", G_CALLBACK(OnClicked), this);
}

void TButton::BindClick(TEventBinding binding) {
  onClick_ = binding;
}

void TButton::Rescale(const TControlDescription& row) {
  TControl::Rescale(row);
  ApplyFont(gtk_bin_get_child(GTK_BIN(Handle())), row.font, true);
}

void TButton::OnClicked(GtkButton* /*button*/, gpointer self) {
  auto* button = static_cast<TButton*>(self);
  Raise(button->onClick_, *button);
}

// ---- TImage

namespace {

// A picture may come in larger renderings beside it, "name@2x.png", "name@3x.png" and so on, for
// windows built larger than described (see Scaled in design_style.hpp). The smallest that is at
// least as wide as the control is taken, and only scaled down (or, past the largest, up) to fit.
std::string PictureFor(std::string_view picture, int width, int naturalWidth) {
  if (naturalWidth <= 0 || width <= naturalWidth) {
    return std::string(picture);
  }
  const std::size_t dot = picture.rfind('.');
  const std::string_view stem = picture.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "" : picture.substr(dot);
  std::string best(picture);
  constexpr int kLargestRendering = 8;
  for (int times = 2; times <= kLargestRendering; ++times) {
    std::string candidate =
        std::string(stem) + "@" + std::to_string(times) + "x" + std::string(extension);
    if (g_resources_get_info(candidate.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                             nullptr) == FALSE) {
      continue;
    }
    best = std::move(candidate);
    if (naturalWidth * times >= width) {
      break;
    }
  }
  return best;
}

GObjectPtr<GdkPixbuf> LoadPicture(const TControlDescription& row, const std::string& path) {
  GError* error = nullptr;
  GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new_from_resource(path.c_str(), &error));
  if (!picture) {
    std::string message = "cannot load the picture of " + std::string(row.name) + ": " +
                          (error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    throw std::runtime_error(message);
  }
  return picture;
}

GObjectPtr<GdkPixbuf> PictureOf(const TControlDescription& row) {
  GObjectPtr<GdkPixbuf> picture = LoadPicture(row, std::string(row.picture));
  const int naturalWidth = gdk_pixbuf_get_width(picture.get());
  const std::string larger = PictureFor(row.picture, row.bounds.width, naturalWidth);
  if (larger != row.picture) {
    picture = LoadPicture(row, larger);
  }
  if (row.bounds.width > naturalWidth &&
      (gdk_pixbuf_get_width(picture.get()) != row.bounds.width ||
       gdk_pixbuf_get_height(picture.get()) != row.bounds.height)) {
    picture.reset(gdk_pixbuf_scale_simple(picture.get(), row.bounds.width, row.bounds.height,
                                          GDK_INTERP_HYPER));
  }
  return picture;
}

GtkWidget* NewImage(const TControlDescription& row) {
  return gtk_image_new_from_pixbuf(PictureOf(row).get());
}

}  // namespace

TImage::TImage(const TControlDescription& row) : TControl(row, NewImage(row)) {}

void TImage::Rescale(const TControlDescription& row) {
  const TBounds before = Bounds();
  TControl::Rescale(row);
  if (before.width != row.bounds.width || before.height != row.bounds.height) {
    // Rendered afresh for the new size, from the rendering that suits it, as at creation.
    gtk_image_set_from_pixbuf(GTK_IMAGE(Handle()), PictureOf(row).get());
  }
}

}  // namespace numora::forms
