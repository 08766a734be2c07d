// The entry's accessible object as any process on the accessibility bus may call it: hostile
// arguments answered at once and clamped, without a critical; and the screen reader's view
// (words, sentences, attributes, the action) against gail's view of the toolkit's entry. A
// process of its own, since gail must be loaded before GTK starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include "forms/text_entry.hpp"
#include "forms/text_entry_testing.hpp"
#include "gtk_support.hpp"

namespace numora::forms {

// Criticals and warnings from any library while a test runs: each is a fault here.
std::vector<std::string>& Complaints() {
  static std::vector<std::string> complaints;
  return complaints;
}

namespace {

using testing_support::Settle;
using testing_support::ShowSideBySide;

void Complain(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
  if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
    Complaints().push_back(std::string(domain != nullptr ? domain : "") + ": " + message);
  }
  g_log_default_handler(domain, level, message, data);
}

std::string Take(gchar* text) {
  std::string copy = text != nullptr ? text : "(null)";
  g_free(text);
  return copy;
}

class Accessible : public testing::Test {
 protected:
  void SetUp() override {
    Complaints().clear();
    ours = NewTextEntry();
    theirs = gtk_entry_new();
    window_ = ShowSideBySide(ours, theirs);
    Settle();
    text = ATK_TEXT(gtk_widget_get_accessible(ours));
    editable = ATK_EDITABLE_TEXT(text);
  }
  void TearDown() override {
    gtk_widget_destroy(window_);
    EXPECT_EQ(Complaints(), std::vector<std::string>{});
  }

  void SetBoth(const std::string& value) {
    TextEntrySetText(ours, value);
    gtk_entry_set_text(GTK_ENTRY(theirs), value.c_str());
    Settle();
  }

  [[nodiscard]] std::string Ours() const { return TextEntryText(ours).Joined(); }

  GtkWidget* ours = nullptr;
  GtkWidget* theirs = nullptr;
  AtkText* text = nullptr;
  AtkEditableText* editable = nullptr;

 private:
  GtkWidget* window_ = nullptr;
};

constexpr gint kHuge = INT_MAX;

// The three ways readers (the AT-SPI bridge among them) ask for a unit of text round an offset.
using UnitGetter = gchar* (*)(AtkText*, gint, AtkTextBoundary, gint*, gint*);
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
const UnitGetter kAtOffset = atk_text_get_text_at_offset;
const UnitGetter kBeforeOffset = atk_text_get_text_before_offset;
const UnitGetter kAfterOffset = atk_text_get_text_after_offset;
G_GNUC_END_IGNORE_DEPRECATIONS

// Reading: every offset negative, reversed, huge or past the text gives a sound answer.
TEST_F(Accessible, HostileReadingArgumentsAreClamped) {
  SetBoth("Hello world. Bye");  // 16 characters
  // Straight to the object: ATK's own functions turn some arguments away before they reach it.
  AtkTextIface* iface = ATK_TEXT_GET_IFACE(text);
  const struct {
    gint start;
    gint end;
    const char* expected;
  } ranges[] = {
      {0, -1, "Hello world. Bye"},
      {-5, 3, "Hel"},
      {3, -7, "lo world. Bye"},
      {5, 2, ""},
      {0, kHuge, "Hello world. Bye"},
      {kHuge, kHuge, ""},
      {INT_MIN, INT_MIN, "Hello world. Bye"},
      {16, 17, ""},
  };
  for (const auto& range : ranges) {
    EXPECT_EQ(Take(iface->get_text(text, range.start, range.end)), range.expected)
        << range.start << ".." << range.end;
  }
  for (const gint offset : {-1, INT_MIN, 16, kHuge}) {
    EXPECT_EQ(iface->get_character_at_offset(text, offset), gunichar{0}) << offset;
    gint x = 1;
    gint y = 1;
    gint width = 1;
    gint height = 1;
    iface->get_character_extents(text, offset, &x, &y, &width, &height, ATK_XY_SCREEN);
    EXPECT_EQ(width, 0) << offset;
    for (const AtkTextBoundary boundary :
         {ATK_TEXT_BOUNDARY_CHAR, ATK_TEXT_BOUNDARY_WORD_START, ATK_TEXT_BOUNDARY_SENTENCE_END,
          ATK_TEXT_BOUNDARY_LINE_START}) {
      for (const UnitGetter get : {iface->get_text_at_offset, iface->get_text_before_offset,
                                   iface->get_text_after_offset}) {
        gint start = -9;
        gint end = -9;
        const std::string unit = Take(get(text, offset, boundary, &start, &end));
        EXPECT_TRUE(0 <= start && start <= end && end <= 16)
            << offset << ": " << start << ".." << end;
        EXPECT_EQ(g_utf8_strlen(unit.c_str(), -1), end - start) << offset;
      }
    }
  }
  // Points far outside the window, on every side and at the ends of the range.
  for (const auto& [x, y] : std::vector<std::pair<gint, gint>>{
           {INT_MIN, INT_MIN}, {kHuge, kHuge}, {INT_MIN, 5}, {5, kHuge}, {-1, -1}}) {
    for (const AtkCoordType coords : {ATK_XY_SCREEN, ATK_XY_WINDOW}) {
      EXPECT_EQ(iface->get_offset_at_point(text, x, y, coords), -1) << x << "," << y;
    }
  }
  for (const auto& [start, end] : std::vector<std::pair<gint, gint>>{
           {kHuge, INT_MIN}, {5, 2}, {16, kHuge}, {kHuge - 1, kHuge}}) {
    AtkTextRectangle rect{INT_MIN, INT_MIN, kHuge, kHuge};
    iface->get_range_extents(text, start, end, ATK_XY_SCREEN, &rect);
    EXPECT_EQ(rect.width, 0) << start << ".." << end;
  }
  AtkTextRectangle far{kHuge - 10, kHuge - 10, kHuge, kHuge};
  AtkTextRange** none =
      iface->get_bounded_ranges(text, &far, ATK_XY_SCREEN, ATK_TEXT_CLIP_BOTH, ATK_TEXT_CLIP_BOTH);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none[0], nullptr);
  atk_text_free_ranges(none);
}

