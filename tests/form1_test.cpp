// The calculator window, live on an X server, driven in process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtk_support.hpp"
#include "rule/evaluation.hpp"
#include "unit1.hpp"

namespace numora {
namespace {

using testing_support::AllocationOf;
using testing_support::FocusChainAround;
using testing_support::Settle;
using testing_support::ToColor;
using testing_support::TypeKeys;

// Drives a live TForm1 through its entry and check box, then reads back what its labels show,
// besides checking the window's geometry, colours and focus order. The fixture creates and shows a
// new form for each test, so nothing carries over between them. The input helpers call Settle
// before they return, so that assertions come after it. Expected digits and verdicts are mostly
// literals; the megabyte test takes them from EvaluateText instead and so compares the window with
// the evaluator.
class CalculatorWindow : public testing::Test {
 protected:
  void SetUp() override {
    form.Create();
    form.Show();
    Settle();
  }

  void Type(const std::string& text) {
    TypeKeys(form.Edit1->Handle(), text);
    Settle();
  }
  // A negative end position means the end of the text in GTK. No key is sent, so the labels can
  // only follow if the form reacts to the text changing, not to keystrokes.
  void Clear() {
    gtk_editable_delete_text(GTK_EDITABLE(form.Edit1->Handle()), 0, -1);
    Settle();
  }
  // Emitting the click flips the state of a check box. The box starts checked, so an odd number of
  // calls leaves spaces counted and an even number skips them again.
  void Toggle() {
    gtk_button_clicked(GTK_BUTTON(form.IgnoreSpacesCheckBox->Handle()));
    Settle();
  }
  static TColor TextColor(forms::TLabel* label) {
    return ToColor(gtk_widget_get_style(label->Handle())->fg[GTK_STATE_NORMAL]);
  }
  // One past the last pixel column the label covers, so a label at x 400 and 35 wide gives 435.
  int MnenieRightEdge() const {
    const GtkAllocation a = AllocationOf(form.Mnenie->Widget());
    return a.x + a.width;
  }
  // Both labels must share one colour, and the verdict must end at 435 whatever its length. An
  // empty verdict is held to the same edge, so callers need no separate position check.
  void ExpectShown(std::string_view number, std::string_view verdict, TColor color) {
    EXPECT_EQ(form.NumLabel->Caption(), number);
    EXPECT_EQ(form.Mnenie->Caption(), verdict);
    EXPECT_EQ(TextColor(form.NumLabel), color);
    EXPECT_EQ(TextColor(form.Mnenie), color);
    EXPECT_EQ(MnenieRightEdge(), 435) << "for verdict \"" << verdict << '"';
  }

