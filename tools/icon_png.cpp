// Writes an image as PNG for the icon theme, at build time: the menu's small icon is decoded from
// the same XPM file, by the same gdk-pixbuf loader, as the icon the executable carries. Usage:
// numora_icon_png INPUT SIZE OUTPUT.png
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "forms/gobject_ptr.hpp"

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fputs("usage: numora_icon_png INPUT SIZE OUTPUT.png\n", stderr);
    return 2;
  }
  const char* input = argv[1];
  const int size = std::atoi(argv[2]);
  const char* output = argv[3];

  GError* error = nullptr;
  const numora::forms::GObjectPtr<GdkPixbuf> image(gdk_pixbuf_new_from_file(input, &error));
  if (!image) {
    std::fprintf(stderr, "%s: %s\n", input, error->message);
    g_error_free(error);
    return 1;
  }
  // The icon theme files an icon under its size: a picture of another size would be scaled blurry.
  const int width = gdk_pixbuf_get_width(image.get());
  const int height = gdk_pixbuf_get_height(image.get());
  if (width != size || height != size) {
    std::fprintf(stderr, "%s: %d x %d, not %d x %d\n", input, width, height, size, size);
    return 1;
  }
  if (gdk_pixbuf_save(image.get(), output, "png", &error, nullptr) == FALSE) {
    std::fprintf(stderr, "%s: %s\n", output, error->message);
    g_error_free(error);
    return 1;
  }
  return 0;
}