// Writing: the caret, selections, insertions and deletions clamp as the toolkit's entry does.
TEST_F(Accessible, HostileEditingArgumentsAreClamped) {
  const auto caret = [&] { return atk_text_get_caret_offset(text); };
  const auto selection = [&] {
    gint start = 0;
    gint end = 0;
    g_free(atk_text_get_selection(text, 0, &start, &end));
    return std::pair{start, end};
  };
  SetBoth("abcdef");
  AtkTextIface* iface = ATK_TEXT_GET_IFACE(text);
  AtkEditableTextIface* edit = ATK_EDITABLE_TEXT_GET_IFACE(editable);
  EXPECT_TRUE(iface->set_caret_offset(text, kHuge));
  EXPECT_EQ(caret(), 6);
  EXPECT_TRUE(iface->set_caret_offset(text, INT_MIN));
  EXPECT_EQ(caret(), 6);
  EXPECT_TRUE(iface->add_selection(text, 5, 2));
  EXPECT_EQ(selection(), (std::pair{2, 5}));
  EXPECT_FALSE(iface->add_selection(text, 0, 1));  // one selection only
  EXPECT_FALSE(iface->remove_selection(text, 7));
  EXPECT_FALSE(iface->set_selection(text, -1, 0, 1));
  EXPECT_TRUE(iface->set_selection(text, 0, 1, kHuge));
  EXPECT_EQ(selection(), (std::pair{1, 6}));
  EXPECT_TRUE(iface->remove_selection(text, 0));
  EXPECT_EQ(atk_text_get_n_selections(text), 0);

  const struct {
    gint start;
    gint end;
    const char* left;
  } deletions[] = {{5, 2, "abcdef"}, {kHuge, kHuge, "abcdef"}, {-3, 0, "abcdef"},
                   {-5, 2, "cdef"},  {3, -1, "cde"},           {1, kHuge, "c"}};
  for (const auto& deletion : deletions) {
    edit->delete_text(editable, deletion.start, deletion.end);
    EXPECT_EQ(Ours(), deletion.left) << deletion.start << ".." << deletion.end;
  }

  // A length past the string's end stops at its NUL; a position past the text appends.
  gint at = kHuge;
  edit->insert_text(editable, "xy", kHuge, &at);
  EXPECT_EQ(Ours(), "cxy");
  EXPECT_EQ(at, 3);
  at = INT_MIN;
  edit->insert_text(editable, "z", -1, &at);
  EXPECT_EQ(Ours(), "cxyz");
  at = 1;
  edit->insert_text(editable, "\xff\xfe", 2, &at);  // not UTF-8: refused
  edit->insert_text(editable, nullptr, 3, &at);
  edit->insert_text(editable, "q", 1, nullptr);
  edit->set_text_contents(editable, "\xc3");
  edit->set_text_contents(editable, nullptr);
  EXPECT_EQ(Ours(), "cxyz");
  edit->cut_text(editable, 3, 1);  // reversed: "xy" still the range
  EXPECT_EQ(Ours(), "cz");
  edit->paste_text(editable, kHuge);
  edit->copy_text(editable, INT_MIN, kHuge);
}

