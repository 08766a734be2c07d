// The About window, live on an X server, driven in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>

#include "gtk_support.hpp"
#include "identity.hpp"
#include "unit1.hpp"
#include "unit2.hpp"

namespace numora {
namespace {

using testing_support::AllocationOf;
using testing_support::FocusChainAround;
using testing_support::Settle;
using testing_support::TypeKeys;

// Compares the live window with fixed expectations by asking GTK for the widgets' state: geometry,
// fonts, pixels, focus and clipboard. Tests on this first fixture get a window that is shown
// without a modal loop and already laid out. The later fixture creates the window but leaves it
// hidden, so that ShowModal shows it; an idle callback then acts from inside the nested loop, and
// the test asserts once the loop has returned. Both fixtures need GTK initialised and a display
// before they are set up.
class AboutWindow : public testing::Test {
 protected:
  // The order matters: GTK allocates sizes and creates the X window only once a widget is shown,
  // and Settle drains the queued events so that tests read final values.
  void SetUp() override {
    form.Create();
    form.Show();
    Settle();
  }
  // The description belongs to the widget's style: callers must not free it, and should not keep
  // it past a style change.
  static PangoFontDescription* FontOf(forms::TControl* control) {
    return gtk_widget_get_style(control->Handle())->font_desc;
  }