  TForm1 form;
};

TEST_F(CalculatorWindow, WindowSettingsAreTheDesigned) {
  GtkWindow* window = form.Window();
  EXPECT_STREQ(gtk_window_get_title(window), "Эзотерический калькулятор Numora для Linux");
  EXPECT_FALSE(gtk_window_get_resizable(window));
  const GtkAllocation client = AllocationOf(GTK_WIDGET(window));
  EXPECT_EQ(client.width, 482);
  EXPECT_EQ(client.height, 216);
  EXPECT_EQ(ToColor(gtk_widget_get_style(GTK_WIDGET(window))->bg[GTK_STATE_NORMAL]), clBlack);
  GdkWMDecoration decorations{};
  // The call returns false when no decorations are set on the window, and the flag tests below
  // would then mean nothing, hence the assertion.
  ASSERT_TRUE(gdk_window_get_decorations(gtk_widget_get_window(GTK_WIDGET(window)), &decorations));
  EXPECT_TRUE(decorations & GDK_DECOR_MINIMIZE);
  EXPECT_FALSE(decorations & GDK_DECOR_MAXIMIZE);
  EXPECT_FALSE(decorations & GDK_DECOR_RESIZEH);
}

TEST_F(CalculatorWindow, ControlsSitWhereDesigned) {
  struct Expected {
    forms::TControl* control;
    GtkAllocation bounds;
  };
  // Bounds are x, y, width and height. NumLabel is 1 by 1 because its caption is still empty here.
  // Mnenie is left out since its x and width depend on its text; its top and right edge are
  // checked after the loop.
  const Expected controls[] = {
      {form.Edit1, {40, 56, 312, 24}},        {form.Label1, {376, 61, 13, 18}},
      {form.NumLabel, {408, 61, 1, 1}},       {form.IgnoreSpacesCheckBox, {40, 16, 209, 21}},
      {form.AboutButton, {40, 136, 120, 40}},
  };
  for (const auto& [control, bounds] : controls) {
    const GtkAllocation a = AllocationOf(control->Widget());
    // GtkAllocation is a C struct without operator==; as vectors the four numbers compare at once
    // and are all printed on a mismatch.
    EXPECT_EQ((std::vector{a.x, a.y, a.width, a.height}),
              (std::vector{bounds.x, bounds.y, bounds.width, bounds.height}))
        << control->Name();
  }
  EXPECT_EQ(AllocationOf(form.Mnenie->Widget()).y, 104);
  EXPECT_EQ(MnenieRightEdge(), 435);
}

TEST_F(CalculatorWindow, ControlsLookAsDesigned) {
  GtkWidget* entry = form.Edit1->Handle();
  EXPECT_EQ(ToColor(gtk_widget_get_style(entry)->base[GTK_STATE_NORMAL]), clNavy);
  EXPECT_EQ(ToColor(gtk_widget_get_style(entry)->text[GTK_STATE_NORMAL]), clWhite);
  EXPECT_EQ(form.Label1->Caption(), "=");
  EXPECT_EQ(TextColor(form.Label1), clWhite);
  EXPECT_EQ(ToColor(gtk_widget_get_style(form.Label1->Widget())->bg[GTK_STATE_NORMAL]), clBlack);
  EXPECT_EQ(ToColor(gtk_widget_get_style(form.NumLabel->Widget())->bg[GTK_STATE_NORMAL]), clBlack);
  EXPECT_FALSE(gtk_widget_get_has_window(form.Mnenie->Widget())) << "Mnenie must be transparent";

  GtkWidget* box = form.IgnoreSpacesCheckBox->Handle();
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(box)), "игнорировать пробелы");
  // The caption of a check button is drawn by its child label, so the text colour has to be read
  // from the child's style.
  EXPECT_EQ(ToColor(gtk_widget_get_style(gtk_bin_get_child(GTK_BIN(box)))->fg[GTK_STATE_NORMAL]),
            clWhite);
  // Under the pointer the box paints its background: white on black there too, never on grey.
  EXPECT_EQ(ToColor(gtk_widget_get_style(box)->bg[GTK_STATE_PRELIGHT]), clBlack);

  GtkWidget* button = form.AboutButton->Handle();
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Инфо...");
  EXPECT_EQ(ToColor(gtk_widget_get_style(button)->bg[GTK_STATE_NORMAL]), clGray);
  // A GTK button receives the pointer through a separate event window, and the cursor is set
  // there. Null means that no cursor was set, which the type query below could not take.
  GdkCursor* cursor = gdk_window_get_cursor(gtk_button_get_event_window(GTK_BUTTON(button)));
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(gdk_cursor_get_cursor_type(cursor), GDK_HAND2);
}

TEST_F(CalculatorWindow, TabOrderStartsInTheEntry) {
  EXPECT_EQ(FocusChainAround(form.Edit1->Widget()),
            (std::vector{form.Edit1->Handle(), form.IgnoreSpacesCheckBox->Handle(),
                         form.AboutButton->Handle()}));
  EXPECT_EQ(gtk_window_get_focus(form.Window()), form.Edit1->Handle());
}

TEST_F(CalculatorWindow, StartsCheckedWithNoComment) {
  EXPECT_TRUE(form.IgnoreSpacesCheckBox->Checked());
  EXPECT_EQ(form.Edit1->Text(), "");
  // Still an empty string, whereas evaluating an empty entry gives a single space. The two
  // captions tell the initial state from an evaluated one.
  EXPECT_EQ(form.NumLabel->Caption(), "");
  EXPECT_EQ(form.Mnenie->Caption(), "нет комментария");
  EXPECT_EQ(TextColor(form.Mnenie), clSilver);
}