// A reader asking where the whole of ten megabytes lies, or which of its characters lie in the
// window, is answered from what is laid out: at once, not after walking every character.
TEST_F(Accessible, RangesOfTenMegabytesComeFromTheSlice) {
  std::string big(10 << 20, 'w');
  for (std::size_t i = 5; i < big.size(); i += 6) {
    big[i] = ' ';
  }
  TextEntrySetText(ours, big);
  atk_text_set_caret_offset(text, 5 << 20);
  Settle();
  gint x0 = 0;
  gint y0 = 0;
  gint w0 = 0;
  gint h0 = 0;
  atk_text_get_character_extents(text, 5 << 20, &x0, &y0, &w0, &h0, ATK_XY_SCREEN);
  ASSERT_GT(w0, 0);
  AtkTextRectangle all{};
  atk_text_get_range_extents(text, 0, kHuge, ATK_XY_SCREEN, &all);
  EXPECT_LE(all.x, x0);
  EXPECT_GE(all.x + all.width, x0 + w0);
  EXPECT_EQ(all.height, h0);
  // The range of two characters is the union of their boxes.
  gint x1 = 0;
  gint y1 = 0;
  gint w1 = 0;
  gint h1 = 0;
  atk_text_get_character_extents(text, (5 << 20) + 1, &x1, &y1, &w1, &h1, ATK_XY_SCREEN);
  AtkTextRectangle two{};
  atk_text_get_range_extents(text, 5 << 20, (5 << 20) + 2, ATK_XY_SCREEN, &two);
  EXPECT_EQ(two.x, std::min(x0, x1));
  EXPECT_EQ(two.x + two.width, std::max(x0 + w0, x1 + w1));

  // The characters wholly inside a box round the caret's character: one run, containing it.
  AtkTextRectangle around{x0 - 3 * w0, y0, 7 * w0, h0};
  AtkTextRange** ranges = atk_text_get_bounded_ranges(text, &around, ATK_XY_SCREEN,
                                                      ATK_TEXT_CLIP_BOTH, ATK_TEXT_CLIP_BOTH);
  ASSERT_NE(ranges, nullptr);
  ASSERT_NE(ranges[0], nullptr);
  EXPECT_EQ(ranges[1], nullptr);
  EXPECT_LE(ranges[0]->start_offset, 5 << 20);
  EXPECT_GT(ranges[0]->end_offset, 5 << 20);
  EXPECT_LE(ranges[0]->end_offset - ranges[0]->start_offset, 7);
  EXPECT_EQ(Take(g_strdup(ranges[0]->content)),
            big.substr(static_cast<std::size_t>(ranges[0]->start_offset),
                       static_cast<std::size_t>(ranges[0]->end_offset - ranges[0]->start_offset)));
  atk_text_free_ranges(ranges);
  // The word round a place in the middle, and a sentence as long as the text, cut to a window.
  gint start = 0;
  gint end = 0;
  EXPECT_EQ(Take(kAtOffset(text, 5 << 20, ATK_TEXT_BOUNDARY_WORD_START, &start, &end)),
            big.substr(static_cast<std::size_t>(start), 6));
  g_free(kAtOffset(text, 5 << 20, ATK_TEXT_BOUNDARY_SENTENCE_START, &start, &end));
  EXPECT_LE(start, 5 << 20);
  EXPECT_GT(end, 5 << 20);
}

