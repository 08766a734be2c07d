// Our entry, live in a window: editing against a plain model and against the toolkit's own entry
// (the behaviour a user knows), cluster and word boundaries in several scripts, read-only
// refusals, one "changed" per change, clipboard data read safely, and a long text laid out only
// where it is seen.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "forms/gap_buffer.hpp"
#include "forms/selection_transfers.hpp"
#include "forms/text_entry.hpp"
#include "forms/text_entry_testing.hpp"
#include "gtk_support.hpp"

namespace numora::forms {
namespace {

using testing_support::Settle;
using testing_support::ShowSideBySide;

// Runs the loop until the condition holds (a clipboard reply comes back through the X server).
template <class Condition>
bool WaitFor(Condition condition) {
  const gint64 end = g_get_monotonic_time() + gint64{5} * G_USEC_PER_SEC;
  while (!condition() && g_get_monotonic_time() < end) {
    gtk_main_iteration_do(FALSE);
    g_usleep(1000);
  }
  return condition();
}

// A key delivered straight to the widget, focused or not.
void Key(GtkWidget* widget, guint keyval, guint state = 0) {
  testing_support::PressKey(gtk_widget_get_window(widget), keyval, state,
                            [widget](GdkEvent* event) { gtk_widget_event(widget, event); });
}

std::string TextOf(GtkWidget* entry) {
  gchar* text = gtk_editable_get_chars(GTK_EDITABLE(entry), 0, -1);
  std::string copy(text);
  g_free(text);
  return copy;
}

struct Caret {
  gint position = 0;
  gint start = 0;
  gint end = 0;
  friend bool operator==(const Caret&, const Caret&) = default;
};

Caret CaretOf(GtkWidget* entry) {
  Caret caret;
  caret.position = gtk_editable_get_position(GTK_EDITABLE(entry));
  gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &caret.start, &caret.end);
  return caret;
}

void PrintTo(const Caret& caret, std::ostream* out) {
  *out << "caret " << caret.position << ", selection " << caret.start << ".." << caret.end;
}

void Fill(GtkWidget* entry, const std::string& text, gint position) {
  gtk_editable_delete_text(GTK_EDITABLE(entry), 0, -1);
  gint at = 0;
  gtk_editable_insert_text(GTK_EDITABLE(entry), text.data(), static_cast<gint>(text.size()), &at);
  gtk_editable_set_position(GTK_EDITABLE(entry), position);
}

// Our entry and the toolkit's, side by side in one window; the same keys go to both.
class EntryPair : public testing::Test {
 protected:
  void SetUp() override {
    ours = NewTextEntry();
    theirs = gtk_entry_new();
    window_ = ShowSideBySide(ours, theirs);
    g_signal_connect(ours, "changed",
                     G_CALLBACK(+[](GtkWidget*, gpointer count) { ++*static_cast<int*>(count); }),
                     &changes);
    Settle();
  }
  void TearDown() override { gtk_widget_destroy(window_); }

  GtkWidget* ours = nullptr;
  GtkWidget* theirs = nullptr;
  int changes = 0;

