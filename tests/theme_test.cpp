// The design's colours against a theme that draws with pictures of its own (Adwaita, from
// gnome-themes-extra) and a theme file with errors in it, both read before the windows exist, as
// GTK reads the user's theme. A process of its own: rc files, once read, stay for its life.
#include <gtest/gtest.h>

#include <filesystem>

#include "forms/text_entry.hpp"
#include "gtk_support.hpp"
#include "unit1.hpp"
#include "unit2.hpp"

namespace numora {
namespace {

using testing_support::Settle;
using testing_support::ToColor;

constexpr const char* kPixmapTheme = "/usr/share/themes/Adwaita/gtk-2.0/gtkrc";

// GTK's own drawing, which draws in the style's colours; a theme engine's style is a subclass.
bool DrawnPlain(GtkWidget* widget) {
  return G_OBJECT_TYPE(gtk_widget_get_style(widget)) == GTK_TYPE_STYLE;
}

class UnderATheme : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(std::filesystem::exists(kPixmapTheme)) << "install gnome-themes-extra";
    gtk_rc_parse(kPixmapTheme);
    // Unbalanced braces and an unknown word: GTK warns and keeps what it read before.
    gtk_rc_parse_string(
        "style \"broken\" { bg[NORMAL] = \"#FF00FF\" fg[ = }\n"
        "widget \"*\" style \"broken\"\nnonsense {");
  }
  void SetUp() override {
    calculator.Create();
    calculator.Show();
    about.Create();
    about.Show();
    Settle();
  }
  static GtkStyle* StyleOf(GtkWidget* widget) { return gtk_widget_get_style(widget); }

  TForm1 calculator;
  TForm2 about;
};

TEST_F(UnderATheme, TheThemeIsInForce) {
  // Else the test proves nothing: the About window's controls are the theme's to draw.
  EXPECT_FALSE(DrawnPlain(about.Edit1->Handle()));
  EXPECT_FALSE(DrawnPlain(about.Button1->Handle()));
}

TEST_F(UnderATheme, TheCalculatorKeepsItsColours) {
  GtkWidget* window = GTK_WIDGET(calculator.Window());
  EXPECT_EQ(ToColor(StyleOf(window)->bg[GTK_STATE_NORMAL]), clBlack);
  EXPECT_EQ(StyleOf(window)->bg_pixmap[GTK_STATE_NORMAL], nullptr);

  GtkWidget* entry = calculator.Edit1->Handle();
  EXPECT_TRUE(DrawnPlain(entry));
  for (const GtkStateType state : {GTK_STATE_NORMAL, GTK_STATE_PRELIGHT}) {
    EXPECT_EQ(ToColor(StyleOf(entry)->base[state]), clNavy) << state;
    EXPECT_EQ(ToColor(StyleOf(entry)->text[state]), clWhite) << state;
  }
  GdkColor* caret = nullptr;
  gtk_widget_style_get(entry, "cursor-color", &caret, nullptr);
  ASSERT_NE(caret, nullptr);
  EXPECT_EQ(ToColor(*caret), clWhite);
  gdk_color_free(caret);

  GtkWidget* button = calculator.AboutButton->Handle();
  EXPECT_TRUE(DrawnPlain(button));
  GtkWidget* buttonText = gtk_bin_get_child(GTK_BIN(button));
  GtkWidget* box = calculator.IgnoreSpacesCheckBox->Handle();
  GtkWidget* boxText = gtk_bin_get_child(GTK_BIN(box));
  EXPECT_TRUE(DrawnPlain(box));
  for (const GtkStateType state : {GTK_STATE_NORMAL, GTK_STATE_PRELIGHT, GTK_STATE_ACTIVE}) {
    EXPECT_EQ(ToColor(StyleOf(button)->bg[state]), clGray) << state;
    EXPECT_EQ(ToColor(StyleOf(buttonText)->fg[state]), clWhite) << state;
    EXPECT_EQ(ToColor(StyleOf(box)->bg[state]), clBlack) << state;
    EXPECT_EQ(ToColor(StyleOf(boxText)->fg[state]), clWhite) << state;
    // The indicator: a white box with a black tick, on the black window.
    EXPECT_EQ(ToColor(StyleOf(box)->base[state]), clWhite) << state;
    EXPECT_EQ(ToColor(StyleOf(box)->text[state]), clBlack) << state;
  }
  EXPECT_EQ(ToColor(StyleOf(calculator.Label1->Handle())->fg[GTK_STATE_NORMAL]), clWhite);
  EXPECT_EQ(ToColor(StyleOf(calculator.Label1->Widget())->bg[GTK_STATE_NORMAL]), clBlack);
  EXPECT_EQ(ToColor(StyleOf(calculator.Mnenie->Handle())->fg[GTK_STATE_NORMAL]), clSilver);
}

TEST_F(UnderATheme, AControlOfTheSameNameInTheOtherWindowKeepsTheTheme) {
  // Both windows have an "Edit1": only the calculator's is navy.
  EXPECT_NE(ToColor(StyleOf(about.Edit1->Handle())->base[GTK_STATE_NORMAL]), clNavy);
  EXPECT_NE(ToColor(StyleOf(GTK_WIDGET(about.Window()))->bg[GTK_STATE_NORMAL]), clBlack);
}

// Our entry takes the size the theme gives the toolkit's entry from its first size request,
// before it is realized, as the toolkit's does (Adwaita's frame and inner border are larger).
TEST_F(UnderATheme, AnEntrySizedByTheThemeBeforeItIsRealized) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* box = gtk_vbox_new(FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkWidget* ours = forms::NewTextEntry();
  GtkWidget* theirs = gtk_entry_new();
  gtk_box_pack_start(GTK_BOX(box), ours, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), theirs, FALSE, FALSE, 0);
  GtkRequisition ourSize{};
  GtkRequisition theirSize{};
  gtk_widget_size_request(ours, &ourSize);
  gtk_widget_size_request(theirs, &theirSize);
  EXPECT_FALSE(gtk_widget_get_realized(ours));
  EXPECT_EQ(ourSize.width, theirSize.width);
  EXPECT_EQ(ourSize.height, theirSize.height);
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace numora