// A reader's questions move nothing: no read lays out, scrolls or tells watchers of a scroll, in
// an entry shown scrolled into a long text or in one built hidden, never laid out.
TEST_F(Accessible, ReadsLayOutAndScrollNothing) {
  std::string big(1 << 20, 'w');
  for (std::size_t i = 5; i < big.size(); i += 6) {
    big[i] = ' ';
  }
  GtkWidget* hidden = NewTextEntry();
  g_object_ref_sink(hidden);
  TextEntrySetText(hidden, big);
  TextEntrySetText(ours, big);
  atk_text_set_caret_offset(text, 1 << 19);
  Settle();
  for (GtkWidget* entry : {ours, hidden}) {
    SCOPED_TRACE(entry == ours ? "shown" : "hidden");
    AtkText* reader = ATK_TEXT(gtk_widget_get_accessible(entry));
    int scrolls = 0;
    const gulong watch = g_signal_connect_swapped(entry, "notify::scroll-offset",
                                                  G_CALLBACK(+[](int* n) { ++*n; }), &scrolls);
    gint offsetBefore = 0;
    g_object_get(entry, "scroll-offset", &offsetBefore, nullptr);
    const auto sliceBefore = TextEntryLaidOut(entry);
    if (entry == ours) {
      ASSERT_GT(offsetBefore, 0) << "scrolled into the text";
      ASSERT_LT(sliceBefore.first, sliceBefore.second);
    }
    for (const gint offset : {0, 1 << 18, 1 << 19, (1 << 20) - 1, 1 << 20}) {
      gint x = 0;
      gint y = 0;
      gint w = 0;
      gint h = 0;
      atk_text_get_character_extents(reader, offset, &x, &y, &w, &h, ATK_XY_WINDOW);
      AtkTextRectangle rect{};
      atk_text_get_range_extents(reader, offset, offset + 3, ATK_XY_WINDOW, &rect);
      gint start = 0;
      gint end = 0;
      atk_attribute_set_free(atk_text_get_run_attributes(reader, offset, &start, &end));
      atk_text_get_offset_at_point(reader, x, y, ATK_XY_WINDOW);
    }
    AtkAttributeSet* defaults = atk_text_get_default_attributes(reader);
    EXPECT_NE(defaults, nullptr) << "the font is told before anything is laid out";
    atk_attribute_set_free(defaults);
    AtkTextRectangle all{0, 0, 1000, 100};
    atk_text_free_ranges(atk_text_get_bounded_ranges(reader, &all, ATK_XY_WINDOW,
                                                     ATK_TEXT_CLIP_NONE, ATK_TEXT_CLIP_NONE));
    gint offsetAfter = 0;
    g_object_get(entry, "scroll-offset", &offsetAfter, nullptr);
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(offsetAfter, offsetBefore);
    EXPECT_EQ(TextEntryLaidOut(entry), sliceBefore);
    g_signal_handler_disconnect(entry, watch);
  }
  EXPECT_EQ(TextEntryLaidOut(hidden), (std::pair<std::size_t, std::size_t>{0, 0}));
  gtk_widget_destroy(hidden);
  g_object_unref(hidden);
}

struct Unit {
  std::string text;
  gint start = 0;
  gint end = 0;
  friend bool operator==(const Unit&, const Unit&) = default;
};

void PrintTo(const Unit& unit, std::ostream* out) {
  *out << unit.start << ".." << unit.end << " \"" << unit.text << "\"";
}

