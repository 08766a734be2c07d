// Windows built for the screen's density: the scale chosen for a setting, and the windows built
// at it, live.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "forms/design_style.hpp"
#include "gtk_support.hpp"
#include "unit1.hpp"
#include "unit2.hpp"

namespace numora::forms {
namespace {

using testing_support::AllocationOf;
using testing_support::Settle;

struct DensityCase {
  const char* what;
  TDensity density;
  double scale;
};

class DensityScale : public testing::TestWithParam<DensityCase> {};

TEST_P(DensityScale, IsSaneForEverySetting) {
  EXPECT_DOUBLE_EQ(ScaleFor(GetParam().density), GetParam().scale) << GetParam().what;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Settings, DensityScale,
    testing::Values(
        DensityCase{"as drawn", {96, 10}, 1},
        // What an X server guesses from the screen's millimetres: drawn as at 96.
        DensityCase{"100 dpi", {100, 10}, 1}, DensityCase{"120 dpi", {120, 10}, 1.25},
        DensityCase{"144 dpi", {144, 10}, 1.5}, DensityCase{"192 dpi", {192, 10}, 2},
        DensityCase{"a larger default font", {96, 14}, 1.375}, DensityCase{"both", {144, 12}, 1.75},
        DensityCase{"a smaller font never shrinks the design", {96, 8}, 1},
        DensityCase{"72 dpi", {72, 10}, 1}, DensityCase{"unknown dpi", {0, 10}, 1},
        DensityCase{"negative dpi", {-96, 10}, 1}, DensityCase{"absurd dpi", {10000, 10}, 4},
        DensityCase{"absurd font", {96, 1000}, 4}, DensityCase{"no number", {kNaN, kNaN}, 1},
        DensityCase{"infinite", {kInfinity, 10}, 1}));

// The design's pixels, as the calculator's description has them, at the scale each density
// gives: every edge lands at its own place scaled and rounded, so controls that meet at 96 dpi
// still meet (the "=" at 144 dpi with Sans 12 is 31 high where its height scaled would be 32).
struct DesignCase {
  const char* what;
  TDensity density;
  std::array<std::array<int, 4>, 4> expected;  // Edit1, Label1 ("="), Mnenie, the client area
};

class DesignAtDensity : public testing::TestWithParam<DesignCase> {};

TEST_P(DesignAtDensity, LandsOnTheseKnownPixels) {
  constexpr std::array<TBounds, 4> kDesign{
      {{40, 56, 312, 24}, {376, 61, 13, 18}, {296, 104, 139, 18}, {0, 0, 482, 216}}};
  const double scale = ScaleFor(GetParam().density);
  for (std::size_t i = 0; i < kDesign.size(); ++i) {
    const TBounds b = Scaled(kDesign.at(i), scale);
    EXPECT_EQ((std::array{b.left, b.top, b.width, b.height}), GetParam().expected.at(i))
        << GetParam().what << ", row " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Design, DesignAtDensity,
    testing::Values(
        DesignCase{"96 dpi: as drawn",
                   {96, 10},
                   {{{40, 56, 312, 24}, {376, 61, 13, 18}, {296, 104, 139, 18}, {0, 0, 482, 216}}}},
        DesignCase{"120 dpi",
                   {120, 10},
                   {{{50, 70, 390, 30}, {470, 76, 16, 23}, {370, 130, 174, 23}, {0, 0, 603, 270}}}},
        DesignCase{"144 dpi",
                   {144, 10},
                   {{{60, 84, 468, 36}, {564, 92, 20, 27}, {444, 156, 209, 27}, {0, 0, 723, 324}}}},
        DesignCase{
            "192 dpi",
            {192, 10},
            {{{80, 112, 624, 48}, {752, 122, 26, 36}, {592, 208, 278, 36}, {0, 0, 964, 432}}}},
        DesignCase{"96 dpi, Sans 14",
                   {96, 14},
                   {{{55, 77, 429, 33}, {517, 84, 18, 25}, {407, 143, 191, 25}, {0, 0, 663, 297}}}},
        DesignCase{
            "144 dpi, Sans 12",
            {144, 12},
            {{{70, 98, 546, 42}, {658, 107, 23, 31}, {518, 182, 243, 32}, {0, 0, 844, 378}}}}));

// A scale the text asks for, held to what the work area has room for: the calculator's client
// area is 482 × 216, and the window manager's frame needs room too.
struct FitCase {
  const char* what;
  double asked;
  TBounds workArea;
  double scale;
};

class WorkAreaFit : public testing::TestWithParam<FitCase> {};

TEST_P(WorkAreaFit, KeepsTheWindowWhole) {
  const FitCase& fit = GetParam();
  const double scale = FittingScale(fit.asked, 482, 216, fit.workArea);
  EXPECT_DOUBLE_EQ(scale, fit.scale) << fit.what;
  if (scale > 1) {
    const TBounds placed =
        PlacedWithin({242, 167, Scaled(482, scale), Scaled(216, scale)}, fit.workArea);
    EXPECT_GE(placed.left, fit.workArea.left) << fit.what;
    EXPECT_GE(placed.top, fit.workArea.top) << fit.what;
    EXPECT_LE(placed.left + placed.width, fit.workArea.left + fit.workArea.width) << fit.what;
    EXPECT_LE(placed.top + placed.height, fit.workArea.top + fit.workArea.height) << fit.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WorkAreaFit,
    testing::Values(FitCase{"room to spare", 2, {0, 0, 1920, 1080}, 2},
                    FitCase{"4x on 1280 across: as wide as fits", 4, {0, 0, 1280, 1024}, 2.5},
                    FitCase{"a panel's room kept", 4, {0, 30, 1280, 994}, 2.5},
                    FitCase{"height decides", 4, {0, 0, 4000, 600}, 2.5},
                    FitCase{"a second monitor's offset", 3, {1920, 0, 1280, 1024}, 2.5},
                    FitCase{
                        "a screen smaller than the design: never below 1", 2, {0, 0, 400, 200}, 1},
                    FitCase{"nothing known of the screen", 4, {0, 0, 0, 0}, 1},
                    FitCase{"1x asked, 1x given", 1, {0, 0, 1280, 1024}, 1}));

// The text of controls in the window's font, at a scale the screen may have held below what the
// density asks for: the design's 13⅓ pixels at the window's scale once held, else the desktop's.
struct TextCase {
  const char* what;
  TDensity density;
  double scale;
  int pixels;
};

class TextSize : public testing::TestWithParam<TextCase> {};

TEST_P(TextSize, ShrinksWithAWindowHeldSmaller) {
  EXPECT_EQ(TextPixelsFor(GetParam().density, GetParam().scale), GetParam().pixels)
      << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TextSize,
    testing::Values(TextCase{"192 dpi with room", {192, 10}, 2, 0},
                    TextCase{"192 dpi on 800 x 600", {192, 10}, 1.625, 21},
                    TextCase{"192 dpi on 640 x 480", {192, 10}, 1.25, 16},
                    TextCase{"192 dpi on a screen smaller than the design", {192, 10}, 1, 13},
                    TextCase{"144 dpi and 12 points, held", {144, 12}, 1.25, 16},
                    TextCase{"as drawn", {96, 10}, 1, 0},
                    TextCase{"100 dpi: drawn as at 96, its text as the desktop's", {100, 10}, 1, 0},
                    TextCase{"a larger font with room", {96, 14}, 1.375, 0},
                    TextCase{"beyond the largest scale, with room for it", {10000, 10}, 4, 53},
                    TextCase{"no number", {kNaN, kNaN}, 1, 0}));

// The part of a monitor a window may cover, whatever the desktop claims for its panels: the right
// monitor (1280, 0, 640 x 480) of two, for the calculator at 1x with its frame (498 x 264).
struct AreaCase {
  const char* what;
  TBounds workArea;
  TBounds usable;
};

class UsableMonitorArea : public testing::TestWithParam<AreaCase> {};

TEST_P(UsableMonitorArea, HoldsAWindowWhole) {
  const TBounds usable =
      UsableArea({1280, 0, 640, 480}, GetParam().workArea, LeastWidth(482), LeastHeight(216));
  const TBounds& expected = GetParam().usable;
  EXPECT_EQ((std::vector{usable.left, usable.top, usable.width, usable.height}),
            (std::vector{expected.left, expected.top, expected.width, expected.height}))
      << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    WorkAreas, UsableMonitorArea,
    testing::Values(
        AreaCase{"none set", {0, 0, 0, 0}, {1280, 0, 640, 480}},
        AreaCase{"the whole screen", {0, 0, 1920, 1024}, {1280, 0, 640, 480}},
        AreaCase{"a panel along the top", {0, 30, 1920, 994}, {1280, 30, 640, 450}},
        AreaCase{"a panel taking all but 200 rows", {0, 0, 1920, 200}, {1280, 0, 640, 480}},
        AreaCase{"no height", {0, 0, 1920, 0}, {1280, 0, 640, 480}},
        AreaCase{"negative size", {0, 0, -1920, -1024}, {1280, 0, 640, 480}},
        AreaCase{"on the other monitor only", {0, 0, 1280, 1024}, {1280, 0, 640, 480}},
        AreaCase{"a corner of 20 pixels", {1900, 460, 20, 20}, {1280, 0, 640, 480}},
        AreaCase{"as far as X goes", {-65536, -65536, 65536, 65536}, {1280, 0, 640, 480}},
        AreaCase{"at the ends of int",
                 {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
                  std::numeric_limits<int>::max(), std::numeric_limits<int>::max()},
                 {1280, 0, 640, 480}}));

TEST(WorkAreaFit, LeavesAWindowThatFitsWhereItIs) {
  const TBounds wanted{242, 167, 723, 324};
  const TBounds placed = PlacedWithin(wanted, {0, 0, 1280, 1024});
  EXPECT_EQ((std::vector{placed.left, placed.top}), (std::vector{242, 167}));
  const TBounds moved = PlacedWithin({900, 900, 723, 324}, {0, 0, 1280, 1024});
  EXPECT_LT(moved.left, 900);
  EXPECT_LT(moved.top, 900);
}

// The display's density as GTK reports it, changed for one test and put back after.
class AtDensity : public testing::Test {
 protected:
  void SetDpi(int dpi) {
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi * 1024, nullptr);
    Settle();
  }
  void SetUp() override {
    g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &savedDpi_, nullptr);
  }
  void TearDown() override {
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", savedDpi_, nullptr);
    Settle();
  }

 private:
  gint savedDpi_ = -1;
};

TEST_F(AtDensity, ACalculatorAt192DpiIsTwiceTheSize) {
  SetDpi(192);
  TForm1 form;
  form.Create();
  form.Show();
  Settle();
  EXPECT_DOUBLE_EQ(form.Scale(), 2);
  const GtkAllocation client = AllocationOf(GTK_WIDGET(form.Window()));
  EXPECT_EQ((std::vector{client.width, client.height}), (std::vector{964, 432}));
  const GtkAllocation entry = AllocationOf(form.Edit1->Widget());
  EXPECT_EQ((std::vector{entry.x, entry.y, entry.width, entry.height}),
            (std::vector{80, 112, 624, 48}));
  const GtkAllocation mnenie = AllocationOf(form.Mnenie->Widget());
  EXPECT_EQ(mnenie.x + mnenie.width, 870) << "Mnenie's right edge, 435 at 96 dpi";
}

TEST_F(AtDensity, AbsurdSettingsGiveAUsableWindow) {
  struct Setting {
    gint xftDpi;  // as GTK holds it, in 1/1024 dpi
    std::vector<int> client;
  };
  // Nothing (0), and the most GTK accepts, 1024 dpi: held at 1× and at the 2.5× that fits the
  // test's 1280 × 1024 screen across (4× would be 1928 wide).
  for (const auto& [xftDpi, client] : {Setting{0, {482, 216}}, Setting{1024 * 1024, {1205, 540}}}) {
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", xftDpi, nullptr);
    TForm1 form;
    form.Create();
    form.Show();
    Settle();
    const GtkAllocation a = AllocationOf(GTK_WIDGET(form.Window()));
    EXPECT_EQ((std::vector{a.width, a.height}), client) << xftDpi;
  }
}

TEST_F(AtDensity, AnAboutWindowAt192DpiHasTwiceTheCharactersAndTheSharpPicture) {
  SetDpi(192);
  TForm2 form;
  form.Create();
  form.Show();
  Settle();
  const PangoFontDescription* title = gtk_widget_get_style(form.Label1->Handle())->font_desc;
  EXPECT_EQ(pango_font_description_get_size(title), 66 * PANGO_SCALE);
  GdkPixbuf* shown = gtk_image_get_pixbuf(GTK_IMAGE(form.Image1->Handle()));
  ASSERT_NE(shown, nullptr);
  // The 300 × 200 rendering itself, not the 150 × 100 one blown up.
  GdkPixbuf* rendering = gdk_pixbuf_new_from_resource("/numora/about@2x.png", nullptr);
  ASSERT_NE(rendering, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(shown), 300);
  ASSERT_EQ(gdk_pixbuf_get_height(shown), 200);
  const auto bytes = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(shown)) * 199 +
                     static_cast<std::size_t>(300 * gdk_pixbuf_get_n_channels(shown));
  EXPECT_EQ(0, std::memcmp(gdk_pixbuf_get_pixels(shown), gdk_pixbuf_get_pixels(rendering), bytes));
  g_object_unref(rendering);
}

// What a window shows of its scale: client size, the entry's box, Mnenie's right edge.
std::vector<int> CalculatorGeometry(const TForm1& form) {
  // A toplevel's new size arrives from the window manager: wait for it, a while at most.
  constexpr int kRounds = 200;
  GtkRequisition wanted{};
  gtk_widget_get_child_requisition(GTK_WIDGET(form.Window()), &wanted);
  for (int round = 0; round < kRounds; ++round) {
    Settle();
    const GtkAllocation now = AllocationOf(GTK_WIDGET(form.Window()));
    if (now.width == wanted.width && now.height == wanted.height) {
      break;
    }
    g_usleep(10'000);
  }
  const GtkAllocation client = AllocationOf(GTK_WIDGET(form.Window()));
  const GtkAllocation entry = AllocationOf(form.Edit1->Widget());
  const GtkAllocation mnenie = AllocationOf(form.Mnenie->Widget());
  return {client.width, client.height,          entry.x, entry.y, entry.width,
          entry.height, mnenie.x + mnenie.width};
}

TEST_F(AtDensity, ADensityChangedLiveRedrawsBothWindowsAsIfBuiltThen) {
  SetDpi(96);
  TForm1 calculator;
  calculator.Create();
  calculator.Show();
  TForm2 about;
  about.Create();  // hidden, as at start-up: its fonts are read from its styles, not drawn
  Settle();
  const std::vector<int> asDrawn = CalculatorGeometry(calculator);
  EXPECT_EQ(asDrawn, (std::vector{482, 216, 40, 56, 312, 24, 435}));

  SetDpi(192);
  EXPECT_DOUBLE_EQ(calculator.Scale(), 2);
  EXPECT_DOUBLE_EQ(about.Scale(), 2);
  EXPECT_EQ(CalculatorGeometry(calculator), (std::vector{964, 432, 80, 112, 624, 48, 870}));
  const PangoFontDescription* title =
      gtk_widget_get_modifier_style(about.Label1->Handle())->font_desc;
  EXPECT_EQ(pango_font_description_get_size(title), 66 * PANGO_SCALE);
  GdkPixbuf* picture = gtk_image_get_pixbuf(GTK_IMAGE(about.Image1->Handle()));
  EXPECT_EQ((std::vector{gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture)}),
            (std::vector{300, 200}));
  // The check box's indicator grows with its text, by the styles made for this scale.
  gint indicator = 0;
  gtk_widget_style_get(calculator.IgnoreSpacesCheckBox->Handle(), "indicator-size", &indicator,
                       nullptr);
  EXPECT_EQ(indicator, 26);

  SetDpi(96);
  EXPECT_EQ(CalculatorGeometry(calculator), asDrawn);
  title = gtk_widget_get_modifier_style(about.Label1->Handle())->font_desc;
  EXPECT_EQ(pango_font_description_get_size(title), 33 * PANGO_SCALE);
  picture = gtk_image_get_pixbuf(GTK_IMAGE(about.Image1->Handle()));
  EXPECT_EQ((std::vector{gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture)}),
            (std::vector{150, 100}));
  gtk_widget_style_get(calculator.IgnoreSpacesCheckBox->Handle(), "indicator-size", &indicator,
                       nullptr);
  EXPECT_EQ(indicator, 13);
}

