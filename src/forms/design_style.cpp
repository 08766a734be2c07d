#include "forms/design_style.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "forms/announcement.hpp"

namespace numora::forms {

// ---- Density

namespace {

constexpr double kDesignDpi = 96;
constexpr double kDesignFontPoints = 10;  // GTK's default font, "Sans 10"
// A step of 12 dpi. The tables leave room for text a little larger than they were drawn for
// (X servers that guess the density from the screen's millimetres report 100 dpi, and draw
// exactly as at 96), so half a step rounded down costs nothing, and a density between steps
// keeps every window at one of a few sizes.
constexpr double kScaleStep = 1.0 / 8;
constexpr double kMinScale = 1;
constexpr double kMaxScale = 4;
constexpr int kXftDpiUnit = 1024;  // gtk-xft-dpi is in 1/1024 dots per inch

}  // namespace

namespace {

// How much larger than designed the density draws text, before any limit.
double TextGrowth(TDensity density) {
  double growth = 1;
  if (std::isfinite(density.dpi) && density.dpi > 0) {
    growth *= density.dpi / kDesignDpi;
  }
  if (std::isfinite(density.fontPoints) && density.fontPoints > 0) {
    growth *= density.fontPoints / kDesignFontPoints;
  }
  return std::isfinite(growth) ? growth : 1;
}

}  // namespace

double ScaleFor(TDensity density) {
  const double scale = std::clamp(TextGrowth(density), kMinScale, kMaxScale);
  return std::round(scale / kScaleStep) * kScaleStep;
}

int TextPixelsFor(TDensity density, double scale) {
  if (scale >= ScaleFor(density) && TextGrowth(density) <= kMaxScale + kScaleStep / 2) {
    return 0;
  }
  constexpr double kPointsPerInch = 72;
  constexpr double kDesignTextPixels = kDesignFontPoints * kDesignDpi / kPointsPerInch;
  // Rounded down: a text a fraction of a pixel smaller still fits the box drawn for it.
  return static_cast<int>(std::floor(kDesignTextPixels * std::clamp(scale, kMinScale, kMaxScale)));
}

TDensity CurrentDensity() {
  TDensity density;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) {
    return density;
  }
  gint xftDpi = -1;
  gchar* fontName = nullptr;
  g_object_get(settings, "gtk-xft-dpi", &xftDpi, "gtk-font-name", &fontName, nullptr);
  // Unset (-1): GDK has already fallen back to the screen's own resolution where it could.
  density.dpi = xftDpi > 0 ? static_cast<double>(xftDpi) / kXftDpiUnit : kDesignDpi;
  if (fontName != nullptr) {
    PangoFontDescription* font = pango_font_description_from_string(fontName);
    const double size = static_cast<double>(pango_font_description_get_size(font)) / PANGO_SCALE;
    if (size > 0) {
      constexpr double kPointsPerInch = 72;
      density.fontPoints = pango_font_description_get_size_is_absolute(font) != FALSE
                               ? size * kPointsPerInch / density.dpi
                               : size;
    }
    pango_font_description_free(font);
    g_free(fontName);
  }
  return density;
}

namespace {

// Room for the frame a window manager draws round a client area: borders on either side, a
// title bar and a bottom edge. Generous for the window managers measured (openbox: 1 + 1 across,
// 22 + 5 down by default themes; xfwm4 and metacity within these).
constexpr int kFrameAcross = 16;
constexpr int kFrameDown = 48;

}  // namespace

double FittingScale(double scale, int clientWidth, int clientHeight, const TBounds& workArea) {
  const auto fits = [&](double candidate) {
    return Scaled(clientWidth, candidate) + kFrameAcross <= workArea.width &&
           Scaled(clientHeight, candidate) + kFrameDown <= workArea.height;
  };
  while (scale > kMinScale && !fits(scale)) {
    scale -= kScaleStep;
  }
  return std::max(scale, kMinScale);
}

TBounds PlacedWithin(const TBounds& wanted, const TBounds& workArea) {
  TBounds placed = wanted;
  const int right = workArea.left + workArea.width - (wanted.width + kFrameAcross);
  const int bottom = workArea.top + workArea.height - (wanted.height + kFrameDown);
  placed.left = std::max(std::min(wanted.left, right), workArea.left);
  placed.top = std::max(std::min(wanted.top, bottom), workArea.top);
  return placed;
}

int LeastWidth(int clientWidth) {
  return clientWidth + kFrameAcross;
}

int LeastHeight(int clientHeight) {
  return clientHeight + kFrameDown;
}

