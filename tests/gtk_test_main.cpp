// Test entry for the tests that need a display: GTK is initialised once, before any test.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char* argv[]) {
  testing::InitGoogleTest(&argc, argv);
  if (gtk_init_check(&argc, &argv) == FALSE) {
    fprintf(stderr, "no display: run this test through tests/tools/with-x.sh\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