// Words, sentences, characters and the line round every offset, before and after it, as gail
// gives them for the toolkit's entry.
TEST_F(Accessible, BoundariesAsGailGivesThem) {
  AtkText* gail = ATK_TEXT(gtk_widget_get_accessible(theirs));
  ASSERT_TRUE(g_str_has_prefix(G_OBJECT_TYPE_NAME(gail), "Gail")) << G_OBJECT_TYPE_NAME(gail);
  const char* const texts[] = {
      "Hello world.",
      "Hello world. Bye now! Ok? yes",
      "  two  spaces  ",
      "Привет, мир. Как дела?",
      "שלום עולם. abc 123",
      "3.14 is pi. e=2.71, ok...",
      "x",
      "don't stop-me now.",
      "e\u0301te\u0301. \U0001F468\u200D\U0001F469 ok",
  };
  const AtkTextBoundary boundaries[] = {
      ATK_TEXT_BOUNDARY_CHAR,         ATK_TEXT_BOUNDARY_WORD_START,
      ATK_TEXT_BOUNDARY_WORD_END,     ATK_TEXT_BOUNDARY_SENTENCE_START,
      ATK_TEXT_BOUNDARY_SENTENCE_END, ATK_TEXT_BOUNDARY_LINE_START,
      ATK_TEXT_BOUNDARY_LINE_END};
  const struct {
    const char* name;
    UnitGetter get;
  } functions[] = {{"at", kAtOffset}, {"before", kBeforeOffset}, {"after", kAfterOffset}};
  const auto unit = [](auto get, AtkText* of, gint offset, AtkTextBoundary boundary) {
    Unit found;
    found.text = Take(get(of, offset, boundary, &found.start, &found.end));
    return found;
  };
  for (const char* value : texts) {
    SetBoth(value);
    const gint count = atk_text_get_character_count(gail);
    ASSERT_EQ(atk_text_get_character_count(text), count);
    for (const AtkTextBoundary boundary : boundaries) {
      for (const auto& function : functions) {
        for (gint offset = 0; offset <= count; ++offset) {
          EXPECT_EQ(unit(function.get, text, offset, boundary),
                    unit(function.get, gail, offset, boundary))
              << "\"" << value << "\" " << function.name << " " << offset << ", boundary "
              << boundary;
        }
      }
    }
  }
}

// Every character's extents on the screen, in order.
std::vector<GdkRectangle> Extents(AtkText* of) {
  std::vector<GdkRectangle> boxes(static_cast<std::size_t>(atk_text_get_character_count(of)));
  for (std::size_t offset = 0; offset < boxes.size(); ++offset) {
    GdkRectangle& box = boxes[offset];
    atk_text_get_character_extents(of, static_cast<gint>(offset), &box.x, &box.y, &box.width,
                                   &box.height, ATK_XY_SCREEN);
  }
  return boxes;
}

// The character whose extents hold a point, -1 where none does.
gint Holding(const std::vector<GdkRectangle>& boxes, gint x, gint y) {
  const auto found = std::find_if(boxes.begin(), boxes.end(), [&](const GdkRectangle& box) {
    return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
  });
  return found == boxes.end() ? -1 : static_cast<gint>(found - boxes.begin());
}

// The window manager places a new window in its own time: points are measured once it stays put,
// or the extents would be read before a move and the answers after it.
void WaitUntilPlaced(GtkWidget* widget) {
  gint x = G_MININT;
  gint y = G_MININT;
  constexpr int kTries = 100;
  constexpr gulong kStillMicroseconds = 30000;
  for (int i = 0; i < kTries; ++i) {
    Settle();
    g_usleep(kStillMicroseconds);
    Settle();
    gint nowX = 0;
    gint nowY = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &nowX, &nowY);
    if (nowX == x && nowY == y) {
      return;
    }
    x = nowX;
    y = nowY;
  }
}