  // Googletest builds a new fixture object for each test, so a selection or caret moved by one
  // test is not seen by the next.
  TForm2 form;
};

TEST_F(AboutWindow, WindowSettingsAreTheDesigned) {
  GtkWindow* window = form.Window();
  EXPECT_STREQ(gtk_window_get_title(window), "О программе");
  EXPECT_FALSE(gtk_window_get_resizable(window));
  EXPECT_EQ(gtk_window_get_type_hint(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  const GtkAllocation client = AllocationOf(GTK_WIDGET(window));
  EXPECT_EQ(client.width, 474);
  EXPECT_EQ(client.height, 353);
  // The platform's own colours: the window sets none of its own.
  EXPECT_EQ(gtk_widget_get_modifier_style(GTK_WIDGET(window))->color_flags[GTK_STATE_NORMAL], 0);
  // The call returns FALSE when no decoration hints were set. The zeroed value would then satisfy
  // the three checks below, hence the ASSERT.
  GdkWMDecoration decorations{};
  ASSERT_TRUE(gdk_window_get_decorations(gtk_widget_get_window(GTK_WIDGET(window)), &decorations));
  EXPECT_FALSE(decorations & GDK_DECOR_MINIMIZE);
  EXPECT_FALSE(decorations & GDK_DECOR_MAXIMIZE);
  EXPECT_FALSE(decorations & GDK_DECOR_RESIZEH);
}

TEST_F(AboutWindow, ControlsSitWhereDesignedWithTheirTexts) {
  // Bounds are x, y, width and height within the client area. For xalign, 0 is left, 0.5 centred
  // and 1 right.
  struct Expected {
    forms::TControl* control;
    GtkAllocation bounds;
    std::string text;
    float xalign;  // labels only
  };
  const Expected controls[] = {
      {form.Image1, {31, 22, 150, 100}, "", 0},
      {form.Label1, {264, 24, 146, 39}, "Numora", 0},
      {form.Label2, {280, 72, 104, 25}, "для Linux", 0},
      {form.Label3, {112, 128, 227, 18}, "Эзотерический калькулятор", 0.5F},
      {form.Label4, {320, 152, 125, 18}, std::string(kVersionCaption), 1},
      {form.Button1, {128, 304, 240, 32}, "Замечательно!", 0},
      {form.Label6, {104, 192, 237, 18}, "© 2026 Numora", 0.5F},
      {form.Label7, {32, 224, 248, 18}, "Официальный вебсайт автора:", 0},
      {form.Edit1, {56, 256, 397, 24}, "https://numora.example.org/", 0},
  };
  for (const auto& [control, bounds, text, xalign] : controls) {
    // Names the control in any failure below, since all rows share the same assertions.
    SCOPED_TRACE(control->Name());
    const GtkAllocation a = AllocationOf(control->Widget());
    GtkWidget* widget = control->Handle();
    if (GTK_IS_LABEL(widget)) {
      EXPECT_EQ(gtk_label_get_text(GTK_LABEL(widget)), text);
      // Starts outside the valid range of 0 to 1, so a value that was never written cannot match.
      float x = -1;
      gtk_misc_get_alignment(GTK_MISC(widget), &x, nullptr);
      EXPECT_EQ(x, xalign);
      EXPECT_FALSE(gtk_widget_get_has_window(control->Widget())) << "paints a background";
      // GTK cuts a label's text at its box: a text wider than its box (DejaVu Serif's "Numora"
      // is 149 px at 33 px, its box 146) gets a box as wide as the text, grown away from the
      // side the label is aligned to. A wrong size shows as tens of pixels.
      PangoRectangle logical{};
      pango_layout_get_pixel_extents(gtk_label_get_layout(GTK_LABEL(widget)), nullptr, &logical);
      EXPECT_LE(logical.width, a.width);
      EXPECT_LE(logical.height, a.height);
      // For a 149 px text in a 146 px box this is 3, within the limit of 4; a text that fits gives
      // 0.
      const int grown = std::max(0, logical.width - bounds.width);
      EXPECT_LE(grown, 4);
      // The cast drops the fraction: 3 px of growth moves a left-aligned box by 0, a centred one
      // by 1 and a right-aligned one by 3.
      const int left = bounds.x - static_cast<int>(static_cast<float>(grown) * xalign);
      EXPECT_EQ((std::vector{a.x, a.y, a.width, a.height}),
                (std::vector{left, bounds.y, bounds.width + grown, bounds.height}));
    } else {
      EXPECT_EQ((std::vector{a.x, a.y, a.width, a.height}),
                (std::vector{bounds.x, bounds.y, bounds.width, bounds.height}));
    }
    if (GTK_IS_BUTTON(widget)) {
      EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(widget)), text);
    } else if (GTK_IS_EDITABLE(widget)) {
      // Returns a newly allocated copy, with -1 meaning up to the end. EXPECT does not leave the
      // function on failure, so the copy is freed either way.
      gchar* shown = gtk_editable_get_chars(GTK_EDITABLE(widget), 0, -1);
      EXPECT_EQ(shown, text);
      g_free(shown);
    }
  }
  EXPECT_EQ(form.Label5, nullptr) << "the window has no control for Label5";
}

TEST_F(AboutWindow, VersionTextEndsAtTheRightEdge) {
  GtkWidget* label = form.Label4->Handle();
  const GtkAllocation a = AllocationOf(label);
  // 320 + 125 = 445. The sum holds even if the box had to grow, because a right-aligned box moves
  // left by what it gains: 2 px more gives 318 + 127.
  EXPECT_EQ(a.x + a.width, 445);
  int layoutX = 0;
  gtk_label_get_layout_offsets(GTK_LABEL(label), &layoutX, nullptr);
  // The box can be right while the text inside it is not, so the text's own right edge is measured
  // too, counting any offset of the extents from the layout's origin.
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(gtk_label_get_layout(GTK_LABEL(label)), nullptr, &logical);
  // Layout offsets are in window coordinates, which here are the client area's.
  EXPECT_NEAR(layoutX + logical.x + logical.width, 445, 1);
}

TEST_F(AboutWindow, FontsAreTheDesigned) {
  PangoFontDescription* title = FontOf(form.Label1);
  EXPECT_STREQ(pango_font_description_get_family(title), "Serif");
  EXPECT_EQ(pango_font_description_get_weight(title), PANGO_WEIGHT_BOLD);
  EXPECT_EQ(pango_font_description_get_style(title), PANGO_STYLE_ITALIC);
  // An absolute size is in device units, not points, so the 33 and 21 px sizes do not vary with
  // the screen's resolution.
  EXPECT_TRUE(pango_font_description_get_size_is_absolute(title));
  EXPECT_EQ(pango_font_description_get_size(title), 33 * PANGO_SCALE);

  PangoFontDescription* platform = FontOf(form.Label2);
  EXPECT_TRUE(pango_font_description_get_size_is_absolute(platform));
  EXPECT_EQ(pango_font_description_get_size(platform), 21 * PANGO_SCALE);
  EXPECT_EQ(pango_font_description_get_weight(platform), PANGO_WEIGHT_NORMAL);

  // Everything else keeps the platform's font.
  const PangoFontDescription* windowFont =
      gtk_widget_get_style(GTK_WIDGET(form.Window()))->font_desc;
  // The casts give the braced list a single element type, which the loop needs.
  for (forms::TControl* control :
       {static_cast<forms::TControl*>(form.Label3), static_cast<forms::TControl*>(form.Label4),
        static_cast<forms::TControl*>(form.Label6), static_cast<forms::TControl*>(form.Label7),
        static_cast<forms::TControl*>(form.Edit1)}) {
    EXPECT_TRUE(pango_font_description_equal(FontOf(control), windowFont)) << control->Name();
  }
}

TEST_F(AboutWindow, PictureIsRgbaWithTransparentCorners) {
  GtkImage* image = GTK_IMAGE(form.Image1->Handle());
  // These checks are ASSERTs because the pixel arithmetic below relies on them: a wrong size or
  // format would make it read the wrong bytes or run past the picture.
  ASSERT_EQ(gtk_image_get_storage_type(image), GTK_IMAGE_PIXBUF);
  GdkPixbuf* picture = gtk_image_get_pixbuf(image);
  ASSERT_EQ(gdk_pixbuf_get_width(picture), 150);
  ASSERT_EQ(gdk_pixbuf_get_height(picture), 100);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(picture));
  ASSERT_EQ(gdk_pixbuf_get_n_channels(picture), 4);
  ASSERT_EQ(gdk_pixbuf_get_bits_per_sample(picture), 8);
  const guchar* pixels = gdk_pixbuf_get_pixels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  // Rows are stepped by stride because they may be padded beyond 150 * 4 = 600 bytes. Alpha is the
  // fourth byte of a pixel, so (34, 40) reads offset 40 * stride + 139.
  const auto alpha = [&](int x, int y) { return pixels[y * stride + x * 4 + 3]; };
  for (const auto& [x, y] : {std::pair{0, 0}, {149, 0}, {0, 99}, {149, 99}}) {
    EXPECT_EQ(alpha(x, y), 0) << "corner " << x << "," << y;
  }
  EXPECT_EQ(alpha(34, 40), 255) << "the face is opaque";
}

TEST_F(AboutWindow, AddressCanBeSelectedAndCopiedButNotChanged) {
  GtkWidget* entry = form.Edit1->Handle();
  const std::string address = "https://numora.example.org/";
  EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(entry)));
  EXPECT_TRUE(gtk_widget_get_can_focus(entry));
  EXPECT_EQ(gtk_window_get_focus(form.Window()), entry) << "first in the tab order";

  gtk_widget_grab_focus(entry);
  // The caret goes to the end so that BackSpace has a character to remove; below it goes to 0 for
  // the same reason with Delete.
  gtk_editable_set_position(GTK_EDITABLE(entry), -1);
  TypeKeys(entry, "x");
  gtk_test_widget_send_key(entry, GDK_BackSpace, static_cast<GdkModifierType>(0));
  gtk_editable_set_position(GTK_EDITABLE(entry), 0);
  gtk_test_widget_send_key(entry, GDK_Delete, static_cast<GdkModifierType>(0));
  // Known text on the clipboard makes a paste visible if one got through by either Ctrl+V or
  // Shift+Insert.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "pasted", -1);
  gtk_test_widget_send_key(entry, GDK_v, GDK_CONTROL_MASK);
  gtk_test_widget_send_key(entry, GDK_Insert, GDK_SHIFT_MASK);
  // Selects "https", so that both cut shortcuts have something to remove.
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, 5);
  gtk_test_widget_send_key(entry, GDK_x, GDK_CONTROL_MASK);
  gtk_test_widget_send_key(entry, GDK_Delete, GDK_SHIFT_MASK);
  // Clipboard text is delivered through the main loop, so a paste might not show until the queue
  // is drained.
  Settle();
  EXPECT_EQ(form.Edit1->Text(), address);

  gtk_test_widget_send_key(entry, GDK_a, GDK_CONTROL_MASK);  // select all, as a user would
  Settle();
  int start = -1;
  int end = -1;
  ASSERT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end));
  // Selection bounds count characters and size() counts bytes; they agree because the address is
  // plain ASCII, 27 of each.
  EXPECT_EQ(end - start, static_cast<int>(address.size()));
  // Overwrites what the earlier steps left there, so the address read back has to come from
  // Ctrl+C.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "", -1);
  gtk_test_widget_send_key(entry, GDK_c, GDK_CONTROL_MASK);
  Settle();
  // Runs the main loop until the text arrives and returns a copy to free, or null if there is
  // none.
  gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied, address);
  g_free(copied);
  EXPECT_EQ(form.Edit1->Text(), address);
}

