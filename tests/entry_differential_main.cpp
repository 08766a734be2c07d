// The differential test's own process: the input method is GTK's simple one whatever the machine
// has installed (ibus registers itself as the default), and rc bindings parsed by one test stay.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char* argv[]) {
  testing::InitGoogleTest(&argc, argv);
  g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);
  g_setenv("GTK2_RC_FILES", "/dev/null", TRUE);
  if (gtk_init_check(&argc, &argv) == FALSE) {
    fprintf(stderr, "no display: run this test through tests/tools/with-x.sh\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