 private:
  GtkWidget* window_ = nullptr;
};

// Random typing, deleting, moving and selecting against a plain string with a caret and a
// selection bound. (The toolkit's entry cannot be the reference here: two entries in one
// process take the PRIMARY selection from each other, and each clears its selection.)
TEST_F(EntryPair, RandomEditsMovesAndSelectionsMatchAPlainModel) {
  constexpr std::array<guint, 5> typed{GDK_a, GDK_b, GDK_space, GDK_Cyrillic_ya, GDK_1};
  struct Stroke {
    guint keyval;
    guint state;
  };
  constexpr std::array<Stroke, 11> strokes{{
      {GDK_Left, 0},
      {GDK_Right, 0},
      {GDK_Left, GDK_SHIFT_MASK},
      {GDK_Right, GDK_SHIFT_MASK},
      {GDK_Home, 0},
      {GDK_End, GDK_SHIFT_MASK},
      {GDK_Home, GDK_SHIFT_MASK},
      {GDK_End, 0},
      {GDK_BackSpace, 0},
      {GDK_Delete, 0},
      {GDK_a, GDK_CONTROL_MASK},
  }};
  std::mt19937 random(12);
  std::u32string model;
  std::size_t caret = 0;
  std::size_t bound = 0;
  const auto removeSelection = [&] {
    const std::size_t from = std::min(caret, bound);
    model.erase(from, std::max(caret, bound) - from);
    caret = bound = from;
  };
  for (int step = 0; step < 3000; ++step) {
    const bool selected = caret != bound;
    if (std::uniform_int_distribution<int>(0, 2)(random) == 0) {
      const guint keyval =
          typed[std::uniform_int_distribution<std::size_t>(0, typed.size() - 1)(random)];
      Key(ours, keyval);
      removeSelection();
      model.insert(caret++, 1, static_cast<char32_t>(gdk_keyval_to_unicode(keyval)));
      bound = caret;
    } else {
      const Stroke stroke =
          strokes[std::uniform_int_distribution<std::size_t>(0, strokes.size() - 1)(random)];
      Key(ours, stroke.keyval, stroke.state);
      const bool extend = stroke.state == GDK_SHIFT_MASK;
      switch (stroke.keyval) {
        case GDK_Left:
          caret = selected && !extend ? std::min(caret, bound) : caret > 0 ? caret - 1 : 0;
          break;
        case GDK_Right:
          caret = selected && !extend ? std::max(caret, bound) : std::min(caret + 1, model.size());
          break;
        case GDK_Home:
          caret = 0;
          break;
        case GDK_End:
          caret = model.size();
          break;
        case GDK_BackSpace:
          if (selected) {
            removeSelection();
          } else if (caret > 0) {
            model.erase(--caret, 1);
          }
          break;
        case GDK_Delete:
          if (selected) {
            removeSelection();
          } else if (caret < model.size()) {
            model.erase(caret, 1);
          }
          break;
        case GDK_a:
          bound = 0;
          caret = model.size();
          break;
        default:
          break;
      }
      if (!extend && stroke.keyval != GDK_a) {
        bound = caret;
      }
    }
    gchar* utf8 = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(model.data()),
                                 static_cast<glong>(model.size()), nullptr, nullptr, nullptr);
    ASSERT_EQ(TextOf(ours), utf8) << "step " << step;
    g_free(utf8);
    const Caret expected{static_cast<gint>(caret), static_cast<gint>(std::min(caret, bound)),
                         static_cast<gint>(std::max(caret, bound))};
    ASSERT_EQ(CaretOf(ours), expected) << "step " << step;
  }
}

// Clusters and words: combining marks, emoji sequences, flags, Cyrillic, Arabic, Devanagari, and
// a joiner between Devanagari and an emoji, whose clusters are the laid-out line's (its items
// split there by font), not those of the text alone.
TEST_F(EntryPair, ClustersAndWordsAsTheToolkitsEntry) {
  struct Case {
    const char* text;
    gint position;  // characters; -1 for the end
    guint keyval;
    guint state;
  };
  const std::vector<Case> cases{
      {"e\u0301x", 0, GDK_Right, 0},
      {"e\u0301x", -1, GDK_Left, GDK_SHIFT_MASK},
      {"ae\u0301", -1, GDK_BackSpace, 0},
      {"a\u00e9", -1, GDK_BackSpace, 0},
      {"e\u0301x", 0, GDK_Delete, 0},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467x", 0, GDK_Right, 0},
      {"x\U0001F468\u200D\U0001F469\u200D\U0001F467", -1, GDK_BackSpace, 0},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467x", 0, GDK_Delete, 0},
      {"\U0001F44D\U0001F3FD!", -1, GDK_BackSpace, 0},
      {"\U0001F1F7\U0001F1FA\U0001F1EB\U0001F1F7", 0, GDK_Right, 0},
      {"\u0915\u094D\u0937\u093F", -1, GDK_BackSpace, 0},
      {"\u0915\u093F", -1, GDK_BackSpace, 0},
      {"\u0E01\u0E35", -1, GDK_BackSpace, 0},
      {"привет мир", -1, GDK_BackSpace, GDK_CONTROL_MASK},
      {"привет мир", 0, GDK_Delete, GDK_CONTROL_MASK},
      {"привет, мир", -1, GDK_Left, GDK_CONTROL_MASK},
      {"привет, мир", 0, GDK_Right, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"abc \u0633\u0644\u0627\u0645 def", 5, GDK_Right, 0},
      {"abc \u0633\u0644\u0627\u0645 def", 5, GDK_Left, 0},
      {"abc \u0633\u0644\u0627\u0645 def", 4, GDK_Right, 0},
      {"abc \u0633\u0644\u0627\u0645 def", 8, GDK_Left, 0},
      {"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645", 0, GDK_Left, 0},
      {"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645", 3, GDK_Right, GDK_SHIFT_MASK},
      {"\u0633\u0644\u0627\u0645 abc", 6, GDK_Left, 0},
      {"\u0645\u0631\u062D\u0628\u0627", -1, GDK_BackSpace, GDK_CONTROL_MASK},
      {"one two", 3, GDK_Home, GDK_SHIFT_MASK},
      {"one two", 3, GDK_End, GDK_SHIFT_MASK},
      {"\u0915-\u200C\U0001F600\t", 2, GDK_Right, 0},
      {"\u0915-\u200C\U0001F600\t", 4, GDK_BackSpace, 0},
      {"\u0915-\u200C\U0001F600\t", 4, GDK_Left, 0},
  };
  for (const Case& c : cases) {
    // One after the other: each takes PRIMARY when it selects, and the other then deselects.
    Fill(ours, c.text, c.position);
    Key(ours, c.keyval, c.state);
    const std::string ourText = TextOf(ours);
    const Caret ourCaret = CaretOf(ours);
    Fill(theirs, c.text, c.position);
    Key(theirs, c.keyval, c.state);
    EXPECT_EQ(ourText, TextOf(theirs)) << c.text << " at " << c.position << " key " << c.keyval;
    EXPECT_EQ(ourCaret, CaretOf(theirs)) << c.text << " at " << c.position << " key " << c.keyval;
  }
}