TEST_F(AboutWindow, TabGoesFromTheAddressToTheButton) {
  // The helper returns an empty list when the container has no explicit focus chain, so this also
  // requires that one was set.
  EXPECT_EQ(FocusChainAround(form.Edit1->Widget()),
            (std::vector{form.Edit1->Handle(), form.Button1->Handle()}));
}

// ---- The modal display, over a calculator window

enum class Closer { Button, CloseBox, Escape, ShiftEscape };

// Runs once per way of closing. The owner is on screen, while the About window exists but stays
// hidden until ShowModal.
class ModalAboutWindow : public testing::TestWithParam<Closer> {
 protected:
  void SetUp() override {
    owner.Create();
    owner.Show();
    about.Create();
    Settle();
  }

  // Shows the About window modally; once its loop runs, checks it and closes it as `closer` says.
  forms::TModalResult ShowAndClose(Closer closer) {
    // Lives on this stack frame and is lent to the idle callback, so that callback must not
    // outlive this call.
    struct Visit {
      ModalAboutWindow* test;
      Closer closer;
      bool closed = false;
    } visit{this, closer};
    // Queued before ShowModal blocks; it runs when a main loop next goes idle, and the recorded
    // loop level shows that it was the modal one.
    const guint closing = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* v = static_cast<Visit*>(data);
          TForm2& about = v->test->about;
          // Recorded here and compared by the test after the loop ends. It must come before the
          // closing action, which changes these values.
          v->test->seenInLoop.push_back(
              {gtk_main_level(), gtk_widget_get_visible(GTK_WIDGET(about.Window())) != FALSE,
               gtk_grab_get_current() == GTK_WIDGET(about.Window()),
               gtk_window_get_transient_for(about.Window()) == v->test->owner.Window()});
          GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(about.Window()));
          if (v->closer == Closer::Button) {
            gtk_button_clicked(GTK_BUTTON(about.Button1->Handle()));
          } else if (v->closer == Closer::CloseBox) {
            // The event GDK produces when a window manager asks a window to close, put through
            // GTK's normal dispatch.
            GdkEvent* event = gdk_event_new(GDK_DELETE);
            // Freeing the event drops a reference to its window, so the event needs one of its
            // own.
            event->any.window = GDK_WINDOW(g_object_ref(window));
            gtk_main_do_event(event);
            gdk_event_free(event);
          } else {
            // The key as the focused address field would get it first, were it not for the
            // window: Escape alone closes, Shift+Escape is no request to close.
            for (const bool shifted : {true, false}) {
              // The Escape case sends only the plain key. The ShiftEscape case sends both: the
              // shifted press must leave the window open, and the plain one then ends the loop.
              if (shifted && v->closer == Closer::Escape) {
                continue;
              }
              GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
              event->key.window = GDK_WINDOW(g_object_ref(window));
              event->key.keyval = GDK_KEY_Escape;
              event->key.state = shifted ? GDK_SHIFT_MASK : 0;
              gtk_main_do_event(event);
              gdk_event_free(event);
              if (shifted) {
                // Read between the two presses, since the plain Escape hides the window.
                v->test->visibleAfterShiftEscape =
                    gtk_widget_get_visible(GTK_WIDGET(about.Window())) != FALSE;
              }
            }
          }
          v->closed = true;
          return G_SOURCE_REMOVE;
        },
        &visit);
    // Should closing fail, the loop still ends and the test fails instead of hanging.
    const guint rescue = g_timeout_add_seconds(
        5,
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
    const forms::TModalResult result = about.ShowModal(owner);
    // Left pending, the timer could quit the loop of the next showing.
    g_source_remove(rescue);
    // A callback that ran has already removed itself by its return value. One that did not still
    // points at `visit` and has to go before this frame does.
    if (!visit.closed) {
      g_source_remove(closing);
    }
    return result;
  }

  struct InLoop {
    guint level;
    bool visible;
    bool grabs;
    bool transientForOwner;
    friend bool operator==(const InLoop&, const InLoop&) = default;
  };
  // One entry per visit, so its length also shows how often the callback ran.
  std::vector<InLoop> seenInLoop;
  // Starts true so that cases which never press Shift+Escape pass the final check.
  bool visibleAfterShiftEscape = true;
  // Members are destroyed in reverse order, so the About window goes before its owner.
  TForm1 owner;
  TForm2 about;
};