// The character under each point of two rows across the entry, every 2 px, through the middle
// of the text and above it: the one whose extents hold the point, as gail answers for the
// toolkit's entry; -1 beside, above or below the text, where gail answers the nearest end (0 or
// the length) though no character is there. Short text, long text scrolled to its end, Cyrillic,
// right to left.
TEST_F(Accessible, OffsetAtPointIsTheCharacterThere) {
  AtkText* gail = ATK_TEXT(gtk_widget_get_accessible(theirs));
  std::string hundred;
  for (int i = 0; i < 10; ++i) {
    hundred += "0123456789";
  }
  const struct {
    const char* name;
    std::string text;
  } cases[] = {{"Hello world", "Hello world"},
               {"100 digits, at the end", hundred},
               {"Cyrillic", "Привет, мир"},
               {"Hebrew", "שלום עולם"}};
  for (const auto& [name, value] : cases) {
    SetBoth(value);
    atk_text_set_caret_offset(text, -1);
    gtk_editable_set_position(GTK_EDITABLE(theirs), -1);
    WaitUntilPlaced(ours);
    struct Tally {
      int onText = 0;
      int agree = 0;
      int beside = 0;
      int none = 0;
    };
    std::array<Tally, 2> tallies{};
    for (std::size_t which = 0; which < 2; ++which) {
      AtkText* of = which == 0 ? text : gail;
      Tally& tally = tallies.at(which);
      gint ex = 0;
      gint ey = 0;
      gint ew = 0;
      gint eh = 0;
      atk_component_get_extents(ATK_COMPONENT(of), &ex, &ey, &ew, &eh, ATK_XY_SCREEN);
      const std::vector<GdkRectangle> boxes = Extents(of);
      for (const gint y : {ey + eh / 2, ey + 1}) {
        for (gint x = ex; x < ex + ew; x += 2) {
          const gint expected = Holding(boxes, x, y);
          const gint answer = atk_text_get_offset_at_point(of, x, y, ATK_XY_SCREEN);
          Tally& counted = tally;
          if (expected >= 0) {
            ++counted.onText;
            counted.agree += answer == expected ? 1 : 0;
          } else {
            ++counted.beside;
            counted.none += answer == -1 ? 1 : 0;
          }
          if (of == text) {
            EXPECT_EQ(answer, expected) << name << " at " << x - ex << "," << y - ey;
          }
        }
      }
    }
    const Tally& ours = tallies[0];
    const Tally& theirsTally = tallies[1];
    EXPECT_EQ(theirsTally.agree, theirsTally.onText) << name << ": gail's GtkEntry";
    EXPECT_EQ(ours.onText, theirsTally.onText) << name << ": the same text, the same places";
    // The text gone between a reader's reading of the extents and its question: nothing there.
    const std::vector<GdkRectangle> before = Extents(text);
    SetBoth("");
    for (const GdkRectangle& box : before) {
      EXPECT_EQ(atk_text_get_offset_at_point(text, box.x, box.y, ATK_XY_SCREEN), -1) << name;
    }
    std::cout << name << ": on the text, ours " << ours.agree << " of " << ours.onText
              << ", gail's GtkEntry " << theirsTally.agree << " of " << theirsTally.onText
              << "; beside it -1 from ours at " << ours.none << " of " << ours.beside
              << ", from gail's at " << theirsTally.none << " of " << theirsTally.beside << "\n";
  }
}

// Where the toolkit's entry draws its caret, in its window: its layout's strong cursor.
gint DrawnCaretX(GtkWidget* entry) {
  PangoLayout* layout = gtk_entry_get_layout(GTK_ENTRY(entry));
  const gint index = gtk_entry_text_index_to_layout_index(
      GTK_ENTRY(entry), static_cast<gint>(std::strlen(gtk_entry_get_text(GTK_ENTRY(entry)))));
  PangoRectangle strong{};
  pango_layout_get_cursor_pos(layout, index, &strong, nullptr);
  gint x = 0;
  gint y = 0;
  gtk_entry_get_layout_offsets(GTK_ENTRY(entry), &x, &y);
  return x + PANGO_PIXELS(strong.x);
}

