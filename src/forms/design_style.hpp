// The design's look on any desktop: the colours a window description fixes, held against the
// user's GTK theme, and the description's pixels scaled to the screen's density.
#pragma once

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <optional>

#include <string>
#include <string_view>

#include "forms/description.hpp"

namespace numora::forms {

// ---- Density

// Descriptions are drawn in pixels at 96 dpi with GTK's default font, "Sans 10". A screen that
// draws text larger (a higher font resolution, or a larger default font) gets every box, position
// and character height multiplied by this scale, so that no text is cut.
struct TDensity {
  double dpi = 96;         // the font resolution; <= 0: unknown
  double fontPoints = 10;  // the default font's size in points; <= 0: unknown
};

// The scale for that density: 1 at 96 dpi with a 10-point font, snapped to steps of 1/8 and held
// within 1..4, so that absurd settings still give a window of sane size.
double ScaleFor(TDensity density);

// The density GTK draws with now: its gtk-xft-dpi and gtk-font-name settings.
TDensity CurrentDensity();

// The size, in pixels, for the text of controls that draw in the window's font, in a window built
// at `scale` for `density`: 0 (the window's font as it is) when the window has the scale the
// density asks for; when the screen held the window smaller (see FittingScale), or the density
// asks for more than the largest scale, the design's text ("Sans 10" at 96 dpi) at the window's
// scale, so that the text shrinks with the window and stays whole.
int TextPixelsFor(TDensity density, double scale);

// The largest scale, at most `scale` and on the same steps, at which a window whose client area
// is described as clientWidth × clientHeight fits `workArea` whole, with the frame a window
// manager draws round it; never below 1, the size the design is drawn at.
double FittingScale(double scale, int clientWidth, int clientHeight, const TBounds& workArea);

// Where the frame's top left goes for a window `width` × `height` (client area) wanted at
// `wanted`: there if the window fits there, otherwise moved in just as far as needed to lie
// wholly within `workArea`, and never past its top left.
TBounds PlacedWithin(const TBounds& wanted, const TBounds& workArea);

// The part of `monitor` windows may cover: what the desktop's work area (`workArea`, from
// _NET_WORKAREA: panels keep the rest for themselves) leaves of it, in root coordinates. The
// whole monitor when that leaves no room for a window of leastWidth × leastHeight (frame
// included): a work area of no size, an absurd one, or one on another monitor shuts out no
// window.
TBounds UsableArea(const TBounds& monitor, const TBounds& workArea, int leastWidth,
                   int leastHeight);

// The monitor that holds the point (x, y), or the one nearest to it.
int MonitorAt(GdkScreen* screen, int x, int y);
// That monitor's place in root coordinates; the whole screen if the server gives it no size.
TBounds MonitorBounds(GdkScreen* screen, int monitor);
// The desktop's work area as the server has it now (_NET_WORKAREA, a round trip); no size when
// the desktop sets none.
TBounds DesktopWorkArea(GdkScreen* screen);
// What a window whose client area is clientWidth × clientHeight needs at least, frame included.
int LeastWidth(int clientWidth);
int LeastHeight(int clientHeight);

// A description's pixels at that scale. Edges are scaled, not sizes, so controls that meet at
// 96 dpi still meet.
TBounds Scaled(const TBounds& bounds, double scale);
int Scaled(int pixels, double scale);
// A control's row with its place, size and character height at that scale.
TControlDescription Scaled(TControlDescription row, double scale);

// A control's row as its window builds it: a control that sets no text colour of its own takes
// the window's, and a check box takes the window's colour behind it (it paints its background
// under the pointer, and its text, in the window's text colour, must stay readable there).
TControlDescription Resolved(TControlDescription row, const TFormDescription& window);

// ---- Colours

// The rc styles that give each control of a window the colours its (resolved) description fixes,
// whatever theme is in force, for a window built at `scale`. `windowName` is the widget name of
// the window, unique in the program; every control's widget carries its control's name. Empty
// when the description leaves every colour to the platform.
std::string DesignRcText(std::string_view windowName, const TFormDescription& description,
                         double scale);

// Parses DesignRcText into GTK's rc context, before the window's widgets take their styles.
void InstallDesignStyles(std::string_view windowName, const TFormDescription& description,
                         double scale);

// ---- The colours a reader is told

// What a control's text is drawn in and drawn on, for a control whose (resolved) description
// fixes them, from the same rows as the styles above: a label on its own background or, with none,
// on the window's; a check box's text on the window; a button's on its face. Unset where the
// platform's look decides.
struct TDrawnColors {
  std::optional<TColor> text;
  std::optional<TColor> background;
};
TDrawnColors DrawnColors(const TControlDescription& row, const TFormDescription& window);

// Readers take a control's colours from its text attributes, which the accessibility module
// fills from style colours that are not always those drawn (a label's base, white; a check box's
// indicator). A label, button or check box made here reports instead the drawn colours given
// it by ReportDrawnColors; other widgets keep the module's answer.
GtkWidget* NewReportingLabel(std::string_view text);
GtkWidget* NewReportingButton(std::string_view text, bool checkBox);
void ReportDrawnColors(GtkWidget* widget, const TDrawnColors& colors);
// The drawn text colour changed (a label's font colour), for a widget that reports its colours.
void ReportTextColor(GtkWidget* widget, TColor color);

}  // namespace numora::forms