TEST_P(ModalAboutWindow, ClosesHiddenAndShowsAgainTheSame) {
  GtkWindow* window = about.Window();
  const std::string version(about.Label4->Caption());
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window))) << "shown before it is asked for";

  // The second round shows that closing left the window and its contents fit to be shown again.
  for (int time = 0; time < 2; ++time) {
    // Cancel is the result expected for the button too, not just for the close box and Escape.
    EXPECT_EQ(ShowAndClose(GetParam()), forms::TModalResult::Cancel);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
    EXPECT_EQ(gtk_main_level(), 0);
  }
  // Level 1 is the modal loop alone, because the test itself runs outside any GTK loop.
  const InLoop expected{1, true, true, true};
  EXPECT_EQ(seenInLoop, (std::vector{expected, expected}));
  EXPECT_EQ(about.Window(), window) << "the same window shows again";
  EXPECT_EQ(about.Label4->Caption(), version);
  EXPECT_EQ(about.Edit1->Text(), "https://numora.example.org/");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(owner.Window())));
  EXPECT_TRUE(visibleAfterShiftEscape) << "Shift+Escape closed the window";
}

// Escape closes it as its close box does, as every GTK dialog closes on Escape.
INSTANTIATE_TEST_SUITE_P(ByButtonCloseBoxAndEscape, ModalAboutWindow,
                         testing::Values(Closer::Button, Closer::CloseBox, Closer::Escape,
                                         Closer::ShiftEscape));

}  // namespace
}  // namespace numora