// Where the caret shows in the toolkit's entry, from the widget's left edge.
int TheirCaretX(GtkWidget* entry) {
  gint x = 0;
  gint y = 0;
  gtk_entry_get_layout_offsets(GTK_ENTRY(entry), &x, &y);
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(entry));
  const auto byte = static_cast<gint>(
      g_utf8_offset_to_pointer(text, gtk_editable_get_position(GTK_EDITABLE(entry))) - text);
  PangoRectangle strong{};
  pango_layout_get_cursor_pos(gtk_entry_get_layout(GTK_ENTRY(entry)),
                              gtk_entry_text_index_to_layout_index(GTK_ENTRY(entry), byte), &strong,
                              nullptr);
  return x + PANGO_PIXELS(strong.x);
}

// A line longer than the view scrolls as the toolkit's scrolls: typing in the middle, and moving
// back far enough that our entry lays out another slice of the text.
TEST_F(EntryPair, ScrollsAsTheToolkitsEntry) {
  std::string text;
  for (int n = 0; text.size() < 900; ++n) {
    text += "word " + std::to_string(n) + " слово ";
  }
  Fill(ours, text, -1);
  Fill(theirs, text, -1);
  Settle();
  const auto both = [&](guint keyval) {
    Key(ours, keyval);
    Key(theirs, keyval);
    Settle();
    return TextEntryCaretX(ours) == TheirCaretX(theirs);
  };
  gtk_editable_set_position(GTK_EDITABLE(ours), 400);
  gtk_editable_set_position(GTK_EDITABLE(theirs), 400);
  Settle();  // the toolkit's entry scrolls when idle
  ASSERT_EQ(TextEntryCaretX(ours), TheirCaretX(theirs));
  for (int n = 0; n < 5; ++n) {
    ASSERT_TRUE(both(GDK_x)) << "key " << n << ": ours at " << TextEntryCaretX(ours)
                             << ", theirs at " << TheirCaretX(theirs);
  }
  for (int n = 0; n < 260; ++n) {
    ASSERT_TRUE(both(GDK_Left)) << "Left " << n << ": ours at " << TextEntryCaretX(ours)
                                << ", theirs at " << TheirCaretX(theirs);
  }
  ASSERT_TRUE(both(GDK_End));
  ASSERT_TRUE(both(GDK_Home));
}