TBounds UsableArea(const TBounds& monitor, const TBounds& workArea, int leastWidth,
                   int leastHeight) {
  // In 64 bits: the numbers may come from anyone, and their sums must not overflow.
  const std::int64_t left = std::max<std::int64_t>(monitor.left, workArea.left);
  const std::int64_t top = std::max<std::int64_t>(monitor.top, workArea.top);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{monitor.left} + monitor.width,
                                                    std::int64_t{workArea.left} + workArea.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{monitor.top} + monitor.height,
                                                     std::int64_t{workArea.top} + workArea.height);
  if (workArea.width <= 0 || workArea.height <= 0 || right - left < leastWidth ||
      bottom - top < leastHeight) {
    return monitor;
  }
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
          static_cast<int>(bottom - top)};
}

int MonitorAt(GdkScreen* screen, int x, int y) {
  return gdk_screen_get_monitor_at_point(screen, x, y);
}

TBounds MonitorBounds(GdkScreen* screen, int monitor) {
  GdkRectangle area{};
  if (monitor >= 0 && monitor < gdk_screen_get_n_monitors(screen)) {
    gdk_screen_get_monitor_geometry(screen, monitor, &area);
  }
  if (area.width <= 0 || area.height <= 0) {
    return {0, 0, gdk_screen_get_width(screen), gdk_screen_get_height(screen)};
  }
  return {area.x, area.y, area.width, area.height};
}

TBounds DesktopWorkArea(GdkScreen* screen) {
  TBounds work;  // none: the whole monitor
  // Four numbers for each desktop; panels keep the same room on all of them. Asked for in bytes
  // as the server sends them, four to a number; they arrive as longs, whatever their size here.
  constexpr int kNumbers = 4;
  constexpr gulong kBytesSent = 4;
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  if (gdk_property_get(gdk_screen_get_root_window(screen),
                       gdk_atom_intern_static_string("_NET_WORKAREA"),
                       gdk_atom_intern_static_string("CARDINAL"), 0, kNumbers * kBytesSent, FALSE,
                       &type, &format, &length, &data) != FALSE) {
    if (format == 32 && length >= static_cast<gint>(kNumbers * sizeof(long))) {
      const auto* numbers = reinterpret_cast<const long*>(data);
      // Beyond any screen X can address: as good as no work area at all.
      constexpr long kFarthest = 1L << 16;
      const auto sane = [&](long n) { return std::clamp(n, -kFarthest, kFarthest); };
      work = {static_cast<int>(sane(numbers[0])), static_cast<int>(sane(numbers[1])),
              static_cast<int>(sane(numbers[2])), static_cast<int>(sane(numbers[3]))};
    }
    g_free(data);
  }
  return work;
}

int Scaled(int pixels, double scale) {
  return static_cast<int>(std::lround(pixels * scale));
}

TBounds Scaled(const TBounds& bounds, double scale) {
  const int left = Scaled(bounds.left, scale);
  const int top = Scaled(bounds.top, scale);
  return {left, top, Scaled(bounds.left + bounds.width, scale) - left,
          Scaled(bounds.top + bounds.height, scale) - top};
}

TControlDescription Scaled(TControlDescription row, double scale) {
  row.bounds = Scaled(row.bounds, scale);
  row.font.height = Scaled(row.font.height, scale);
  return row;
}

TControlDescription Resolved(TControlDescription row, const TFormDescription& window) {
  if (!row.font.color) {
    row.font.color = window.fontColor;
  }
  if (!row.color && row.kind == TControlKind::CheckBox) {
    row.color = window.color;
  }
  return row;
}

// ---- Colours
//
// A theme decides how widgets are drawn twice over: by the colours of its styles, which
// gtk_widget_modify_* would override, and by its engine, which may ignore those colours and paint
// pictures instead (a pixmap theme's entry stays white whatever its base colour says). So every
// control whose colours the description fixes gets a style of its own that names the plain
// engine ("engine \"\" {}": GTK's built-in drawing, which draws with the style's colours) and every
// colour that engine reads for that kind of widget, in every state the widget can be in. The
// styles are matched by widget path: window name, then control name, both unique within the
// program, so "Edit1" of one window never takes the look of "Edit1" of another. They are
// parsed at the highest priority, after any theme, so no theme rule outranks them, and a theme
// file that fails to parse cannot take them away. Parts the description does not fix (the
// entry's frame, the selection, the check box's indicator) are drawn in GTK's own default
// colours, as on a desktop without a theme, which are readable against the design's colours.