TEST_F(CalculatorWindow, TypingShowsDigitAndVerdictAndDeletingBringsBackNoComment) {
  Type("0");
  ExpectShown("9", "опасно", clRed);
  Clear();
  ExpectShown(" ", "нет комментария", clSilver);
  Type("7");
  ExpectShown("7", "неплохо", clBlue);
  Type("2");  // "72"
  ExpectShown("9", "опасно", clRed);
  Clear();
  Type("4");
  ExpectShown("4", "осторожно", clYellow);
  Clear();
  Type("1985");
  // The value fits repeated digit sums: 1+9+8+5 is 23, then 2+3 is 5. An empty verdict is a valid
  // result and differs from the text shown for an empty entry.
  ExpectShown("5", "", clSilver);
  EXPECT_EQ(form.Edit1->Text(), "1985") << "the program must never write to the entry";
}

TEST_F(CalculatorWindow, CheckBoxReevaluatesTheText) {
  Type("1 2");
  ExpectShown("3", "великолепно", clLime);
  Toggle();
  EXPECT_FALSE(form.IgnoreSpacesCheckBox->Checked());
  // With the space skipped, 1+2 gives 3. A counted space is worth 2, as the lone space further
  // down shows, so the same text now gives 5.
  ExpectShown("5", "", clSilver);
  Toggle();
  ExpectShown("3", "великолепно", clLime);
  EXPECT_EQ(form.Edit1->Text(), "1 2");
}

TEST_F(CalculatorWindow, CheckBoxOnEmptyEntryGivesTheEmptyResult) {
  Toggle();
  ExpectShown(" ", "нет комментария", clSilver);
}

TEST_F(CalculatorWindow, LongerVerdictsGrowLeftFromTheSameRightEdge) {
  Type(" ");  // a lone space, skipped: 9
  ExpectShown("9", "опасно", clRed);
  Toggle();  // counted: 2
  ExpectShown("2", "о ней не вой", clSilver);
  const GtkAllocation longer = AllocationOf(form.Mnenie->Widget());
  Toggle();
  const GtkAllocation shorter = AllocationOf(form.Mnenie->Widget());
  // With the right edge fixed at 435, a wider label must start further left, while NumLabel keeps
  // its own left edge.
  EXPECT_LT(longer.x, shorter.x);
  EXPECT_GT(longer.width, shorter.width);
  EXPECT_EQ(AllocationOf(form.NumLabel->Widget()).x, 408);
}

// A pasted document is kept whole and judged whole: a megabyte inserted into the live entry, where
// GTK's own buffer would have kept the first 65,534 bytes and shown their digit instead.
TEST_F(CalculatorWindow, AMegabyteInsertedIsKeptAndEvaluatedWhole) {
  std::string text;
  while (text.size() < (std::size_t{1} << 20)) {
    text += "Numora считает 12.03.1985 ";
  }
  // The phrase takes 33 bytes in UTF-8, so 1,048,576 bytes hold 31,775 copies and one more "N":
  // the cut splits no Cyrillic letter. It must come before firstPart, which is a view into this
  // string.
  text.resize(std::size_t{1} << 20);
  const std::string_view firstPart = std::string_view(text).substr(0, 65534);
  const TEvaluation whole = EvaluateText(BytesOf(text), true);
  ASSERT_NE(whole, EvaluateText(BytesOf(firstPart), true)) << "the text must tell the two apart";

  gint position = 0;
  // The length counts bytes, while position counts characters and is moved past the inserted text.
  gtk_editable_insert_text(GTK_EDITABLE(form.Edit1->Handle()), text.data(),
                           static_cast<gint>(text.size()), &position);
  Settle();
  EXPECT_EQ(form.Edit1->Text().size(), text.size());
  // EXPECT_EQ would print both megabyte strings on failure; the size check above gives a short
  // message first.
  EXPECT_TRUE(form.Edit1->Text() == text);
  ExpectShown(whole.NumberText, whole.VerdictText, whole.Color);

  // One more character typed at the end is evaluated with all the rest.
  gtk_editable_set_position(GTK_EDITABLE(form.Edit1->Handle()), -1);
  TypeKeys(form.Edit1->Handle(), "7");
  Settle();
  const TEvaluation longer = EvaluateText(BytesOf(text + "7"), true);
  EXPECT_TRUE(form.Edit1->Text() == text + "7");
  ExpectShown(longer.NumberText, longer.VerdictText, longer.Color);
}

}  // namespace
}  // namespace numora