TEST_F(EntryPair, OneChangedForEveryChangeAndNoneWithout) {
  Fill(ours, "hello", -1);
  gtk_widget_grab_focus(ours);
  struct Action {
    const char* what;
    guint keyval;
    guint state;
    int changes;
  };
  const std::array<Action, 9> actions{{
      {"select all", GDK_a, GDK_CONTROL_MASK, 0},
      {"type over the selection", GDK_x, 0, 1},
      {"type", GDK_y, 0, 1},
      {"move left", GDK_Left, 0, 0},
      {"select to the start", GDK_Home, GDK_SHIFT_MASK, 0},
      {"delete the selection", GDK_BackSpace, 0, 1},
      {"delete at the start", GDK_BackSpace, 0, 0},
      {"delete a word", GDK_Delete, GDK_CONTROL_MASK, 1},
      {"delete in an empty entry", GDK_Delete, 0, 0},
  }};
  for (const Action& action : actions) {
    changes = 0;
    Key(ours, action.keyval, action.state);
    EXPECT_EQ(changes, action.changes) << action.what;
  }
  // Where Backspace takes one character of a cluster (Devanagari KA + vowel sign I loses the
  // sign), the cluster is taken out and put back shorter: the toolkit's entry changes twice here.
  Fill(ours, "\u0915\u093F", -1);
  changes = 0;
  Key(ours, GDK_BackSpace);
  EXPECT_EQ(TextOf(ours), "\u0915");
  EXPECT_EQ(changes, 1);
  // A paste over a selection is one change too.
  gtk_clipboard_set_text(gtk_widget_get_clipboard(ours, GDK_SELECTION_CLIPBOARD), "pasted", -1);
  Fill(ours, "old text", 0);
  gtk_editable_select_region(GTK_EDITABLE(ours), 0, 3);
  changes = 0;
  Key(ours, GDK_v, GDK_CONTROL_MASK);
  EXPECT_TRUE(WaitFor([&] { return changes > 0; }));
  Settle();
  EXPECT_EQ(TextOf(ours), "pasted text");
  EXPECT_EQ(changes, 1);
  changes = 0;
  EXPECT_TRUE(TextEntrySetText(ours, "pasted text"));
  EXPECT_EQ(changes, 0) << "the same text again is no change";
  EXPECT_FALSE(TextEntrySetText(ours, "bad \xff"));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(TextOf(ours), "pasted text");
}

TEST_F(EntryPair, ReadOnlyRefusesEveryChangeButSelectsAndCopies) {
  Fill(ours, "address", 0);
  gtk_editable_set_editable(GTK_EDITABLE(ours), FALSE);
  gtk_widget_grab_focus(ours);
  gtk_clipboard_set_text(gtk_widget_get_clipboard(ours, GDK_SELECTION_CLIPBOARD), "intruder", -1);
  AtkObject* accessible = gtk_widget_get_accessible(ours);
  changes = 0;
  struct Stroke {
    guint keyval;
    guint state;
  };
  for (const Stroke stroke : std::array<Stroke, 11>{{{GDK_x, 0},
                                                     {GDK_BackSpace, 0},
                                                     {GDK_Delete, 0},
                                                     {GDK_BackSpace, GDK_CONTROL_MASK},
                                                     {GDK_Delete, GDK_CONTROL_MASK},
                                                     {GDK_v, GDK_CONTROL_MASK},
                                                     {GDK_Insert, GDK_SHIFT_MASK},
                                                     {GDK_a, GDK_CONTROL_MASK},
                                                     {GDK_x, GDK_CONTROL_MASK},
                                                     {GDK_Delete, GDK_SHIFT_MASK},
                                                     {GDK_BackSpace, 0}}}) {
    Key(ours, stroke.keyval, stroke.state);
    Settle();
  }
  gint at = 0;
  atk_editable_text_insert_text(ATK_EDITABLE_TEXT(accessible), "x", 1, &at);
  atk_editable_text_delete_text(ATK_EDITABLE_TEXT(accessible), 0, 3);
  atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(accessible), "changed");
  atk_editable_text_paste_text(ATK_EDITABLE_TEXT(accessible), 0);
  Settle();
  EXPECT_EQ(TextOf(ours), "address");
  EXPECT_EQ(changes, 0);
  // Still selectable and copyable.
  Key(ours, GDK_a, GDK_CONTROL_MASK);
  Key(ours, GDK_c, GDK_CONTROL_MASK);
  gchar* copied =
      gtk_clipboard_wait_for_text(gtk_widget_get_clipboard(ours, GDK_SELECTION_CLIPBOARD));
  EXPECT_STREQ(copied, "address");
  g_free(copied);
}