namespace {

constexpr std::array<const char*, 5> kStateNames = {"NORMAL", "ACTIVE", "PRELIGHT", "SELECTED",
                                                    "INSENSITIVE"};

// GTK's built-in style, per state in kStateNames order.
constexpr std::array<TColor, 5> kPlatformBg = {{{0xDC, 0xDA, 0xD5},
                                                {0xC4, 0xC2, 0xBD},
                                                {0xEE, 0xEB, 0xE7},
                                                {0x4B, 0x69, 0x83},
                                                {0xDC, 0xDA, 0xD5}}};
constexpr TColor kSelectionBase{0x4B, 0x69, 0x83};
constexpr TColor kUnfocusedSelectionBase{0x9C, 0x9A, 0x94};

enum TState : std::uint8_t { kNormal, kActive, kPrelight, kSelected, kInsensitive };

// "#RRGGBB". Written out by hand: the styles take a few hundred of these at every start.
std::string Hex(TColor color) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string hex = "#";
  for (const unsigned channel : {color.r, color.g, color.b}) {
    hex += kDigits[(channel >> 4U) & 0xFU];
    hex += kDigits[channel & 0xFU];
  }
  return hex;
}

class TRcWriter {
 public:
  void Begin(std::string_view styleName) {
    text_ += "style \"";
    text_ += styleName;
    text_ += "\" {\n  engine \"\" {}\n";
  }
  void Color(const char* part, TState state, TColor color) {
    text_ += "  ";
    text_ += part;
    text_ += '[';
    text_ += kStateNames.at(state);
    text_ += "] = \"";
    text_ += Hex(color);
    text_ += "\"\n";
  }
  void Colors(const char* part, std::initializer_list<TState> states, TColor color) {
    for (const TState state : states) {
      Color(part, state, color);
    }
  }
  void Line(std::string_view line) {
    text_ += "  ";
    text_ += line;
    text_ += '\n';
  }
  void End(std::string_view pattern, std::string_view styleName) {
    text_ += "}\nwidget \"";
    text_ += pattern;
    text_ += "\" style : highest \"";
    text_ += styleName;
    text_ += "\"\n";
  }
  [[nodiscard]] std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) {
    joined += part;
  }
  return joined;
}

constexpr auto kAllStates = {kNormal, kActive, kPrelight, kSelected, kInsensitive};
constexpr auto kUnselectedStates = {kNormal, kActive, kPrelight, kInsensitive};

// A label's text in every state it can be drawn in; also its text colour, which is the colour
// the accessibility layer reports for it.
void TextOfLabel(TRcWriter& rc, TColor color) {
  rc.Colors("fg", kUnselectedStates, color);
  rc.Colors("text", kUnselectedStates, color);
}

void Background(TRcWriter& rc, TColor color) {
  rc.Colors("bg", kAllStates, color);
  rc.Line("bg_pixmap[NORMAL] = \"<none>\"");
}