TEST_F(AtDensity, AFloodOfChangesEndsAtTheLastOne) {
  SetDpi(96);
  TForm1 form;
  form.Create();
  form.Show();
  Settle();
  // Absurd values among them: none may leave the window at a size of its own.
  for (int round = 0; round < 100; ++round) {
    // GTK takes up to 1024 dpi; -1 is its "unset".
    const int xftDpi = std::array{144 * 1024, 0, 1024 * 1024, -1, 192 * 1024}[round % 5];
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", xftDpi, nullptr);
  }
  SetDpi(144);
  EXPECT_DOUBLE_EQ(form.Scale(), 1.5);
  EXPECT_EQ(CalculatorGeometry(form), (std::vector{723, 324, 60, 84, 468, 36, 653}));
}

TEST_F(AtDensity, APictureBetweenRenderingsIsTheNextLargerScaledDown) {
  SetDpi(120);  // 1.25: from the 300 × 200 rendering, to the control's size
  TForm2 form;
  form.Create();
  GdkPixbuf* shown = gtk_image_get_pixbuf(GTK_IMAGE(form.Image1->Handle()));
  ASSERT_NE(shown, nullptr);
  const TBounds bounds = Scaled(TBounds{31, 22, 150, 100}, 1.25);
  EXPECT_EQ(gdk_pixbuf_get_width(shown), bounds.width);
  EXPECT_EQ(gdk_pixbuf_get_height(shown), bounds.height);
  EXPECT_GT(bounds.width, 150);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(shown));
}