// The accessible object reads ranges, the caret and the selection in characters.
TEST_F(EntryPair, AccessibleTextReadsRangesCaretAndSelection) {
  Fill(ours, "Привет, world", 3);
  AtkObject* accessible = gtk_widget_get_accessible(ours);
  EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_TEXT);
  AtkText* text = ATK_TEXT(accessible);
  EXPECT_EQ(atk_text_get_character_count(text), 13);
  gchar* range = atk_text_get_text(text, 2, 9);
  EXPECT_STREQ(range, "ивет, w");
  g_free(range);
  EXPECT_EQ(atk_text_get_caret_offset(text), 3);
  EXPECT_EQ(atk_text_get_character_at_offset(text, 1), gunichar{0x0440});
  gtk_editable_select_region(GTK_EDITABLE(ours), 8, 13);
  gint start = 0;
  gint end = 0;
  gchar* selected = atk_text_get_selection(text, 0, &start, &end);
  EXPECT_STREQ(selected, "world");
  EXPECT_EQ(start, 8);
  EXPECT_EQ(end, 13);
  g_free(selected);
  // Where a character is drawn, and which one is drawn at a point.
  Settle();
  gint x = 0;
  gint y = 0;
  gint width = 0;
  gint height = 0;
  atk_text_get_character_extents(text, 2, &x, &y, &width, &height, ATK_XY_WINDOW);
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  EXPECT_EQ(atk_text_get_offset_at_point(text, x + width / 2, y + height / 2, ATK_XY_WINDOW), 2);
  gint nextX = 0;
  atk_text_get_character_extents(text, 3, &nextX, &y, &width, &height, ATK_XY_WINDOW);
  EXPECT_GT(nextX, x);
  EXPECT_TRUE(atk_text_set_caret_offset(text, 1));
  EXPECT_EQ(CaretOf(ours), (Caret{1, 1, 1}));
  // What a reader hears: insertions and deletions where they happen, caret moves, selections.
  std::vector<std::string> heard;
  const auto listen = [&](const char* signal, GCallback callback) {
    g_signal_connect(accessible, signal, callback, &heard);
  };
  listen("text-changed::insert", G_CALLBACK(+[](AtkObject*, gint at, gint length, gpointer out) {
           static_cast<std::vector<std::string>*>(out)->push_back("insert " + std::to_string(at) +
                                                                  "+" + std::to_string(length));
         }));
  listen("text-changed::delete", G_CALLBACK(+[](AtkObject*, gint at, gint length, gpointer out) {
           static_cast<std::vector<std::string>*>(out)->push_back("delete " + std::to_string(at) +
                                                                  "+" + std::to_string(length));
         }));
  listen("text-caret-moved", G_CALLBACK(+[](AtkObject*, gint at, gpointer out) {
           static_cast<std::vector<std::string>*>(out)->push_back("caret " + std::to_string(at));
         }));
  listen("text-selection-changed", G_CALLBACK(+[](AtkObject*, gpointer out) {
           static_cast<std::vector<std::string>*>(out)->push_back("selection");
         }));
  Key(ours, GDK_Cyrillic_ya);
  Key(ours, GDK_Right, GDK_SHIFT_MASK);
  Key(ours, GDK_BackSpace);
  EXPECT_EQ(heard, (std::vector<std::string>{"insert 1+1", "caret 2", "caret 3", "selection",
                                             "delete 2+1", "caret 2", "selection"}));
}

