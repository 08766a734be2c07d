// What the announcer says from the focused control (an announcement where ATK has one, else a
// change of its description), with gail loaded as a reader's desktop loads it: once for each
// change, the result of that moment, after the pause; never an old result left in a description;
// held while the window is not active; nothing at all once the window is gone. The timing a
// reader meets is the screen-reader journey's.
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

// A reader says a change of the focused control's description, and none of others'.
void Record(AtkObject* accessible, AtkPropertyValues* /*values*/, gpointer told) {
  if (gtk_widget_has_focus(gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible))) != FALSE) {
    static_cast<Told*>(told)->emplace_back(accessible, atk_object_get_description(accessible));
  }
}

void RecordAnnounced(AtkObject* accessible, const gchar* text, gint politeness, gpointer told) {
  EXPECT_EQ(politeness, 1) << "polite (ATK_LIVE_POLITE): never cutting into a key's echo";
  static_cast<Told*>(told)->emplace_back(accessible, text != nullptr ? text : "");
}

// Where ATK has announcements (2.50 on), so do its readers (Orca 48), and they keep what they read
// of the labels that describe a control.
bool AtkAnnounces() {
  return g_signal_lookup("notification", ATK_TYPE_OBJECT) != 0;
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
    ReadWith(gtk_widget_get_accessible(checkBox), gtk_widget_get_accessible(result));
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

  // Every change of a description a reader would be told of, with its value, and every
  // announcement where ATK has them (2.50 on): a result said both ways is said twice.
  void Watch(GtkWidget* widget) {
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    g_signal_connect(accessible, "property-change::accessible-description", G_CALLBACK(Record),
                     &told);
    if (AtkAnnounces()) {
      g_signal_connect(accessible, "notification", G_CALLBACK(RecordAnnounced), &told);
    }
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
  // No control keeps an old result in its description: where readers keep what they read of the
  // labels, the control they describe (the check box) holds `current`; elsewhere none holds any.
  void ExpectHeld(const char* current) const {
    for (GtkWidget* widget : {entry, checkBox, button}) {
      EXPECT_EQ(Held(widget), widget == checkBox && AtkAnnounces() ? current : "")
          << gtk_widget_get_name(widget);
    }
  }
  static std::string Held(GtkWidget* widget) {
    const gchar* description = atk_object_get_description(gtk_widget_get_accessible(widget));
    return description != nullptr ? description : "";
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
  ExpectHeld("= 3, великолепно");
  EXPECT_FALSE(announcer.Pending());
}

// On a control read with the result labels: said once the user pauses, the same result again
// too. Where readers keep what they read of the labels, the result is held at once by the
// controls without the focus (a Tab within the pause reads the next one with it), and by the one
// the focus leaves.
TEST_F(Announcer, OnAControlReadWithTheResult) {
  gtk_widget_grab_focus(checkBox);
  EXPECT_EQ(Held(checkBox), AtkAnnounces() ? "= 3" : "") << "what the labels show at first";
  for (const char* result : {"= 1", "= 1", "= 7, осторожно"}) {
    told.clear();
    const std::string before = Held(checkBox);
    announcer.AfterPause(window, result);
    // A reader reads the focused control at each key: until the pause, it holds no result, or
    // the same one.
    EXPECT_EQ(Held(checkBox), before == result ? before : "") << result;
    RunFor(kPastThePause);
    EXPECT_EQ(Said(), (Spoken{{checkBox, result}})) << result;
    ExpectHeld(result);
  }
  told.clear();
  gtk_widget_grab_focus(entry);
  announcer.AfterPause(window, "= 5");
  ExpectHeld("= 5");
  RunFor(kPastThePause);
  gtk_widget_grab_focus(checkBox);
  announcer.AfterPause(window, "= 2");
  RunFor(200);
  gtk_widget_grab_focus(entry);
  ExpectHeld("= 2");
  RunFor(kPastThePause);
  EXPECT_EQ(Said(), (Spoken{{entry, "= 5"}, {entry, "= 2"}}));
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
  ExpectHeld("= 8");
}

// Back within a moment on a control that held no result while it had the focus (a key, a Tab
// and a Shift+Tab within the pause): Orca 48 may read it as it read it then, with no result, so
// the result is said there. Orca 43 reads the labels afresh on arrival.
TEST_F(Announcer, BackOnAControlThatHeldNone) {
  gtk_widget_grab_focus(checkBox);
  announcer.AfterPause(window, "= 6, хорошо");
  RunFor(100);
  gtk_widget_grab_focus(entry);
  RunFor(100);
  gtk_widget_grab_focus(checkBox);
  ExpectHeld("= 6, хорошо");
  RunFor(kPastThePause);
  const Spoken said = AtkAnnounces() ? Spoken{{checkBox, "= 6, хорошо"}} : Spoken{};
  EXPECT_EQ(Said(), said);
  EXPECT_FALSE(announcer.Pending());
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
  ExpectHeld("= 5");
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
