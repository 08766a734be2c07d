// Windows built for the screen's density: the scale chosen for a setting, and the windows built
// at it, live.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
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

TEST(DensityScale, KeepsEdgesThatMeetTogether) {
  // Mnenie's right edge, 296 + 139 = 435, lands where 435 scaled lands, whatever the rounding.
  for (const double scale : {1.0, 1.25, 1.375, 1.5, 2.0, 4.0}) {
    const TBounds mnenie = Scaled(TBounds{296, 104, 139, 18}, scale);
    EXPECT_EQ(mnenie.left + mnenie.width, Scaled(435, scale)) << scale;
    EXPECT_EQ(mnenie.top + mnenie.height, Scaled(122, scale)) << scale;
  }
  const TBounds asDrawn{40, 56, 312, 24};
  const TBounds same = Scaled(asDrawn, 1);
  EXPECT_EQ((std::vector{same.left, same.top, same.width, same.height}),
            (std::vector{40, 56, 312, 24}));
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
  // Nothing (0), and the most GTK accepts, 1024 dpi: held at 1× and 4×.
  for (const auto& [xftDpi, client] :
       {Setting{0, {482, 216}}, Setting{1024 * 1024, {482 * 4, 216 * 4}}}) {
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

}  // namespace
}  // namespace numora::forms