// The root window's _NET_WORKAREA, set for one test as a window manager would set it for its
// panels, and put back after.
class InWorkArea : public AtDensity {
 protected:
  void SetWorkArea(std::vector<long> numbers) {
    gdk_property_change(gdk_get_default_root_window(), WorkAreaAtom(),
                        gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(numbers.data()),
                        static_cast<gint>(numbers.size()));
    gdk_flush();
  }
  void SetUp() override {
    AtDensity::SetUp();
    GdkAtom type = GDK_NONE;
    gint format = 0;
    gint length = 0;
    guchar* data = nullptr;
    if (gdk_property_get(gdk_get_default_root_window(), WorkAreaAtom(), GDK_NONE, 0, 64, FALSE,
                         &type, &format, &length, &data) != FALSE) {
      const auto* numbers = reinterpret_cast<const long*>(data);
      saved_.assign(numbers, numbers + length / static_cast<gint>(sizeof(long)));
      g_free(data);
    }
  }
  void TearDown() override {
    if (saved_.empty()) {
      gdk_property_delete(gdk_get_default_root_window(), WorkAreaAtom());
    } else {
      SetWorkArea(saved_);
    }
    AtDensity::TearDown();
  }

 private:
  static GdkAtom WorkAreaAtom() { return gdk_atom_intern_static_string("_NET_WORKAREA"); }
  std::vector<long> saved_;
};

