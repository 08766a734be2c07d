/* The floor for start-up: a bare C GTK 2 program with a window of the calculator's size and the
 * same kinds of controls (an entry, labels, a check box, a button), and nothing else.
 *
 * Built twice. baseline_window shows short Latin texts and no icon. baseline_content_window
 * (BASELINE_CONTENT) shows what the calculator shows: its title, its Cyrillic texts and its icon,
 * read from the same resource bundle. The first is the floor of any GTK 2 window; the second
 * that of this design, so that against it a ratio measures only what the program does beyond
 * showing the same content (rc styles, its own entry, the About window, the C++ runtime...). */
#include <gtk/gtk.h>

#ifdef BASELINE_CONTENT
#define TITLE "Эзотерический калькулятор Numora для Linux"
#define CHECK_BOX "игнорировать пробелы"
#define VERDICT "нет комментария"
#define BUTTON "Инфо..."
#else
#define TITLE "baseline"
#define CHECK_BOX "check box"
#define VERDICT "label"
#define BUTTON "button"
#endif

static void Put(GtkFixed* fixed, GtkWidget* widget, int x, int y, int width, int height) {
  gtk_widget_set_size_request(widget, width, height);
  gtk_fixed_put(fixed, widget, x, y);
}

int main(int argc, char* argv[]) {
  gtk_init(&argc, &argv);
#ifdef BASELINE_CONTENT
  GdkPixbuf* icon = gdk_pixbuf_new_from_resource("/numora/MAINICON", NULL);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
#endif
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), TITLE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), 242, 167);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, 482, 216);
  gtk_container_add(GTK_CONTAINER(window), fixed);
  Put(GTK_FIXED(fixed), gtk_check_button_new_with_label(CHECK_BOX), 40, 16, 209, 21);
  GtkWidget* entry = gtk_entry_new();
  Put(GTK_FIXED(fixed), entry, 40, 56, 312, 24);
  Put(GTK_FIXED(fixed), gtk_label_new("="), 376, 61, 13, 18);
  Put(GTK_FIXED(fixed), gtk_label_new(VERDICT), 296, 104, 139, 18);
  Put(GTK_FIXED(fixed), gtk_button_new_with_label(BUTTON), 40, 136, 120, 40);
  /* Keys go to the entry, as in the calculator (the first control would take them otherwise). */
  gtk_widget_grab_focus(entry);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