void WriteControl(TRcWriter& rc, std::string_view window, const TControlDescription& row,
                  double scale) {
  if (!row.color && !row.font.color) {
    return;  // the platform's look, whatever the theme makes of it
  }
  const std::string style = Joined({"numora-", window, "-", row.name});
  const std::string path = Joined({window, ".*.", row.name});
  const std::string childStyle = style + "-text";
  const std::string childPath = path + ".*";
  switch (row.kind) {
    case TControlKind::Edit:
      rc.Begin(style);
      rc.Line("xthickness = 2");
      rc.Line("ythickness = 2");
      // Some themes (Adwaita) have the entry drawn in its ACTIVE state while focused, the state
      // whose base colour is that of a selection in an unfocused entry; here it stays NORMAL.
      rc.Line("GtkEntry::state-hint = 0");
      // The frame is shaded from bg: GTK's own grey keeps it clear of a dark window.
      for (const TState state : kAllStates) {
        rc.Color("bg", state, kPlatformBg.at(state));
      }
      if (row.color) {
        rc.Colors("base", {kNormal, kPrelight, kInsensitive}, *row.color);
      }
      rc.Color("base", kSelected, kSelectionBase);
      rc.Color("base", kActive, kUnfocusedSelectionBase);
      if (row.font.color) {
        rc.Colors("text", {kNormal, kPrelight, kInsensitive}, *row.font.color);
        rc.Colors("fg", {kNormal, kPrelight, kInsensitive}, *row.font.color);
        // The caret: in the theme's text colour unless told, which can be the entry's own base.
        const std::string caret = Hex(*row.font.color);
        // Themes set it for the entry's class as well as for every widget (HighContrast: red).
        for (const std::string_view owner : {"GtkWidget", "GtkEntry"}) {
          rc.Line(Joined({owner, "::cursor-color = \"", caret, "\""}));
          rc.Line(Joined({owner, "::secondary-cursor-color = \"", caret, "\""}));
        }
      }
      rc.Colors("text", {kSelected, kActive}, clWhite);
      rc.End(path, style);
      break;
    case TControlKind::Label:
      // An opaque label's box carries the control's name too, so one pattern finds both.
      rc.Begin(style);
      if (row.color) {
        Background(rc, *row.color);
      }
      if (row.font.color) {
        TextOfLabel(rc, *row.font.color);
      }
      rc.End(path, style);
      break;
    case TControlKind::CheckBox:
    case TControlKind::Button:
      // The button draws its face (or the check box its highlight) in bg; its focus ring in fg;
      // the check box its indicator in base and text. The text is a label inside the button.
      rc.Begin(style);
      rc.Line("xthickness = 2");
      rc.Line("ythickness = 2");
      if (row.color) {
        Background(rc, *row.color);
      }
      if (row.font.color) {
        rc.Colors("fg", kUnselectedStates, *row.font.color);
      }
      if (row.kind == TControlKind::CheckBox) {
        // The indicator, a white box with a black tick in every state, shows on any background
        // the design could give the check box: black, as here, or light.
        rc.Colors("base", kAllStates, clWhite);
        rc.Colors("text", kAllStates, clBlack);
        if (scale > 1) {
          // Drawn at a fixed size otherwise: a speck beside text twice its designed size.
          constexpr int kIndicatorSize = 13;  // GTK's default
          rc.Line("GtkCheckButton::indicator-size = " +
                  std::to_string(Scaled(kIndicatorSize, scale)));
        }
      }
      rc.End(path, style);
      if (row.font.color) {
        rc.Begin(childStyle);
        TextOfLabel(rc, *row.font.color);
        rc.End(childPath, childStyle);
      }
      break;
    case TControlKind::Image:
      break;
  }
}

}  // namespace

std::string DesignRcText(std::string_view windowName, const TFormDescription& description,
                         double scale) {
  TRcWriter rc;
  if (description.color) {
    const std::string style = Joined({"numora-", windowName});
    rc.Begin(style);
    Background(rc, *description.color);
    rc.End(windowName, style);
  }
  for (const TControlDescription& row : description.controls) {
    WriteControl(rc, windowName, Resolved(row, description), scale);
  }
  return rc.Take();
}

void InstallDesignStyles(std::string_view windowName, const TFormDescription& description,
                         double scale) {
  const std::string text = DesignRcText(windowName, description, scale);
  if (!text.empty()) {
    gtk_rc_parse_string(text.c_str());
  }
}

// ---- The colours a reader is told

TDrawnColors DrawnColors(const TControlDescription& row, const TFormDescription& window) {
  switch (row.kind) {
    case TControlKind::Label:
      return {row.font.color, row.color ? row.color : window.color};
    case TControlKind::CheckBox:
    case TControlKind::Button:
      return {row.font.color, row.color};
    case TControlKind::Edit:   // the entry's own accessible reads its style, which is as drawn
    case TControlKind::Image:  // no text
      break;
  }
  return {};
}

namespace {

GQuark DrawnColorsQuark() {
  static const GQuark quark = g_quark_from_static_string("numora-drawn-colors");
  return quark;
}

// A reader's form of a colour: 16-bit channels, as the accessibility module writes them.
gchar* AttributeValue(TColor color) {
  constexpr unsigned kScale = 257;  // 0xFF -> 0xFFFF
  return g_strdup_printf("%u,%u,%u", color.r * kScale, color.g * kScale, color.b * kScale);
}

AtkAttributeSet* Replaced(AtkAttributeSet* set, AtkTextAttribute which,
                          const std::optional<TColor>& color) {
  if (!color) {
    return set;
  }
  const gchar* name = atk_text_attribute_get_name(which);
  for (GSList* item = set; item != nullptr; item = item->next) {
    auto* attribute = static_cast<AtkAttribute*>(item->data);
    if (g_strcmp0(attribute->name, name) == 0) {
      g_free(attribute->value);
      attribute->value = AttributeValue(*color);
      return set;
    }
  }
  auto* attribute = g_new(AtkAttribute, 1);
  attribute->name = g_strdup(name);
  attribute->value = AttributeValue(*color);
  return g_slist_prepend(set, attribute);
}

// The accessibility module's own answer, then the drawn colours where the widget has them.
AtkAttributeSet* DefaultAttributesAsDrawn(AtkText* text) {
  const auto* module =
      static_cast<const AtkTextIface*>(g_type_interface_peek_parent(ATK_TEXT_GET_IFACE(text)));
  AtkAttributeSet* set = module != nullptr && module->get_default_attributes != nullptr
                             ? module->get_default_attributes(text)
                             : nullptr;
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(text));
  const auto* drawn = widget == nullptr ? nullptr
                                        : static_cast<const TDrawnColors*>(g_object_get_qdata(
                                              G_OBJECT(widget), DrawnColorsQuark()));
  if (drawn != nullptr) {
    set = Replaced(set, ATK_TEXT_ATTR_FG_COLOR, drawn->text);
    set = Replaced(set, ATK_TEXT_ATTR_BG_COLOR, drawn->background);
  }
  return set;
}

