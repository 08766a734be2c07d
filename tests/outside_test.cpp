// A modal window destroyed while its loop runs, in process. The same done by another program, and
// the rest of what other programs can do, is in tests/journeys/journeys_peers.py.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtk_support.hpp"
#include "unit1.hpp"
#include "unit2.hpp"

namespace numora {
namespace {

using testing_support::Settle;

// ---- The About window destroyed under its modal loop

TEST(DestroyedModalWindow, EndsItsLoopAndIsBuiltAgainTheSame) {
  TForm1 owner;
  TForm2 about;
  owner.Create();
  owner.Show();
  about.Create();
  Settle();
  const std::string version(about.Label4->Caption());

  struct Visit {
    TForm2* about;
    std::vector<std::string> seen;
  } visit{&about, {}};
  const auto destroyInLoop = [](gpointer data) -> gboolean {
    auto* v = static_cast<Visit*>(data);
    v->seen.emplace_back(
        gtk_widget_get_visible(GTK_WIDGET(v->about->Window())) != FALSE ? "shown" : "hidden");
    gtk_widget_destroy(GTK_WIDGET(v->about->Window()));
    return G_SOURCE_REMOVE;
  };
  // Should the loop not end, it is ended here and the test fails instead of hanging.
  const guint rescue = g_timeout_add_seconds(
      5,
      [](gpointer data) -> gboolean {
        static_cast<Visit*>(data)->seen.emplace_back("rescued");
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &visit);
  g_idle_add(destroyInLoop, &visit);
  EXPECT_EQ(about.ShowModal(owner), forms::TModalResult::Cancel);
  EXPECT_EQ(gtk_main_level(), 0);
  EXPECT_TRUE(about.Destroyed());
  EXPECT_EQ(about.FindControl("Button1"), nullptr) << "a control whose widget is gone";

  // Shown again: a window built afresh, with the same contents, closed by its button.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* v = static_cast<Visit*>(data);
        v->seen.emplace_back(gtk_widget_get_visible(GTK_WIDGET(v->about->Window())) != FALSE
                                 ? "shown again"
                                 : "hidden again");
        gtk_button_clicked(GTK_BUTTON(v->about->Button1->Handle()));
        return G_SOURCE_REMOVE;
      },
      &visit);
  EXPECT_EQ(about.ShowModal(owner), forms::TModalResult::Cancel);
  g_source_remove(rescue);
  EXPECT_FALSE(about.Destroyed());
  EXPECT_EQ(visit.seen, (std::vector<std::string>{"shown", "shown again"}));
  EXPECT_EQ(about.Label4->Caption(), version);
  EXPECT_EQ(about.Edit1->Text(), "https://numora.example.org/");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(owner.Window())));
}

}  // namespace
}  // namespace numora