// The input method: a dead key composes, Ctrl+Shift+U takes a code; Insert toggles overwrite.
TEST_F(EntryPair, ComposesTakesCodesAndOverwrites) {
  Fill(ours, "", 0);
  gtk_widget_grab_focus(ours);
  Key(ours, GDK_dead_acute);
  Key(ours, GDK_e);
  EXPECT_EQ(TextOf(ours), "\u00e9");
  Key(ours, GDK_U, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  // The code is typed once Ctrl and Shift are let go.
  Key(ours, GDK_Shift_L, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  Key(ours, GDK_Control_L, GDK_CONTROL_MASK);
  for (const guint keyval : {GDK_4, GDK_4, GDK_f, GDK_space}) {
    Key(ours, keyval);
  }
  EXPECT_EQ(TextOf(ours), "\u00e9\u044f");
  Fill(ours, "abcd", 1);
  changes = 0;
  Key(ours, GDK_Insert);
  Key(ours, GDK_x);
  Key(ours, GDK_y);
  EXPECT_EQ(TextOf(ours), "axyd");
  EXPECT_EQ(changes, 2) << "an overwriting key is one change";
  Key(ours, GDK_Insert);
  Key(ours, GDK_z);
  EXPECT_EQ(TextOf(ours), "axyzd");
}

// What an input method sees around the caret, and what it may delete there: a slice of the
// text, in characters round the caret; nothing when read-only.
TEST_F(EntryPair, InputMethodsSeeAndEditAroundTheCaret) {
  constexpr std::size_t kPad = 100000;  // ASCII: as many characters as bytes
  std::string text(kPad, 'a');
  text += "Привет, мир";
  Fill(ours, text, static_cast<gint>(kPad + 8));  // the caret: "Привет, |мир"
  GtkIMContext* im = TextEntryInputMethod(ours);
  gchar* around = nullptr;
  gint caret = 0;
  ASSERT_TRUE(gtk_im_context_get_surrounding(im, &around, &caret));
  const std::string seen(around);
  g_free(around);
  EXPECT_LT(seen.size(), 4096U) << "a slice, not the whole text";
  EXPECT_EQ(seen.substr(static_cast<std::size_t>(caret)), "мир");
  EXPECT_EQ(seen.substr(static_cast<std::size_t>(caret) - 14, 14), "Привет, ");
  changes = 0;
  EXPECT_TRUE(gtk_im_context_delete_surrounding(im, -2, 2));
  EXPECT_EQ(TextOf(ours).substr(kPad),
            "Привет"
            "мир");
  EXPECT_EQ(changes, 1);
  gtk_editable_set_editable(GTK_EDITABLE(ours), FALSE);
  gtk_im_context_delete_surrounding(im, -2, 2);
  EXPECT_EQ(TextOf(ours).substr(kPad), "Приветмир");
  g_signal_emit_by_name(im, "commit", "x");
  EXPECT_EQ(TextOf(ours).substr(kPad), "Приветмир");
  EXPECT_EQ(changes, 1);
}

// A long text: only a slice is laid out, the caret stays in view, Home and End show the ends.
TEST_F(EntryPair, TenMegabytesAreLaidOutOnlyWhereSeen) {
  std::string text;
  text.reserve(10U << 20);
  while (text.size() < (10U << 20)) {
    text += "слово word ";
  }
  ASSERT_TRUE(TextEntrySetText(ours, text));
  gtk_editable_set_position(GTK_EDITABLE(ours), -1);
  Settle();
  GtkAllocation allocation{};
  gtk_widget_get_allocation(ours, &allocation);
  const auto inView = [&] {
    const int x = TextEntryCaretX(ours);
    return x >= 0 && x <= allocation.width;
  };
  const auto slice = [&] { return TextEntryLaidOut(ours); };
  EXPECT_EQ(slice().second, text.size());
  EXPECT_LT(slice().second - slice().first, 16384U);
  EXPECT_TRUE(inView());
  gtk_widget_grab_focus(ours);
  Key(ours, GDK_Home);
  EXPECT_EQ(slice().first, 0U);
  EXPECT_TRUE(inView());
  Key(ours, GDK_End);
  Key(ours, GDK_Left, GDK_CONTROL_MASK);
  EXPECT_EQ(TextEntryCursor(ours), text.size() - 5);
  EXPECT_TRUE(inView());
  // Typing in the middle keeps the text whole and the rest where it was.
  gtk_editable_set_position(GTK_EDITABLE(ours), 5 << 20);
  Key(ours, GDK_z);
  EXPECT_EQ(TextEntryBuffer(ours).Bytes(), text.size() + 1);
  EXPECT_TRUE(inView());
  EXPECT_LT(slice().second - slice().first, 16384U);
  EXPECT_LE(slice().first, TextEntryCursor(ours));
  EXPECT_GE(slice().second, TextEntryCursor(ours));
}

// What the clipboard or a drop offers, by type: text is taken as the toolkit's entry takes it.
TEST(SelectionText, KnownTypesConvertedSafelyOthersRefused) {
  struct Case {
    const char* type;
    int format;
    std::string_view data;
    bool taken;
    std::string_view text;
  };
  using namespace std::string_view_literals;
  const std::array<Case, 10> cases{{
      {"UTF8_STRING", 8, "a\nb\tc\rd", true, "a\nb\tc\rd"},
      {"UTF8_STRING", 8, "ab\0cd"sv, true, "ab"},
      {"text/plain", 8, "ab\0\xff\xfe"sv, true, "ab"},
      {"text/plain;charset=utf-8", 8, "Я", true, "Я"},
      {"UTF8_STRING", 8, "12 \xff\xfe", false, ""},
      {"STRING", 8, "caf\xe9", true, "café"},
      {"STRING", 8, "\xe9\0\xe9"sv, true, "é"},
      {"UTF8_STRING", 16, "ab", false, ""},
      {"image/png", 8, "\x89PNG", false, ""},
      {"UTF8_STRING", 8, "", true, ""},
  }};
  for (const Case& c : cases) {
    std::string converted;
    const std::optional<CheckedText> text =
        TextFromSelection(gdk_atom_intern(c.type, FALSE), c.format, c.data, converted);
    EXPECT_EQ(text.has_value(), c.taken)
        << c.type << " " << testing::PrintToString(std::string(c.data));
    if (c.taken && text) {
      EXPECT_EQ(text->Bytes(), c.text) << c.type;
      EXPECT_EQ(text->Chars(), CountChars(c.text)) << c.type;
    }
  }
}

// Where ours and theirs part, for a message of a few lines.
std::string FirstDifference(const std::string& ours, const std::string& theirs,
                            const std::string& text) {
  const auto [at, unused] = std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end());
  const auto from = static_cast<std::size_t>(at - ours.begin());
  const auto near = [from](const std::string& s) {
    return testing::PrintToString(s.substr(from > 8 ? from - 8 : 0, 24));
  };
  return "of " + testing::PrintToString(text.substr(0, 40)) + ": at byte " + std::to_string(from) +
         " ours " + near(ours) + ", theirs " + near(theirs);
}

// What we serve for each text target is what the toolkit serves for the same text, byte for
// byte, whole and in pieces of any size: line ends, control characters, Latin-1, escapes of
// characters within the BMP and beyond it, and a NUL, where the toolkit's C strings end.
TEST(SelectionText, ServedAsTheToolkitServesIt) {
  using namespace std::string_literals;
  const std::array<std::string, 12> texts{{
      "",
      "42",
      "a\r\nb\rc\nd\r\r\ne\r\r\rf\r",
      "\r",
      "\r\n\r\r",
      "tab\there\x01\x1f\x7f end",
      "caf\xc3\xa9 \xc2\xa0\xc2\x80\xc2\x9f\xc3\xbf",
      "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80 42",
      "\xe2\x82\xac \xef\xbf\xbd \xe4\xb8\xad\xe6\x96\x87",
      "\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf x",
      "before\0after \xd0\xaf"s,
      "\r\xd0\xaf\r\r\xe2\x82\xac\r\n\r\xf0\x9f\x98\x80",
  }};
  std::string mixed;
  for (int i = 0; i < 2000; ++i) {
    mixed += texts[static_cast<std::size_t>(i) % 10];
  }
  std::vector<std::string> all(texts.begin(), texts.end());
  all.push_back(mixed);
  for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain"}) {
    const GdkAtom atom = gdk_atom_intern(name, FALSE);
    const std::optional<TTextTarget> target = TextTargetOf(atom);
    ASSERT_TRUE(target.has_value()) << name;
    for (const std::string& text : all) {
      GtkSelectionData data{};
      data.selection = GDK_SELECTION_CLIPBOARD;
      data.target = atom;
      data.display = gdk_display_get_default();
      ASSERT_TRUE(gtk_selection_data_set_text(&data, text.c_str(), static_cast<gint>(text.size())))
          << name;
      const std::string theirs(reinterpret_cast<const char*>(data.data),
                               static_cast<std::size_t>(data.length));
      g_free(data.data);
      EXPECT_EQ(data.type, atom) << name;
      const std::size_t end = ConvertedEnd(*target, text);
      std::string whole;
      EXPECT_EQ(AppendConverted(*target, text, 0, end, std::string::npos, whole), end);
      EXPECT_TRUE(whole == theirs) << name << " " << FirstDifference(whole, theirs, text);
      for (const std::size_t most : {1, 2, 7, 4096}) {
        std::string joined;
        for (std::size_t at = 0; at < end;) {
          std::string piece;
          const std::size_t next = AppendConverted(*target, text, at, end, most, piece);
          ASSERT_GT(next, at);
          EXPECT_LE(piece.size(), most + 12);  // CR LF and an escape beyond the BMP
          joined += piece;
          at = next;
        }
        EXPECT_TRUE(joined == theirs)
            << name << " in pieces of " << most << " " << FirstDifference(joined, theirs, text);
      }
    }
  }
}

}  // namespace
}  // namespace numora::forms