// The box at the character count, where the caret stands after typing and in an empty entry:
// gail's for the toolkit's entry (no width, the line's height), relative to each entry, in both
// coordinate types, at the caret drawn, where both entries draw it. In right-to-left text gail
// answers the line's far edge, away from the caret: ours stays at the caret. Past the count
// there is none.
TEST_F(Accessible, TheEndHasTheCaretsBoxAsGails) {
  AtkText* gail = ATK_TEXT(gtk_widget_get_accessible(theirs));
  const struct {
    const char* name;
    std::string text;
    bool gailAtCaret;
  } cases[] = {{"empty", "", true},
               {"Hello", "Hello", true},
               {"60 characters, scrolled to the end", std::string(60, 'w'), true},
               {"Cyrillic", "Привет, мир", true},
               {"Hebrew", "שלום עולם", false}};
  for (const auto& [name, value, gailAtCaret] : cases) {
    SetBoth(value);
    atk_text_set_caret_offset(text, -1);
    gtk_editable_set_position(GTK_EDITABLE(theirs), -1);
    WaitUntilPlaced(ours);
    const gint count = atk_text_get_character_count(text);
    for (const AtkCoordType coords : {ATK_XY_SCREEN, ATK_XY_WINDOW}) {
      const std::string where =
          std::string(name) + (coords == ATK_XY_SCREEN ? ", screen" : ", window");
      // Each box from its entry's window: both entries are the same size, one above the other.
      std::array<GdkRectangle, 2> boxes{};
      for (std::size_t which = 0; which < 2; ++which) {
        AtkText* of = which == 0 ? text : gail;
        gint ex = 0;
        gint ey = 0;
        gint ew = 0;
        gint eh = 0;
        atk_component_get_extents(ATK_COMPONENT(of), &ex, &ey, &ew, &eh, coords);
        GdkRectangle& box = boxes.at(which);
        atk_text_get_character_extents(of, count, &box.x, &box.y, &box.width, &box.height, coords);
        box.x -= ex;
        box.y -= ey;
      }
      const auto [ours, theirs] = boxes;
      ASSERT_GT(theirs.height, 0) << where << ": gail's GtkEntry";
      EXPECT_EQ(std::tuple(ours.y, ours.width, ours.height),
                std::tuple(theirs.y, theirs.width, theirs.height))
          << where;
      EXPECT_EQ(ours.x, DrawnCaretX(this->theirs)) << where << ": the toolkit's entry's caret";
      EXPECT_EQ(ours.x == theirs.x, gailAtCaret)
          << where << ": ours at " << ours.x << ", gail's at " << theirs.x;
    }
    gint originX = 0;
    gint originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(ours), &originX, &originY);
    gint x = 0;
    gint y = 0;
    gint width = 0;
    gint height = 0;
    atk_text_get_character_extents(text, count, &x, &y, &width, &height, ATK_XY_SCREEN);
    EXPECT_EQ(x - originX, TextEntryCaretX(ours)) << name << ": our caret drawn";
    atk_text_get_character_extents(text, count + 1, &x, &y, &width, &height, ATK_XY_SCREEN);
    EXPECT_EQ(std::tuple(x, y, width, height), std::tuple(0, 0, 0, 0)) << name << ": past it";
  }
}

// The toolkit's entry's role and states under gail, editable or not, focused or not: readers'
// rules and test tools written for GTK 2 programs find a single-line text.
TEST_F(Accessible, RoleAndStatesAsGails) {
  AtkObject* gail = gtk_widget_get_accessible(theirs);
  EXPECT_EQ(atk_object_get_role(ATK_OBJECT(text)), ATK_ROLE_TEXT);
  EXPECT_EQ(atk_object_get_role(gail), ATK_ROLE_TEXT);
  const auto states = [](AtkObject* of) {
    std::vector<std::string> names;
    AtkStateSet* set = atk_object_ref_state_set(of);
    for (int type = ATK_STATE_INVALID; type < ATK_STATE_LAST_DEFINED; ++type) {
      if (atk_state_set_contains_state(set, static_cast<AtkStateType>(type)) != FALSE) {
        names.emplace_back(atk_state_type_get_name(static_cast<AtkStateType>(type)));
      }
    }
    g_object_unref(set);
    return names;
  };
  for (const bool editable : {true, false}) {
    gtk_editable_set_editable(GTK_EDITABLE(ours), editable ? TRUE : FALSE);
    gtk_editable_set_editable(GTK_EDITABLE(theirs), editable ? TRUE : FALSE);
    gtk_widget_grab_focus(ours);
    Settle();
    const std::vector<std::string> oursFocused = states(ATK_OBJECT(text));
    const std::vector<std::string> theirsUnfocused = states(gail);
    gtk_widget_grab_focus(theirs);
    Settle();
    EXPECT_EQ(oursFocused, states(gail)) << "editable " << editable << ", focused";
    EXPECT_EQ(states(ATK_OBJECT(text)), theirsUnfocused) << "editable " << editable;
    const bool single =
        std::find(oursFocused.begin(), oursFocused.end(), "single-line") != oursFocused.end();
    EXPECT_TRUE(single) << "editable " << editable;
  }
}

