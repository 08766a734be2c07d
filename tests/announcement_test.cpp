// What the announcer says through the focused control's description, with gail loaded as a
// reader's desktop loads it: once for each change, the result of that moment, after the pause;
// never a result left in a description; held while the window is not active; nothing at all once
// the window is gone. The timing a reader meets is the screen-reader journey's.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "forms/announcement.hpp"
#include "gtk_support.hpp"

namespace numora::forms {

std::vector<std::string>& Complaints();  // text_entry_accessible_test.cpp

namespace {

using testing_support::Settle;

// Runs the main loop for a while: the pause is a timer.
void RunFor(guint milliseconds) {
  bool done = false;
  g_timeout_add(
      milliseconds,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &done);
  while (!done) {
    gtk_main_iteration();
  }
}

constexpr guint kPastThePause = 900;  // the pause is 600 ms

using Spoken = std::vector<std::pair<GtkWidget*, std::string>>;
using Told = std::vector<std::pair<AtkObject*, std::string>>;

void Record(AtkObject* accessible, AtkPropertyValues* /*values*/, gpointer told) {
  static_cast<Told*>(told)->emplace_back(accessible, atk_object_get_description(accessible));
}

class Announcer : public testing::Test {
 protected:
  void SetUp() override {
    Complaints().clear();
    window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWidget* box = gtk_vbox_new(FALSE, 0);
    entry = gtk_entry_new();
    checkBox = gtk_check_button_new_with_label("check");
    button = gtk_button_new_with_label("button");
    result = gtk_label_new("= 3");
    for (GtkWidget* child : {entry, checkBox, button, result}) {
      gtk_box_pack_start(GTK_BOX(box), child, FALSE, FALSE, 0);
      Watch(child);
    }
    gtk_container_add(GTK_CONTAINER(window), box);
    // The check box is read with the result on arrival, as the calculator's controls are.
    atk_object_add_relationship(gtk_widget_get_accessible(checkBox), ATK_RELATION_DESCRIBED_BY,
                                gtk_widget_get_accessible(result));
    gtk_widget_show_all(GTK_WIDGET(window));
    Activate(window);
    gtk_widget_grab_focus(entry);
    Settle();
  }
  void TearDown() override {
    if (window != nullptr) {
      gtk_widget_destroy(GTK_WIDGET(window));
    }
    Settle();
    EXPECT_EQ(Complaints(), std::vector<std::string>{});
  }

  // Every change of a description a reader would be told of, with its value.
  void Watch(GtkWidget* widget) {
    g_signal_connect(gtk_widget_get_accessible(widget), "property-change::accessible-description",
                     G_CALLBACK(Record), &told);
  }
  // What was told with a value: the returns to an empty description say nothing.
  [[nodiscard]] Spoken Said() const {
    Spoken said;
    for (const auto& [accessible, text] : told) {
      if (!text.empty()) {
        said.emplace_back(gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)), text);
      }
    }
    return said;
  }
  static void Activate(GtkWindow* which) {
    gtk_window_present(which);
    for (int i = 0; i < 200 && gtk_window_is_active(which) == FALSE; ++i) {
      RunFor(10);
    }
    ASSERT_TRUE(gtk_window_is_active(which));
  }
  // No control keeps a result in its description.
  void ExpectNoResultHeld() const {
    for (GtkWidget* widget : {entry, checkBox, button}) {
      const gchar* description = atk_object_get_description(gtk_widget_get_accessible(widget));
      EXPECT_STREQ(description != nullptr ? description : "", "");
    }
  }

  TAnnouncer announcer;
  GtkWindow* window = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* checkBox = nullptr;
  GtkWidget* button = nullptr;
  GtkWidget* result = nullptr;
  Told told;
};

// Keys in quick succession: one announcement, of the last result, after the pause.
TEST_F(Announcer, TheLastResultOnceAfterThePause) {
  announcer.AfterPause(window, "= 1");
  RunFor(200);
  announcer.AfterPause(window, "= 3, великолепно");
  RunFor(300);
  EXPECT_EQ(Said(), Spoken{});
  RunFor(kPastThePause);
  EXPECT_EQ(Said(), (Spoken{{entry, "= 3, великолепно"}}));
  ExpectNoResultHeld();
  EXPECT_FALSE(announcer.Pending());
}

// A Tab storm: each move starts the pause again; ending on a control read with the result, its
// reading has said it; ending elsewhere, it is said there, once.
TEST_F(Announcer, FocusMovesRestartThePause) {
  announcer.AfterPause(window, "= 4, осторожно");
  for (int i = 0; i < 6; ++i) {
    RunFor(200);
    gtk_widget_grab_focus(i % 2 == 0 ? button : entry);
  }
  gtk_widget_grab_focus(checkBox);
  EXPECT_EQ(Said(), Spoken{});
  RunFor(kPastThePause);
  EXPECT_EQ(Said(), Spoken{});
  EXPECT_FALSE(announcer.Pending());

  announcer.AfterPause(window, "= 8");
  RunFor(300);
  gtk_widget_grab_focus(button);
  RunFor(400);
  EXPECT_EQ(Said(), Spoken{});
  RunFor(kPastThePause);
  EXPECT_EQ(Said(), (Spoken{{button, "= 8"}}));
  ExpectNoResultHeld();
}

// Another window in front (the About window, opened and closed within the pause or long after):
// nothing is said while it is, and the result of that moment once the user is back.
TEST_F(Announcer, HeldWhileTheWindowIsNotActive) {
  GtkWindow* other = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_widget_show_all(GTK_WIDGET(other));
  for (const guint away : {200U, 1500U}) {
    told.clear();
    announcer.AfterPause(window, "= 1");
    announcer.AfterPause(window, "= 5");
    Activate(other);
    RunFor(away);
    EXPECT_EQ(Said(), Spoken{}) << away;
    EXPECT_TRUE(announcer.Pending()) << away;
    Activate(window);
    RunFor(kPastThePause);
    EXPECT_EQ(Said(), (Spoken{{entry, "= 5"}})) << away;
  }
  gtk_widget_destroy(GTK_WIDGET(other));
  ExpectNoResultHeld();
}

// The window destroyed (by another program, say) while a result is due: nothing more, no timer
// left behind, no warning; a later change in another window is said there.
TEST_F(Announcer, WindowDestroyedWhileDue) {
  announcer.AfterPause(window, "= 9, опасно");
  gtk_widget_destroy(GTK_WIDGET(window));
  window = nullptr;
  EXPECT_FALSE(announcer.Pending());
  RunFor(kPastThePause);
  EXPECT_EQ(Said(), Spoken{});
  told.clear();
  SetUp();  // a window built afresh
  announcer.AfterPause(window, "= 2, о ней не вой");
  RunFor(kPastThePause);
  EXPECT_EQ(Said(), (Spoken{{entry, "= 2, о ней не вой"}}));
}

}  // namespace
}  // namespace numora::forms
