// What the executable carries: the application icon.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <set>
#include <tuple>

#include "forms/gobject_ptr.hpp"
#include "identity.hpp"

namespace numora {
namespace {

// Loads the icon from the program's built-in resources and walks its pixels one by one. The size
// and alpha checks come first and stop the test, because the walk relies on 16 rows of 16
// four-byte pixels. Each pixel must be fully clear or fully opaque, and only opaque ones are held
// to the palette.
TEST(ApplicationIcon, IsSixteenPixelsInTheStandardSixteenColoursWithAOneBitMask) {
  const forms::GObjectPtr<GdkPixbuf> icon(
      gdk_pixbuf_new_from_resource(std::string(kMainIconResource).c_str(), nullptr));
  ASSERT_TRUE(icon);
  ASSERT_EQ(gdk_pixbuf_get_width(icon.get()), 16);
  ASSERT_EQ(gdk_pixbuf_get_height(icon.get()), 16);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon.get()));

  using Rgb = std::tuple<int, int, int>;
  const std::set<Rgb> palette{{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                              {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                              {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                              {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  const int stride = gdk_pixbuf_get_rowstride(icon.get());
  const guchar* pixels = gdk_pixbuf_get_pixels(icon.get());
  int transparent = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Rows are stepped by the stride, which may include padding: with a stride of 64, x = 2 and
      // y = 1 give byte 72.
      const guchar* p = pixels + y * stride + x * 4;
      ASSERT_TRUE(p[3] == 0 || p[3] == 255) << "alpha " << int{p[3]} << " at " << x << "," << y;
      if (p[3] == 0) {
        ++transparent;
        continue;
      }
      EXPECT_TRUE(palette.contains({p[0], p[1], p[2]})) << "colour at " << x << "," << y;
    }
  }
  EXPECT_GT(transparent, 0) << "the mask should make the corners see-through";
  EXPECT_EQ(pixels[3], 0) << "top-left corner";
}

}  // namespace
}  // namespace numora