// The check box's text: its size as drawn, and whether the box holds it whole.
std::pair<int, bool> CheckBoxText(const TForm1& form) {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(form.IgnoreSpacesCheckBox->Handle()));
  const PangoFontDescription* font = gtk_widget_get_style(label)->font_desc;
  const int pixels = pango_font_description_get_size_is_absolute(font) != FALSE
                         ? pango_font_description_get_size(font) / PANGO_SCALE
                         : 0;
  GtkRequisition wanted{};
  gtk_widget_size_request(label, &wanted);
  return {pixels, AllocationOf(label).width >= wanted.width};
}

TEST_F(InWorkArea, AWindowHeldSmallerThanItsDensityHasItsTextShrunkWithIt) {
  SetDpi(192);
  SetWorkArea({0, 0, 800, 600});  // 2x needs 980 x 480 with the frame: 1.625 fits
  TForm1 form;
  form.Create();
  form.Show();
  Settle();
  EXPECT_DOUBLE_EQ(form.Scale(), 1.625);
  EXPECT_EQ(CalculatorGeometry(form)[0], 783);
  EXPECT_EQ(CheckBoxText(form), std::make_pair(21, true)) << "the design's 13⅓ pixels × 1.625";

  // The panels go: the window grows to what the density asks for, in the desktop's own font.
  SetWorkArea({0, 0, 1280, 1024});
  for (int round = 0; round < 200 && form.Scale() != 2; ++round) {
    Settle();
    g_usleep(10'000);
  }
  EXPECT_DOUBLE_EQ(form.Scale(), 2);
  EXPECT_EQ(CalculatorGeometry(form)[0], 964);
  EXPECT_EQ(CheckBoxText(form), std::make_pair(0, true)) << "no size of its own";
}

}  // namespace
}  // namespace numora::forms