std::vector<std::string> Pairs(AtkAttributeSet* set) {
  std::vector<std::string> pairs;
  for (GSList* it = set; it != nullptr; it = it->next) {
    const auto* attribute = static_cast<const AtkAttribute*>(it->data);
    pairs.push_back(std::string(attribute->name) + "=" + attribute->value);
  }
  atk_attribute_set_free(set);
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// Default and run attributes as gail reports the toolkit's entry's, left to right and right to
// left; "activate" is offered.
TEST_F(Accessible, AttributesAndActionAsGails) {
  AtkText* gail = ATK_TEXT(gtk_widget_get_accessible(theirs));
  for (const GtkTextDirection direction : {GTK_TEXT_DIR_LTR, GTK_TEXT_DIR_RTL}) {
    gtk_widget_set_direction(ours, direction);
    gtk_widget_set_direction(theirs, direction);
    SetBoth("abc def");
    const std::vector<std::string> defaults = Pairs(atk_text_get_default_attributes(text));
    EXPECT_GE(defaults.size(), 20U);
    EXPECT_EQ(defaults, Pairs(atk_text_get_default_attributes(gail)));
    for (const gint offset : {0, 5, 7}) {
      gint start = -1;
      gint end = -1;
      gint gailStart = -1;
      gint gailEnd = -1;
      EXPECT_EQ(Pairs(atk_text_get_run_attributes(text, offset, &start, &end)),
                Pairs(atk_text_get_run_attributes(gail, offset, &gailStart, &gailEnd)));
      EXPECT_EQ(std::pair(start, end), std::pair(gailStart, gailEnd));
    }
  }
  // Beyond ASCII gail ends the run early (it takes the text's length in characters for bytes):
  // ours spans the text.
  SetBoth("abc שלום");
  gint start = -1;
  gint end = -1;
  Pairs(atk_text_get_run_attributes(text, 5, &start, &end));
  EXPECT_EQ(std::pair(start, end), std::pair(0, 8));

  AtkAction* action = ATK_ACTION(text);
  ASSERT_EQ(atk_action_get_n_actions(action), 1);
  EXPECT_STREQ(atk_action_get_name(action, 0), "activate");
  EXPECT_STREQ(atk_action_get_name(action, 1), nullptr);
  EXPECT_STREQ(atk_action_get_description(action, 0),
               atk_action_get_description(ATK_ACTION(gail), 0));
  EXPECT_FALSE(atk_action_do_action(action, 1));
  ASSERT_NE(g_signal_lookup("activate", TextEntryType()), 0U);
  int activated = 0;
  g_signal_connect(ours, "activate",
                   G_CALLBACK(+[](GtkWidget*, gpointer count) { ++*static_cast<int*>(count); }),
                   &activated);
  EXPECT_TRUE(atk_action_do_action(action, 0));
  Settle();
  EXPECT_EQ(activated, 1);
}

}  // namespace
}  // namespace numora::forms

int main(int argc, char* argv[]) {
  testing::InitGoogleTest(&argc, argv);
  // gail, as a desktop with accessibility loads it: the toolkit's entry gets its reader's view,
  // and ours derives from gail's widget object.
  setenv("GTK_MODULES", "gail", 1);
  if (gtk_init_check(&argc, &argv) == FALSE) {
    fprintf(stderr, "no display: run this test through tests/tools/with-x.sh\n");
    return 1;
  }
  g_log_set_default_handler(numora::forms::Complain, nullptr);
  for (const char* domain : {"Gtk", "Gdk", "GLib", "GLib-GObject", "Pango", "Atk"}) {
    g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK),
                      numora::forms::Complain, nullptr);
  }
  return RUN_ALL_TESTS();
}