// A type adding nothing to its parent, or only class functions set by classInit.
GType Subtype(GType parent, const std::string& name, GClassInitFunc classInit = nullptr) {
  GTypeQuery query;
  g_type_query(parent, &query);
  GTypeInfo info{};
  info.class_size = static_cast<guint16>(query.class_size);
  info.class_init = classInit;
  info.instance_size = static_cast<guint16>(query.instance_size);
  return g_type_register_static(parent, name.c_str(), &info, static_cast<GTypeFlags>(0));
}

// Our labels, buttons and check boxes are of types of our own, so that their accessibles, and no
// other widget's, can tell the colours they are drawn in: each derives from the accessible the
// module makes for the toolkit's type and answers the default attributes itself.
template <GType (*ToolkitType)()>
struct TReporting {
  static inline GType accessible = G_TYPE_INVALID;

  // As the module's own factories make theirs.
  static AtkObject* CreateAccessible(GObject* widget) {
    auto* object = ATK_OBJECT(g_object_new(accessible, nullptr));
    atk_object_initialize(object, widget);
    return object;
  }

  static GType AccessibleType() { return accessible; }

  static void TextInit(gpointer iface, gpointer /*data*/) {
    static_cast<AtkTextIface*>(iface)->get_default_attributes = DefaultAttributesAsDrawn;
  }

  static void FactoryInit(gpointer klass, gpointer /*data*/) {
    auto* factory = static_cast<AtkObjectFactoryClass*>(klass);
    factory->create_accessible = CreateAccessible;
    factory->get_accessible_type = AccessibleType;
  }

  static GType Type() {
    static const GType own = Register();
    return own;
  }

  static GType Register() {
    const std::string name = Joined({"Numora", g_type_name(ToolkitType()) + std::strlen("Gtk")});
    const GType own = Subtype(ToolkitType(), name);
    if (!AccessibilityLoaded()) {
      return own;
    }
    AtkRegistry* registry = atk_get_default_registry();
    accessible = Subtype(
        atk_object_factory_get_accessible_type(atk_registry_get_factory(registry, ToolkitType())),
        name + "Accessible");
    static const GInterfaceInfo text{TextInit, nullptr, nullptr};
    g_type_add_interface_static(accessible, ATK_TYPE_TEXT, &text);
    const GType factory = Subtype(ATK_TYPE_OBJECT_FACTORY, name + "AccessibleFactory", FactoryInit);
    atk_registry_set_factory_type(registry, own, factory);
    return own;
  }
};

}  // namespace

GtkWidget* NewReportingLabel(std::string_view text) {
  GtkWidget* label = GTK_WIDGET(g_object_new(TReporting<gtk_label_get_type>::Type(), nullptr));
  gtk_label_set_text(GTK_LABEL(label), std::string(text).c_str());  // as gtk_label_new
  return label;
}

GtkWidget* NewReportingButton(std::string_view text, bool checkBox) {
  const GType type = checkBox ? TReporting<gtk_check_button_get_type>::Type()
                              : TReporting<gtk_button_get_type>::Type();
  // As gtk_button_new_with_label and gtk_check_button_new_with_label.
  return GTK_WIDGET(g_object_new(type, "label", std::string(text).c_str(), nullptr));
}

void ReportDrawnColors(GtkWidget* widget, const TDrawnColors& colors) {
  if ((!colors.text && !colors.background) || !AccessibilityLoaded()) {
    return;
  }
  g_object_set_qdata_full(G_OBJECT(widget), DrawnColorsQuark(), new TDrawnColors(colors),
                          [](gpointer drawn) { delete static_cast<TDrawnColors*>(drawn); });
}

void ReportTextColor(GtkWidget* widget, TColor color) {
  if (auto* drawn =
          static_cast<TDrawnColors*>(g_object_get_qdata(G_OBJECT(widget), DrawnColorsQuark()))) {
    drawn->text = color;
  }
}

}  // namespace numora::forms
