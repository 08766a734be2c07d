// Our entry against the toolkit's own, fed the same events: scripted cases (each behaviour where
// they once differed, the Emacs key theme, rc bindings, an input method's preedit, the overwrite
// caret by pixels, the context menu) and seeded random sequences over many scripts, comparing the
// text, the caret and the selection after every step. Where ours differs on purpose, the
// difference is on the allow-list below, with the reason.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "forms/gap_buffer.hpp"
#include "forms/text_entry.hpp"
#include "forms/text_entry_testing.hpp"
#include "gtk_support.hpp"

namespace numora::forms {
namespace {

using testing_support::Settle;
using testing_support::ShowSideBySide;

struct Stroke {
  guint keyval;
  guint state = 0;
};

// A character typed as the keyboard types it: its keysym, through the input method.
Stroke Typed(gunichar c) {
  return {gdk_unicode_to_keyval(c), 0};
}

void Key(GtkWidget* widget, Stroke stroke) {
  testing_support::PressKey(gtk_widget_get_window(widget), stroke.keyval, stroke.state,
                            [widget](GdkEvent* event) { gtk_widget_event(widget, event); });
  Settle();
}

// Text, caret and selection in characters, as GtkEditable reports them.
struct State {
  std::string text;
  gint caret = 0;
  gint start = 0;
  gint end = 0;
  friend bool operator==(const State&, const State&) = default;
};

void PrintTo(const State& s, std::ostream* out) {
  *out << '"' << s.text << "\" caret " << s.caret << " selection " << s.start << ".." << s.end;
}

State StateOf(GtkWidget* entry) {
  State s;
  gchar* text = gtk_editable_get_chars(GTK_EDITABLE(entry), 0, -1);
  s.text = text;
  g_free(text);
  s.caret = gtk_editable_get_position(GTK_EDITABLE(entry));
  gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &s.start, &s.end);
  return s;
}

// Puts an entry in a state: the caret at one end of the selection, the bound at the other.
void SetState(GtkWidget* entry, const State& s) {
  if (StateOf(entry) == s) {
    return;
  }
  GtkEditable* editable = GTK_EDITABLE(entry);
  gchar* text = gtk_editable_get_chars(editable, 0, -1);
  if (s.text != text) {
    gtk_editable_delete_text(editable, 0, -1);
    gint at = 0;
    gtk_editable_insert_text(editable, s.text.data(), static_cast<gint>(s.text.size()), &at);
  }
  g_free(text);
  const gint bound = s.caret == s.start ? s.end : s.start;
  gtk_editable_select_region(editable, bound, s.caret);
}

// Cluster boundaries of a text, in characters, as Pango finds them.
std::vector<bool> CursorPositions(const std::string& text) {
  const auto chars = static_cast<std::size_t>(g_utf8_strlen(text.data(), -1));
  std::vector<PangoLogAttr> attrs(chars + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, nullptr, attrs.data(),
                      static_cast<int>(attrs.size()));
  std::vector<bool> positions;
  positions.reserve(attrs.size());
  for (const PangoLogAttr& attr : attrs) {
    positions.push_back(attr.is_cursor_position != 0);
  }
  return positions;
}

bool IsArrow(Stroke stroke) {
  return (stroke.keyval == GDK_Left || stroke.keyval == GDK_Right) &&
         (stroke.state & GDK_CONTROL_MASK) == 0;
}

// The deliberate differences: where ours keeps the sound behaviour, with the reason. Returns
// the reason when `stroke` from `before` is one of them, nullptr otherwise.
const char* DeliberateDifference(const State& before, Stroke stroke) {
  const std::vector<bool> positions = CursorPositions(before.text);
  const auto caret = static_cast<std::size_t>(before.caret);
  // A caret left inside a cluster by an edit next to it (a regional indicator typed before a
  // flag pairs with the flag's first half): GtkEntry's arrow asks Pango to move from a place
  // that is no cursor position, and Pango walks the wrong way; ours goes to the cluster's
  // edge in the arrow's direction.
  if (IsArrow(stroke) && caret < positions.size() && !positions[caret]) {
    return "an arrow with the caret inside a cluster";
  }
  // A cluster that draws nothing (a lone joiner, a mark with no letter before it): Pango's
  // visual walk finds no place in it and GtkEntry's caret sticks there; ours steps over it as
  // over any cluster.
  if (IsArrow(stroke) && caret < positions.size()) {
    const auto drawsNothing = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) {
        const gchar* at = g_utf8_offset_to_pointer(before.text.c_str(), static_cast<glong>(i));
        if (g_unichar_iszerowidth(g_utf8_get_char(at)) == FALSE) {
          return false;
        }
      }
      return from < to;
    };
    std::size_t previous = caret;
    while (previous > 0 && !positions[--previous]) {
    }
    std::size_t next = caret;
    while (next + 1 < positions.size() && !positions[++next]) {
    }
    if (drawsNothing(previous, caret) || drawsNothing(caret, next)) {
      return "an arrow next to a cluster that draws nothing";
    }
  }
  return nullptr;
}

// Where ours differs on purpose after an arrow, it does what it promises: the caret lands on a
// cluster's edge, never inside one, and moves (unless it stood at an end of the text).
void ExpectOnClusterEdge(const State& before, const State& ours, const char* why) {
  const std::vector<bool> positions = CursorPositions(before.text);
  const auto caret = static_cast<std::size_t>(ours.caret);
  ASSERT_LT(caret, positions.size()) << why;
  EXPECT_TRUE(positions[caret]) << why << ": the caret inside a cluster, "
                                << testing::PrintToString(ours);
  const bool atAnEnd =
      before.caret == 0 || static_cast<std::size_t>(before.caret) + 1 == positions.size();
  EXPECT_TRUE(atAnEnd || ours.caret != before.caret)
      << why << ": the caret stuck, " << testing::PrintToString(ours);
}

// Our entry and the toolkit's, side by side in one window, the same width.
class Differential : public testing::Test {
 protected:
  void SetUp() override {
    ours = NewTextEntry();
    theirs = gtk_entry_new();
    window_ = ShowSideBySide(ours, theirs);
    gtk_clipboard_set_text(gtk_widget_get_clipboard(ours, GDK_SELECTION_CLIPBOARD), "clip", -1);
    Settle();
  }
  void TearDown() override {
    gtk_widget_destroy(window_);
    Settle();
  }

  // One stroke to both from the same state. Each entry is put in that state just before its
  // key: the two take PRIMARY from each other, and the one that loses it deselects.
  std::pair<State, State> Both(const State& from, Stroke stroke) {
    SetState(ours, from);
    Key(ours, stroke);
    const State ourState = StateOf(ours);
    SetState(theirs, from);
    Key(theirs, stroke);
    return {ourState, StateOf(theirs)};
  }

  // A sequence from `start`; after every step ours must be where theirs is, unless the step is a
  // deliberate difference (then both go on from theirs). Returns the deliberate differences met.
  int Compare(const State& start, const std::vector<Stroke>& strokes, const std::string& name) {
    State state = start;
    int deliberate = 0;
    for (std::size_t step = 0; step < strokes.size(); ++step) {
      const auto [ourState, theirState] = Both(state, strokes[step]);
      if (ourState != theirState) {
        if (const char* why = DeliberateDifference(state, strokes[step])) {
          ++deliberate;
          ExpectOnClusterEdge(state, ourState, why);
        } else {
          ADD_FAILURE() << name << ", step " << step << " (key 0x" << std::hex
                        << strokes[step].keyval << " state 0x" << strokes[step].state << std::dec
                        << ") from " << testing::PrintToString(state) << ":\n  ours   "
                        << testing::PrintToString(ourState) << "\n  theirs "
                        << testing::PrintToString(theirState);
          return deliberate;
        }
      }
      state = theirState;
    }
    return deliberate;
  }

  GtkWidget* ours = nullptr;
  GtkWidget* theirs = nullptr;

 private:
  GtkWidget* window_ = nullptr;
};

// Focuses an entry and waits for the window manager to give its window the focus: the caret
// shows and blinks only then.
void Focus(GtkWidget* entry) {
  gtk_widget_grab_focus(entry);
  const gint64 end = g_get_monotonic_time() + gint64{30} * G_USEC_PER_SEC;
  while (gtk_widget_has_focus(entry) == FALSE && g_get_monotonic_time() < end) {
    gtk_main_iteration_do(FALSE);
    g_usleep(1000);
  }
}

State At(const char* text, gint caret, gint bound = -1) {
  return {text, caret, std::min(caret, bound < 0 ? caret : bound),
          std::max(caret, bound < 0 ? caret : bound)};
}

constexpr guint kCtrl = GDK_CONTROL_MASK;
constexpr guint kShift = GDK_SHIFT_MASK;
constexpr guint kAlt = GDK_MOD1_MASK;

// Every case where the two entries once parted, and the keys the toolkit's bindings give.
TEST_F(Differential, ScriptedCasesMatchTheToolkitsEntry) {
  struct Case {
    const char* name;
    State start;
    std::vector<Stroke> strokes;
  };
  // A left-to-right line whose laid-out slice (a few hundred characters round the caret) begins
  // inside a right-to-left word: the slice is still a left-to-right line.
  std::string sliceInHebrew = "x";
  for (int n = 0; n < 300; ++n) {
    sliceInHebrew += "א";
  }
  sliceInHebrew += "Яل";
  // Enough after it that the caret stands a view's width from the slice's left edge, so the
  // slice is not widened to the text's start.
  sliceInHebrew.append(60, 'b');
  const std::vector<Case> cases{
      {"right-to-left text, Right at its visual right edge", At("שלום 123 abc", 0), {{GDK_Right}}},
      {"arrows between left-to-right and right-to-left, the slice beginning right-to-left",
       {sliceInHebrew, 302, 302, 302},
       {{GDK_Left}, {GDK_Right}, {GDK_Right}, {GDK_Left}}},
      {"a right-to-left letter typed, then Left",
       At("שלום 123 abc", 0),
       {Typed(0x05D1), {GDK_Left}, {GDK_Left}, {GDK_Right}}},
      {"Shift+Right at the right edge selects nothing", At("שלום", 0), {{GDK_Right, kShift}}},
      {"an arrow at either edge of a left-to-right line stays",
       At("abc", 0),
       {{GDK_Left}, {GDK_End}, {GDK_Right}, {GDK_Right, kShift}}},
      {"Ctrl+Right with a selection goes to its end",
       At("abc def ghi", 1),
       {{GDK_Right, kShift}, {GDK_Right, kCtrl}, {GDK_Left, kShift}, {GDK_Left, kCtrl}}},
      {"Ctrl+/ selects all, Ctrl+\\ unselects",
       At("abc def", 2),
       {{GDK_slash, kCtrl}, {GDK_backslash, kCtrl}}},
      {"Ctrl+Shift+A after Ctrl+A", At("abc def", 3), {{GDK_a, kCtrl}, {GDK_a, kCtrl | kShift}}},
      {"a selection ended by arrows, Home and End",
       At("one two three", 4, 7),
       {{GDK_Left}, {GDK_Right, kShift}, {GDK_Right}, {GDK_Home, kShift}, {GDK_End}}},
      {"deletes by word and by cluster",
       At("e\u0301 привет, мир!", 8),
       {{GDK_BackSpace, kCtrl},
        {GDK_Delete, kCtrl},
        {GDK_BackSpace},
        {GDK_Delete},
        {GDK_BackSpace, kShift}}},
      {"the clipboard by Ctrl and by Insert",
       At("copy me", 0, 4),
       {{GDK_c, kCtrl},
        {GDK_End},
        {GDK_v, kCtrl},
        {GDK_Home, kShift},
        {GDK_x, kCtrl},
        {GDK_Insert, kShift},
        {GDK_Left, kShift},
        {GDK_Insert, kCtrl},
        {GDK_Delete, kShift}}},
      {"word moves and deletes through a long text with no word in it",
       {std::string(300, ' ') + "...", 100, 100, 100},
       {{GDK_Right, kCtrl}, {GDK_Left, kCtrl}, {GDK_Delete, kCtrl}, {GDK_BackSpace, kCtrl}}},
      {"overwrite types over the next cluster and not past the end",
       At("ae\u0301z", 1),
       {{GDK_Insert}, {GDK_x}, {GDK_y}, {GDK_z}, {GDK_Insert}, {GDK_w}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compare(c.start, c.strokes, c.name), 0) << c.name;
  }
}

// A key theme and a user's rc bindings reach ours as they reach the toolkit's entry.
class Bindings : public Differential {
 protected:
  void TearDown() override {
    g_object_set(gtk_settings_get_default(), "gtk-key-theme-name", "Default", nullptr);
    Differential::TearDown();
  }
};

TEST_F(Bindings, EmacsKeyThemeAsTheToolkitsEntry) {
  g_object_set(gtk_settings_get_default(), "gtk-key-theme-name", "Emacs", nullptr);
  Settle();
  const std::vector<Stroke> keys{
      {GDK_a, kCtrl},          {GDK_f, kCtrl},    {GDK_f, kCtrl | kShift}, {GDK_e, kCtrl},
      {GDK_b, kCtrl},          {GDK_b, kAlt},     {GDK_f, kAlt},           {GDK_b, kAlt | kShift},
      {GDK_w, kCtrl},          {GDK_y, kCtrl},    {GDK_a, kCtrl},          {GDK_d, kCtrl},
      {GDK_d, kAlt},           {GDK_space, kAlt}, {GDK_k, kCtrl},          {GDK_u, kCtrl},
      {GDK_a, kCtrl | kShift}, {GDK_h, kCtrl},    {GDK_backslash, kAlt},
  };
  EXPECT_EQ(Compare(At("hello  big world", 7), keys, "Emacs"), 0);
  // Ctrl+A is the line's start there, not select all.
  SetState(ours, At("abc def", 4));
  Key(ours, {GDK_a, kCtrl});
  EXPECT_EQ(StateOf(ours), At("abc def", 0));
}

TEST_F(Bindings, RcBindingsForTheToolkitsEntryAndForOurs) {
  gtk_rc_parse_string(
      "binding \"test-ends\" { bind \"<ctrl>j\" { \"move-cursor\" (buffer-ends, 1, 0) } }\n"
      "class \"GtkEntry\" binding \"test-ends\"\n"
      "binding \"test-ours\" { bind \"<ctrl>l\" { \"insert-at-cursor\" (\"[ours]\") } }\n"
      "class \"NumoraTextEntry\" binding \"test-ours\"\n");
  EXPECT_EQ(Compare(At("abc def", 1), {{GDK_j, kCtrl}}, "an rc binding for GtkEntry"), 0);
  SetState(ours, At("abc", 1));
  Key(ours, {GDK_l, kCtrl});
  EXPECT_EQ(StateOf(ours), At("a[ours]bc", 7)) << "an rc binding for our class name";
}

// Bindings naming a signal the entry lacks, or with arguments of the wrong types: GTK says so,
// and the entry goes on working.
TEST_F(Bindings, BrokenRcBindingsWarnAndTheEntryKeepsWorking) {
  gtk_rc_parse_string(
      "binding \"test-broken\" {\n"
      "  bind \"<ctrl>m\" { \"no-such-signal\" () }\n"
      "  bind \"<ctrl>n\" { \"move-cursor\" (\"words\", \"many\") }\n"
      "  bind \"<ctrl>p\" { \"insert-at-cursor\" (1, 2, 3) }\n"
      "}\n"
      "class \"GtkEntry\" binding \"test-broken\"\n"
      "class \"NumoraTextEntry\" binding \"test-broken\"\n");
  int warnings = 0;
  const guint handler = g_log_set_handler(
      "Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) {
        ++*static_cast<int*>(count);
      },
      &warnings);
  SetState(ours, At("abc", 1));
  for (const guint keyval : {GDK_m, GDK_n, GDK_p}) {
    const int before = warnings;
    Key(ours, {keyval, kCtrl});
    EXPECT_GT(warnings, before) << "no warning for Ctrl+" << gdk_keyval_name(keyval);
  }
  g_log_remove_handler("Gtk", handler);
  EXPECT_EQ(StateOf(ours), At("abc", 1));
  Key(ours, Typed('x'));
  Key(ours, {GDK_Left});
  EXPECT_EQ(StateOf(ours), At("axbc", 1));
}

// Enter emits "activate"; with activates-default, it activates the window's default widget.
TEST_F(Differential, EnterActivatesAndReachesTheDefaultWidget) {
  int activated = 0;
  g_signal_connect(ours, "activate",
                   G_CALLBACK(+[](GtkWidget*, gpointer count) { ++*static_cast<int*>(count); }),
                   &activated);
  Key(ours, {GDK_Return});
  Key(ours, {GDK_KP_Enter});
  EXPECT_EQ(activated, 2);
  GtkWidget* button = gtk_button_new_with_label("OK");
  gtk_box_pack_start(GTK_BOX(gtk_widget_get_parent(ours)), button, FALSE, FALSE, 0);
  gtk_widget_set_can_default(button, TRUE);
  gtk_widget_grab_default(button);
  // The default widget is activated at once; a button clicks a moment after that.
  int activations = 0;
  int clicked = 0;
  for (const auto& [signal, count] : {std::pair{"activate", &activations}, {"clicked", &clicked}}) {
    g_signal_connect(button, signal,
                     G_CALLBACK(+[](GtkWidget*, gpointer n) { ++*static_cast<int*>(n); }), count);
  }
  Key(ours, {GDK_Return});
  EXPECT_EQ(activations, 0) << "not without activates-default, as in the toolkit's entry";
  g_object_set(ours, "activates-default", TRUE, nullptr);
  Key(ours, {GDK_Return});
  EXPECT_EQ(activations, 1);
  const gint64 end = g_get_monotonic_time() + gint64{5} * G_USEC_PER_SEC;
  while (clicked == 0 && g_get_monotonic_time() < end) {
    gtk_main_iteration_do(FALSE);
    g_usleep(1000);
  }
  EXPECT_EQ(clicked, 1);
  // Read-only, the editing signals do nothing; moving and copying still work.
  SetState(ours, At("fixed", 2));
  gtk_editable_set_editable(GTK_EDITABLE(ours), FALSE);
  for (const char* signal : {"backspace", "cut-clipboard", "paste-clipboard"}) {
    g_signal_emit_by_name(ours, signal);
  }
  g_signal_emit_by_name(ours, "delete-from-cursor", GTK_DELETE_CHARS, 1);
  g_signal_emit_by_name(ours, "insert-at-cursor", "x");
  g_signal_emit_by_name(ours, "move-cursor", GTK_MOVEMENT_BUFFER_ENDS, 1, TRUE);
  Settle();
  EXPECT_EQ(StateOf(ours), At("fixed", 5, 2));
}

// Double clicks: from the word edge before the press to the one after, of either kind.
TEST_F(Differential, DoubleClickSelectsAsTheToolkitsEntry) {
  struct Case {
    const char* text;
    gint at;  // the character the press lands before
  };
  for (const Case c : {Case{"Hello, world 123", 5},
                       Case{"e\u0301e\u0301 \U0001F468\u200D\U0001F469 \U0001F1EB\U0001F1F7 x", 2},
                       Case{"Hello, world 123", 13}, Case{"a  b", 2}}) {
    std::array<State, 2> selected;
    for (std::size_t side = 0; side < 2; ++side) {
      GtkWidget* entry = side == 0 ? ours : theirs;
      SetState(entry, At(c.text, 0));
      Settle();
      // The press lands on the left edge of the character's box, in the window that takes clicks.
      GdkWindow* window = nullptr;
      int x = 0;
      const auto byte = static_cast<std::size_t>(g_utf8_offset_to_pointer(c.text, c.at) - c.text);
      if (side == 0) {
        window = gtk_widget_get_window(entry);
        GdkRectangle box{};
        ASSERT_TRUE(TextEntryCharacterBox(entry, byte, box));
        x = box.x + 1;
      } else {
        // The toolkit's entry takes a click's x as the layout's, without the inner border in
        // front of the text: it hits 2 pixels to the right of where it is drawn. (Ours takes the
        // glyph drawn under the pointer: a deliberate difference.) Pressed where each entry
        // finds the same character.
        window = GTK_ENTRY(entry)->text_area;
        PangoRectangle pos{};
        pango_layout_index_to_pos(
            gtk_entry_get_layout(GTK_ENTRY(entry)),
            gtk_entry_text_index_to_layout_index(GTK_ENTRY(entry), static_cast<gint>(byte)), &pos);
        x = PANGO_PIXELS(std::min(pos.x, pos.x + pos.width)) + 1;
      }
      for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_2BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.x = x;
        event->button.y = 5;
        event->button.button = 1;
        event->button.time = GDK_CURRENT_TIME;
        gtk_widget_event(entry, event);
        gdk_event_free(event);
      }
      Settle();
      selected.at(side) = StateOf(entry);
    }
    EXPECT_EQ(selected[0], selected[1]) << c.text << " pressed before character " << c.at;
  }
}

// The context menu's items and which are greyed, editable and read-only, empty and not.
TEST_F(Differential, ContextMenuAsTheToolkitsEntry) {
  using Items = std::vector<std::pair<std::string, bool>>;
  const auto menuOf = [](GtkWidget* entry) {
    Items items;
    const gulong id = g_signal_connect(
        entry, "populate-popup", G_CALLBACK(+[](GtkWidget*, GtkMenu* menu, gpointer out) {
          GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
          for (GList* it = children; it != nullptr; it = it->next) {
            auto* item = GTK_WIDGET(it->data);
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
            static_cast<Items*>(out)->emplace_back(label != nullptr && GTK_IS_LABEL(label)
                                                       ? gtk_label_get_label(GTK_LABEL(label))
                                                       : "----",
                                                   gtk_widget_is_sensitive(item) != FALSE);
          }
          g_list_free(children);
          gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
        }),
        &items);
    gboolean shown = FALSE;
    g_signal_emit_by_name(entry, "popup-menu", &shown);
    Settle();
    g_signal_handler_disconnect(entry, id);
    return items;
  };
  for (const bool editable : {true, false}) {
    for (const char* text : {"", "some text"}) {
      for (GtkWidget* entry : {ours, theirs}) {
        SetState(entry, At(text, 0, static_cast<gint>(g_utf8_strlen(text, -1))));
        gtk_editable_set_editable(GTK_EDITABLE(entry), editable ? TRUE : FALSE);
      }
      SetState(ours, At(text, 0, static_cast<gint>(g_utf8_strlen(text, -1))));
      const Items ourItems = menuOf(ours);
      SetState(theirs, At(text, 0, static_cast<gint>(g_utf8_strlen(text, -1))));
      EXPECT_EQ(ourItems, menuOf(theirs))
          << (editable ? "editable" : "read-only") << ", \"" << text << '"';
    }
  }
}

// Setting "editable" notifies, as the toolkit's entry does, and drops what an input method was
// composing.
TEST_F(Differential, EditableNotifiesAndEndsThePreedit) {
  for (GtkWidget* entry : {ours, theirs}) {
    int notified = 0;
    const gulong id = g_signal_connect(
        entry, "notify::editable",
        G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) { ++*static_cast<int*>(count); }),
        &notified);
    gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    gtk_editable_set_editable(GTK_EDITABLE(entry), TRUE);
    g_signal_handler_disconnect(entry, id);
    EXPECT_EQ(notified, 2) << G_OBJECT_TYPE_NAME(entry);
  }
  gtk_widget_grab_focus(ours);
  SetState(ours, At("abc", 3));
  gtk_im_multicontext_set_context_id(GTK_IM_MULTICONTEXT(TextEntryInputMethod(ours)),
                                     "cyrillic_translit");
  Key(ours, Typed('s'));
  const int withPreedit = TextEntryCaretX(ours);
  gtk_editable_set_editable(GTK_EDITABLE(ours), FALSE);
  Settle();
  EXPECT_LT(TextEntryCaretX(ours), withPreedit) << "the preedit is gone";
  EXPECT_EQ(StateOf(ours), At("abc", 3));
}

// An input method whose preedit cursor lies past the preedit's end (GTK's own cyrillic_translit:
// "s" gives "с" with the cursor at 2): the caret stands after the preedit, where the toolkit's
// entry shows it, a long text stays scrolled where it was, and Pango is never asked about a
// place that is not in the line.
TEST_F(Differential, PreeditCursorPastItsEndIsClamped) {
  int criticals = 0;
  const guint handler = g_log_set_handler(
      "Pango", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) {
        ++*static_cast<int*>(count);
      },
      &criticals);
  std::string longText;
  while (longText.size() < 3000) {
    longText += "word ";
  }
  for (const std::string& text : {std::string("abc"), longText}) {
    const auto end = static_cast<gint>(g_utf8_strlen(text.c_str(), -1));
    std::array<int, 2> caretX{};
    for (std::size_t side = 0; side < 2; ++side) {
      GtkWidget* entry = side == 0 ? ours : theirs;
      gtk_widget_grab_focus(entry);
      SetState(entry, {text, end, end, end});
      Settle();
      GtkIMContext* im = side == 0 ? TextEntryInputMethod(ours) : GTK_ENTRY(theirs)->im_context;
      gtk_im_multicontext_set_context_id(GTK_IM_MULTICONTEXT(im), "cyrillic_translit");
      Key(entry, Typed('s'));
      if (side == 0) {
        caretX[side] = TextEntryCaretX(ours);
        EXPECT_EQ(TextEntryLaidOut(ours).second, text.size()) << "laid out round the caret";
      } else {
        // The toolkit's entry draws its caret after the preedit ("с", two bytes), clamped.
        gint x = 0;
        gtk_entry_get_layout_offsets(GTK_ENTRY(theirs), &x, nullptr);
        PangoRectangle strong{};
        pango_layout_get_cursor_pos(gtk_entry_get_layout(GTK_ENTRY(theirs)),
                                    gtk_entry_text_index_to_layout_index(
                                        GTK_ENTRY(theirs), static_cast<gint>(text.size())) +
                                        2,
                                    &strong, nullptr);
        caretX[side] = x + PANGO_PIXELS(strong.x);
      }
      EXPECT_EQ(StateOf(entry).text, text) << "nothing committed yet";
      gtk_im_context_reset(im);
    }
    EXPECT_EQ(caretX[0], caretX[1]) << "the caret after the preedit, " << text.size() << " bytes";
  }
  g_log_remove_handler("Pango", handler);
  EXPECT_EQ(criticals, 0);
}

// An input method that reports whatever preedit and cursor it is given.
struct FakeIm {
  GtkIMContext parent;
};
struct FakeImClass {
  GtkIMContextClass parent;
};
std::string fakePreedit;
int fakeCursor = 0;

GType FakeImType() {
  static GType type = 0;
  if (type == 0) {
    const GTypeInfo info{sizeof(FakeImClass),
                         nullptr,
                         nullptr,
                         [](gpointer klass, gpointer) {
                           GTK_IM_CONTEXT_CLASS(klass)->get_preedit_string =
                               [](GtkIMContext*, gchar** text, PangoAttrList** attrs,
                                  gint* cursor) {
                                 if (text != nullptr) {
                                   *text = g_strdup(fakePreedit.c_str());
                                 }
                                 if (attrs != nullptr) {
                                   *attrs = pango_attr_list_new();
                                 }
                                 if (cursor != nullptr) {
                                   *cursor = fakeCursor;
                                 }
                               };
                         },
                         nullptr,
                         nullptr,
                         sizeof(FakeIm),
                         0,
                         nullptr,
                         nullptr};
    type = g_type_register_static(GTK_TYPE_IM_CONTEXT, "NumoraTestFakeIm", &info,
                                  static_cast<GTypeFlags>(0));
  }
  return type;
}

// A preedit with its cursor anywhere (before its start, past its end, inside a cluster): the caret
// stays in the preedit, and neither Pango nor GTK is asked about a place outside the line.
TEST_F(Differential, AnyPreeditCursorIsClampedWithoutComplaint) {
  int complaints = 0;
  const auto count = [](const gchar*, GLogLevelFlags, const gchar*, gpointer n) {
    ++*static_cast<int*>(n);
  };
  const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
  const guint pango = g_log_set_handler("Pango", levels, count, &complaints);
  const guint gtk = g_log_set_handler("Gtk", levels, count, &complaints);
  gtk_widget_grab_focus(ours);
  SetState(ours, At("ab", 1));
  Settle();
  const int caretBefore = TextEntryCaretX(ours);
  // The multicontext asks its current input method: this one, for the time of the test.
  auto* multi = GTK_IM_MULTICONTEXT(TextEntryInputMethod(ours));
  gtk_im_context_get_preedit_string(GTK_IM_CONTEXT(multi), nullptr, nullptr, nullptr);
  GtkIMContext* real = multi->slave;
  auto* fake = GTK_IM_CONTEXT(g_object_new(FakeImType(), nullptr));
  multi->slave = fake;
  fakePreedit = "e\u0301x";  // a cluster of two characters, then one more
  for (const int cursor : {-7, 0, 1, 2, 3, 4, 1000}) {
    fakeCursor = cursor;
    g_signal_emit_by_name(multi, "preedit-changed");
    Settle();
    const int x = TextEntryCaretX(ours);
    EXPECT_GE(x, caretBefore) << "cursor " << cursor;
    EXPECT_LE(x, caretBefore + 40) << "cursor " << cursor;
  }
  fakePreedit.clear();
  g_signal_emit_by_name(multi, "preedit-changed");
  multi->slave = real;
  g_object_unref(fake);
  Settle();
  g_log_remove_handler("Pango", pango);
  g_log_remove_handler("Gtk", gtk);
  EXPECT_EQ(complaints, 0);
  EXPECT_EQ(TextEntryCaretX(ours), caretBefore);
  EXPECT_EQ(StateOf(ours), At("ab", 1));
}

// The overwrite caret, pixel for pixel: a block over the character, the character still
// readable in the background's colour; a character-wide block at the end and in an empty entry.
TEST_F(Differential, OverwriteCaretDrawnAsTheToolkitsEntry) {
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
  // The entry drawn, focused, in a state (focus first: it selects the text).
  const auto picture = [](GtkWidget* entry, const State& state) {
    Focus(entry);
    SetState(entry, state);
    Settle();
    GdkPixmap* drawn = gtk_widget_get_snapshot(entry, nullptr);
    gint width = 0;
    gint height = 0;
    gdk_drawable_get_size(drawn, &width, &height);
    GdkPixbuf* pixbuf =
        gdk_pixbuf_get_from_drawable(nullptr, drawn, nullptr, 0, 0, 0, 0, width, height);
    g_object_unref(drawn);
    return pixbuf;
  };
  for (GtkWidget* entry : {ours, theirs}) {
    Key(entry, {GDK_Insert});
  }
  int n = 0;
  for (const State& state : {At("Wxyz", 1), At("Wxyz", 4), At("", 0), At("אבג", 1)}) {
    GdkPixbuf* ourPicture = picture(ours, state);
    GdkPixbuf* theirPicture = picture(theirs, state);
    const int width = gdk_pixbuf_get_width(ourPicture);
    const int height = gdk_pixbuf_get_height(ourPicture);
    ASSERT_EQ(width, gdk_pixbuf_get_width(theirPicture));
    ASSERT_EQ(height, gdk_pixbuf_get_height(theirPicture));
    int differing = 0;
    const int channels = gdk_pixbuf_get_n_channels(ourPicture);
    for (int y = 0; y < height; ++y) {
      const guchar* a = gdk_pixbuf_get_pixels(ourPicture) +
                        std::ptrdiff_t{y} * gdk_pixbuf_get_rowstride(ourPicture);
      const guchar* b = gdk_pixbuf_get_pixels(theirPicture) +
                        std::ptrdiff_t{y} * gdk_pixbuf_get_rowstride(theirPicture);
      for (int x = 0; x < width; ++x) {
        const std::ptrdiff_t at = std::ptrdiff_t{x} * channels;
        differing += std::equal(a + at, a + at + channels, b + at) ? 0 : 1;
      }
    }
    EXPECT_EQ(differing, 0) << testing::PrintToString(state);
    if (differing > 0) {
      // For a look: the two pictures next to the test's binary.
      const std::string stem = "overwrite-" + std::to_string(n);
      gdk_pixbuf_save(ourPicture, (stem + "-ours.png").c_str(), "png", nullptr, nullptr);
      gdk_pixbuf_save(theirPicture, (stem + "-theirs.png").c_str(), "png", nullptr, nullptr);
    }
    g_object_unref(ourPicture);
    g_object_unref(theirPicture);
    ++n;
  }
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", TRUE, nullptr);
}

// The caret's blink with gtk-cursor-blink-timeout: after a key the caret blinks until the time
// blinked exceeds the timeout, then stays shown with no blink left to come; ours blinks as often
// as the toolkit's entry before it stops. Every blink is one dispatch of the blink's timeout, so
// looking after each main loop iteration sees every change.
TEST_F(Differential, CaretBlinkStopsAfterTheTimeoutAsTheToolkitsEntry) {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean blink = TRUE;
  gint time = 0;
  gint timeout = 0;
  g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &time,
               "gtk-cursor-blink-timeout", &timeout, nullptr);
  // The shortest cycle and timeout the settings take: 100 ms, 1 s.
  g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", 100,
               "gtk-cursor-blink-timeout", 1, nullptr);
  struct Blinks {
    int hidden = 0;  // times the caret went from shown to hidden
    bool stopped = false;
    bool shownAtEnd = false;
  };
  const auto blinksOf = [](GtkWidget* entry, const auto& shown, const auto& blinking) {
    Focus(entry);
    SetState(entry, At("abc", 3));
    Settle();
    // A key starts the blink afresh (and ends the selection the focus made).
    testing_support::PressKey(gtk_widget_get_window(entry), GDK_End, 0,
                              [entry](GdkEvent* event) { gtk_widget_event(entry, event); });
    // A generous bound: the blinks take about a second and a half.
    const gint64 end = g_get_monotonic_time() + gint64{60} * G_USEC_PER_SEC;
    // Wakes the loop below now and then, should the blink never start.
    const auto keepLooping = [](gpointer) { return gboolean{TRUE}; };
    const guint waker = g_timeout_add(50, keepLooping, nullptr);
    Blinks blinks;
    bool wasShown = shown(entry);
    while (blinking(entry) && g_get_monotonic_time() < end) {
      gtk_main_iteration_do(TRUE);
      const bool now = shown(entry);
      blinks.hidden += wasShown && !now ? 1 : 0;
      wasShown = now;
    }
    g_source_remove(waker);
    blinks.stopped = !blinking(entry);
    blinks.shownAtEnd = shown(entry);
    return blinks;
  };
  const Blinks ourBlinks = blinksOf(ours, TextEntryCaretShown, TextEntryCaretBlinking);
  const Blinks theirBlinks = blinksOf(
      theirs, [](GtkWidget* entry) { return GTK_ENTRY(entry)->cursor_visible != 0; },
      [](GtkWidget* entry) { return GTK_ENTRY(entry)->blink_timeout != 0; });
  g_object_set(settings, "gtk-cursor-blink", blink, "gtk-cursor-blink-time", time,
               "gtk-cursor-blink-timeout", timeout, nullptr);
  EXPECT_TRUE(theirBlinks.stopped && theirBlinks.shownAtEnd);
  EXPECT_GT(theirBlinks.hidden, 0);
  EXPECT_TRUE(ourBlinks.stopped) << "still blinking";
  EXPECT_TRUE(ourBlinks.shownAtEnd) << "stopped with the caret hidden";
  EXPECT_EQ(ourBlinks.hidden, theirBlinks.hidden);
}

// ---- GtkEditable's and GtkEntry's contract: signals and notifications

// Every emission a watcher of a GtkEditable sees, in order: "insert-text" and "delete-text" with
// their arguments, "changed", and the notifications of the properties both entries have (not
// "scroll-offset": the toolkit's entry scrolls from an idle handler, at another moment).
class Emissions {
 public:
  explicit Emissions(GtkWidget* entry) : entry_(entry) {
    ids_.push_back(g_signal_connect(entry, "insert-text",
                                    G_CALLBACK(+[](GtkEditable*, const gchar* text, gint length,
                                                   gint* position, gpointer self) {
                                      static_cast<Emissions*>(self)->Add(
                                          "insert-text \"" + std::string(text, length) + "\" at " +
                                          std::to_string(*position));
                                    }),
                                    this));
    ids_.push_back(g_signal_connect(
        entry, "delete-text", G_CALLBACK(+[](GtkEditable*, gint start, gint end, gpointer self) {
          static_cast<Emissions*>(self)->Add("delete-text " + std::to_string(start) + " " +
                                             std::to_string(end));
        }),
        this));
    ids_.push_back(g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable*, gpointer self) {
                                      static_cast<Emissions*>(self)->Add("changed");
                                    }),
                                    this));
    ids_.push_back(g_signal_connect(
        entry, "notify", G_CALLBACK((+[](GObject*, GParamSpec* param, gpointer self) {
          static const std::set<std::string> kShared{
              "cursor-position", "selection-bound", "text",      "text-length",
              "overwrite-mode",  "editable",        "xalign",    "has-frame",
              "width-chars",     "max-length",      "im-module", "activates-default"};
          if (kShared.contains(param->name)) {
            static_cast<Emissions*>(self)->Add(std::string("notify::") + param->name);
          }
        })),
        this));
    ids_.push_back(g_signal_connect(
        entry, "preedit-changed", G_CALLBACK(+[](GtkWidget*, const gchar* preedit, gpointer self) {
          static_cast<Emissions*>(self)->Add("preedit-changed \"" + std::string(preedit) + '"');
        }),
        this));
  }
  Emissions(const Emissions&) = delete;
  Emissions& operator=(const Emissions&) = delete;
  Emissions(Emissions&&) = delete;
  Emissions& operator=(Emissions&&) = delete;
  ~Emissions() {
    for (const gulong id : ids_) {
      g_signal_handler_disconnect(entry_, id);
    }
  }

  void Add(std::string emission) {
    if (recording_) {
      seen_.push_back(std::move(emission));
    }
  }
  // Records what `action` sets off, and only that.
  template <class Action>
  std::vector<std::string> Of(Action action) {
    seen_.clear();
    recording_ = true;
    action();
    Settle();
    recording_ = false;
    return std::move(seen_);
  }

 private:
  GtkWidget* entry_;
  std::vector<gulong> ids_;
  bool recording_ = false;
  std::vector<std::string> seen_;
};

std::string Listed(const std::vector<std::string>& emissions) {
  std::string out;
  for (const std::string& emission : emissions) {
    out += "\n    " + emission;
  }
  return out;
}

// The deliberate difference: ours says "changed" once for each change, at its end; the toolkit's
// entry says it after every insert and delete (typing over a selection, a Backspace over a
// decomposed cluster: two). Otherwise every emission, argument and order must be the same.
bool SameButForChanged(std::vector<std::string> ours, std::vector<std::string> theirs,
                       const std::vector<std::string>& oursOnly = {},
                       const std::vector<std::string>& theirsOnly = {}) {
  const auto drop = [](std::vector<std::string>& emissions, const std::vector<std::string>& only) {
    for (const std::string& emission : only) {
      const auto found = std::find(emissions.begin(), emissions.end(), emission);
      if (found != emissions.end()) {
        emissions.erase(found);
      }
    }
  };
  drop(ours, oursOnly);
  drop(theirs, theirsOnly);
  // The toolkit's entry tells of a new text, and says "changed", after inserting nothing (a
  // filter that kept nothing); ours, whose text did not change, does not.
  for (auto it = theirs.begin(); it != theirs.end(); ++it) {
    if (it->starts_with("insert-text \"\" ")) {
      auto next = it + 1;
      while (next != theirs.end() &&
             (*next == "notify::text-length" || *next == "notify::text" || *next == "changed")) {
        next = theirs.erase(next);
      }
    }
  }
  const auto without = [](std::vector<std::string> emissions) {
    std::erase(emissions, "changed");
    return emissions;
  };
  const auto ourChanged = std::count(ours.begin(), ours.end(), "changed");
  const auto theirChanged = std::count(theirs.begin(), theirs.end(), "changed");
  return without(ours) == without(theirs) && ourChanged <= theirChanged &&
         (ourChanged > 0) == (theirChanged > 0);
}

using Edit = std::function<void(GtkWidget*)>;

Edit Keys(std::vector<Stroke> strokes) {
  return [strokes](GtkWidget* entry) {
    for (const Stroke stroke : strokes) {
      Key(entry, stroke);
    }
  };
}

// A drop of text at the entry's right end, as a drag from another program delivers it: the
// motion, then the data. The context is not a real drag's: nothing is sent to a peer.
void Drop(GtkWidget* entry, const char* text) {
  auto* context = GDK_DRAG_CONTEXT(g_object_new(GDK_TYPE_DRAG_CONTEXT, nullptr));
  context->protocol = GDK_DRAG_PROTO_NONE;
  context->is_source = FALSE;
  context->actions = GDK_ACTION_COPY;
  context->suggested_action = GDK_ACTION_COPY;
  context->action = GDK_ACTION_COPY;
  context->targets = g_list_append(nullptr, gdk_atom_intern_static_string("UTF8_STRING"));
  // Its own window as the source's too: GDK asks the source's display of any drag.
  context->source_window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(entry)));
  context->dest_window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(entry)));
  GtkAllocation allocation{};
  gtk_widget_get_allocation(entry, &allocation);
  const gint x = allocation.width - 2;
  gboolean handled = FALSE;
  g_signal_emit_by_name(entry, "drag-motion", context, x, 5, GDK_CURRENT_TIME, &handled);
  GtkSelectionData data{};
  data.selection = gdk_atom_intern_static_string("XdndSelection");
  data.target = gdk_atom_intern_static_string("UTF8_STRING");
  data.type = data.target;
  data.format = 8;
  data.display = gdk_display_get_default();
  data.data = reinterpret_cast<guchar*>(const_cast<char*>(text));
  data.length = static_cast<gint>(strlen(text));
  g_signal_emit_by_name(entry, "drag-data-received", context, x, 5, &data, 0U, GDK_CURRENT_TIME);
  g_object_unref(context);
  Settle();
}

void Paste(GtkWidget* entry, const char* text) {
  gtk_clipboard_set_text(gtk_widget_get_clipboard(entry, GDK_SELECTION_CLIPBOARD), text, -1);
  Settle();
  Key(entry, {GDK_v, kCtrl});
}

class Contract : public Differential {
 public:
  // The same edit on both from the same state: the same emissions, and the same state after.
  // `oursOnly` and `theirsOnly`: emissions of one side that the other leaves out on purpose.
  void ExpectSame(const State& from, const Edit& edit, const std::string& name,
                  const std::vector<std::string>& oursOnly = {},
                  const std::vector<std::string>& theirsOnly = {}, bool sameState = true) {
    ExpectSameEmissions(from, edit, name, oursOnly, theirsOnly, sameState);
  }

  // The same, returning our emissions; ours stays on character boundaries whatever happened.
  std::vector<std::string> ExpectSameEmissions(const State& from, const Edit& edit,
                                               const std::string& name,
                                               const std::vector<std::string>& oursOnly,
                                               const std::vector<std::string>& theirsOnly,
                                               bool sameState) {
    std::array<std::vector<std::string>, 2> emissions;
    std::array<State, 2> after;
    for (std::size_t side = 0; side < 2; ++side) {
      GtkWidget* entry = side == 0 ? ours : theirs;
      SetState(entry, from);
      Settle();
      Emissions recorder(entry);
      emissions.at(side) = recorder.Of([&] { edit(entry); });
      after.at(side) = StateOf(entry);
    }
    if (sameState) {
      EXPECT_EQ(after[0], after[1]) << name;
    } else {
      EXPECT_EQ(after[0].text, after[1].text) << name;
    }
    EXPECT_TRUE(SameButForChanged(emissions[0], emissions[1], oursOnly, theirsOnly))
        << name << "\n  ours:" << Listed(emissions[0]) << "\n  theirs:" << Listed(emissions[1]);
    const GapBuffer& text = TextEntryBuffer(ours);
    for (const std::size_t place : {TextEntryCursor(ours), TextEntrySelectionBound(ours)}) {
      EXPECT_TRUE(place == text.Bytes() || (place < text.Bytes() && IsLeadByte(text.At(place))))
          << name << ": a place inside a character, byte " << place;
    }
    return emissions[0];
  }
};

// A drop at the end: ours selects what was dropped, the caret after it (as it always has); the
// toolkit's leaves the caret where it was. The text and the edit's own emissions are the same.
void ExpectSameDrop(Contract& test, const State& from, const char* text) {
  test.ExpectSame(
      from, [text](GtkWidget* e) { Drop(e, text); }, std::string("a drop of ") + text,
      {"notify::selection-bound", "notify::cursor-position", "notify::cursor-position"}, {}, false);
}

TEST_F(Contract, EveryEditEmitsAsTheToolkitsEntry) {
  struct Case {
    const char* name;
    State from;
    Edit edit;
    std::vector<std::string> oursOnly;    // deliberate: ours tells what the toolkit's does not
    std::vector<std::string> theirsOnly;  // deliberate: the toolkit's tells what did not happen
  };
  const std::vector<Case> cases{
      {"typing", At("ab", 1), Keys({Typed('x'), Typed(0x0436)})},
      {"typing over a selection", At("abcd", 1, 3), Keys({Typed('x')})},
      {"typing in overwrite mode, and at the end",
       At("abc", 1),
       Keys({{GDK_Insert}, Typed('x'), {GDK_End}, Typed('y'), {GDK_Insert}}),
       // The toolkit's Insert key changes overwrite-mode without telling its watchers.
       {"notify::overwrite-mode", "notify::overwrite-mode"}},
      {"Backspace and Delete", At("abcd", 2), Keys({{GDK_BackSpace}, {GDK_Delete}})},
      {"Backspace at the start, Delete at the end", At("ab", 0),
       Keys({{GDK_BackSpace}, {GDK_End}, {GDK_Delete}})},
      {"Backspace over a decomposed cluster", At("ae\u0301z", 3), Keys({{GDK_BackSpace}})},
      {"deletes by word, and of the selection", At("one two three", 5),
       Keys({{GDK_BackSpace, kCtrl}, {GDK_Delete, kCtrl}, {GDK_End, kShift}, {GDK_Delete}})},
      {"moves and selections", At("one two", 3),
       Keys({{GDK_Left}, {GDK_Right, kShift}, {GDK_Home}, {GDK_End, kShift}, {GDK_a, kCtrl}})},
      {"cut and paste", At("copy me", 0, 4), Keys({{GDK_x, kCtrl}, {GDK_End}, {GDK_v, kCtrl}})},
      {"paste over a selection", At("abc", 1, 2), [](GtkWidget* e) { Paste(e, "pasted"); }},
      {"set_text", At("old", 1),
       [](GtkWidget* e) { g_object_set(e, "text", "new text", nullptr); }},
      {"set_text of the same text", At("same", 1),
       [](GtkWidget* e) { g_object_set(e, "text", "same", nullptr); }},
      {"insert_text and delete_text from code", At("abc", 2),
       [](GtkWidget* e) {
         gint at = 1;
         gtk_editable_insert_text(GTK_EDITABLE(e), "XY", 2, &at);
         gtk_editable_delete_text(GTK_EDITABLE(e), 0, 2);
         gtk_editable_delete_text(GTK_EDITABLE(e), 1, -1);
       }},
      {"positions from code", At("abcdef", 0),
       [](GtkWidget* e) {
         gtk_editable_set_position(GTK_EDITABLE(e), 3);
         gtk_editable_select_region(GTK_EDITABLE(e), 1, 4);
         gtk_editable_set_position(GTK_EDITABLE(e), -1);
       }},
      {"properties", At("abc", 0),
       [](GtkWidget* e) {
         g_object_set(e, "overwrite-mode", TRUE, "xalign", 0.5F, "has-frame", FALSE, "width-chars",
                      5, nullptr);
         g_object_set(e, "overwrite-mode", FALSE, "xalign", 0.0F, "has-frame", TRUE, "width-chars",
                      -1, nullptr);
       }},
      {"max-length cuts the text and what is typed",
       At("abcdef", 6),
       [](GtkWidget* e) {
         g_object_set(e, "max-length", 4, nullptr);
         g_object_set(e, "max-length", 0, nullptr);
         Key(e, Typed('y'));
       },
       // Ours cuts through "delete-text", so that its watchers (the screen reader's object)
       // hear of it; the toolkit's cuts its buffer unseen.
       {"delete-text 4 6"}},
      {"max-length cuts a paste between characters", At("ab", 2),
       [](GtkWidget* e) {
         g_object_set(e, "max-length", 4, nullptr);
         Paste(e, "\u0436\u0451\u044f");
         g_object_set(e, "max-length", 0, nullptr);
       }},
  };
  for (const Case& c : cases) {
    ExpectSame(c.from, c.edit, c.name, c.oursOnly, c.theirsOnly);
  }
  // A drop: ours selects what was dropped, the caret after it (as it always has); the toolkit's
  // leaves the caret where it was. The text and the edit's own emissions are the same.
  ExpectSameDrop(*this, At("abc", 1), "dropped");
  // A key refused for max-length changes nothing, and ours says nothing of it (the toolkit's
  // tells of a new text, and "changed", all the same).
  g_object_set(ours, "max-length", 3, nullptr);
  SetState(ours, At("abc", 3));
  Emissions recorder(ours);
  EXPECT_EQ(recorder.Of([&] { Key(ours, Typed('x')); }),
            std::vector<std::string>{"insert-text \"x\" at 3"});
  EXPECT_EQ(StateOf(ours), At("abc", 3));
  g_object_set(ours, "max-length", 0, nullptr);
}

// A handler of "insert-text" that keeps only digits, as GTK's own documentation writes one: it
// inserts what it keeps itself, and stops the emission of the rest.
void DigitsOnly(GtkEditable* editable, const gchar* text, gint length, gint* position,
                gpointer data) {
  std::string digits;
  for (gint i = 0; i < length; ++i) {
    if (g_ascii_isdigit(text[i])) {
      digits += text[i];
    }
  }
  if (digits.size() == static_cast<std::size_t>(length)) {
    return;
  }
  g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(DigitsOnly), data);
  gtk_editable_insert_text(editable, digits.data(), static_cast<gint>(digits.size()), position);
  g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(DigitsOnly), data);
  g_signal_stop_emission_by_name(editable, "insert-text");
}

TEST_F(Contract, DigitsOnlyFilterWorksAsOnTheToolkitsEntry) {
  for (GtkWidget* entry : {ours, theirs}) {
    g_signal_connect(entry, "insert-text", G_CALLBACK(DigitsOnly), nullptr);
  }
  ExpectSame(At("", 0), Keys({Typed('a'), Typed('1'), Typed('b'), Typed('2')}), "typing");
  const auto pasteMixed = [](GtkWidget* e) { Paste(e, "x3y4"); };
  const auto pasteNone = [](GtkWidget* e) { Paste(e, "no digits"); };
  ExpectSame(At("12", 1), pasteMixed, "a paste");
  ExpectSame(At("12", 1, 2), pasteNone, "a paste of none");
  ExpectSameDrop(*this, At("12", 2), "5z6");
  SetState(ours, At("", 0));
  Key(ours, Typed('q'));
  Paste(ours, "7 8");
  Drop(ours, "nine 9");
  EXPECT_EQ(StateOf(ours).text, "789");
}

// Handlers that edit the entry themselves from inside "insert-text", stop it, or move its place:
// the entry stays consistent (the same text and places as the toolkit's entry, every place on a
// character boundary) and says "changed" once for each change.
TEST_F(Contract, HandlersThatEditTheEntryThemselves) {
  struct Case {
    const char* name;
    GCallback handler;
  };
  const std::vector<Case> cases{
      {"inserts text of its own first",
       G_CALLBACK(+[](GtkEditable* e, const gchar*, gint, gint*, gpointer data) {
         g_signal_handlers_block_by_func(e, data, data);
         gint at = 0;
         gtk_editable_insert_text(e, "[", 1, &at);
         g_signal_handlers_unblock_by_func(e, data, data);
       })},
      {"deletes the whole text first",
       G_CALLBACK(+[](GtkEditable* e, const gchar*, gint, gint*, gpointer data) {
         g_signal_handlers_block_by_func(e, data, data);
         gtk_editable_delete_text(e, 0, -1);
         g_signal_handlers_unblock_by_func(e, data, data);
       })},
      {"stops the emission", G_CALLBACK(+[](GtkEditable* e, const gchar*, gint, gint*, gpointer) {
         g_signal_stop_emission_by_name(e, "insert-text");
       })},
      {"moves the place to the start",
       G_CALLBACK(
           +[](GtkEditable*, const gchar*, gint, gint* position, gpointer) { *position = 0; })},
      {"moves the place past the end",
       G_CALLBACK(
           +[](GtkEditable*, const gchar*, gint, gint* position, gpointer) { *position = 1000; })},
  };
  for (const Case& c : cases) {
    std::array<gulong, 2> ids{};
    for (std::size_t side = 0; side < 2; ++side) {
      GtkWidget* entry = side == 0 ? ours : theirs;
      // The handler finds itself by its own address, passed as its data.
      ids.at(side) =
          g_signal_connect(entry, "insert-text", c.handler, reinterpret_cast<gpointer>(c.handler));
    }
    // One action, one "changed" at most.
    for (const auto& [edit, what] : std::vector<std::pair<Edit, std::string>>{
             {Keys({Typed('x')}), ", typing"},
             {[](GtkWidget* e) { Paste(e, "p\u00e9"); }, ", a paste over a selection"}}) {
      const std::vector<std::string> ourEmissions =
          ExpectSameEmissions(At("ab\u0436c", 1, 3), edit, c.name + what, {}, {}, true);
      EXPECT_LE(std::count(ourEmissions.begin(), ourEmissions.end(), "changed"), 1) << c.name;
    }
    for (std::size_t side = 0; side < 2; ++side) {
      g_signal_handler_disconnect(side == 0 ? ours : theirs, ids.at(side));
    }
  }
}

// A handler that hands on bytes that are not UTF-8: refused as a paste of them is, and the text
// stays as it was.
void InsertsInvalidUtf8(GtkEditable* editable, const gchar* /*text*/, gint /*length*/,
                        gint* position, gpointer data) {
  g_signal_stop_emission_by_name(editable, "insert-text");
  g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(InsertsInvalidUtf8), data);
  for (const char* bytes : {"\xff", "a\xc3", "\xed\xa0\x80"}) {
    g_signal_emit_by_name(editable, "insert-text", bytes, static_cast<gint>(strlen(bytes)),
                          position);
  }
  g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(InsertsInvalidUtf8), data);
}

TEST_F(Contract, InvalidUtf8FromAHandlerIsRefused) {
  SetState(ours, At("ab\u0436", 2));
  g_signal_connect(ours, "insert-text", G_CALLBACK(InsertsInvalidUtf8), nullptr);
  Emissions recorder(ours);
  const std::vector<std::string> emissions = recorder.Of([&] {
    Key(ours, Typed('x'));
    Paste(ours, "pasted");
  });
  EXPECT_EQ(StateOf(ours), At("ab\u0436", 2));
  EXPECT_EQ(std::count(emissions.begin(), emissions.end(), "changed"), 0) << Listed(emissions);
  gchar* text = gtk_editable_get_chars(GTK_EDITABLE(ours), 0, -1);
  EXPECT_TRUE(g_utf8_validate(text, -1, nullptr) != FALSE);
  g_free(text);
}

// What ours leaves out of GtkEntry's properties is absent, not half there; what it has reads back.
TEST_F(Contract, PropertiesReadBackAsSet) {
  g_object_set(ours, "text", "hello", "max-length", 3, "xalign", 0.25F, "width-chars", 7,
               "has-frame", FALSE, "im-module", "ipa", "overwrite-mode", TRUE, nullptr);
  gchar* text = nullptr;
  gchar* module = nullptr;
  guint length = 0;
  gint most = 0;
  gint width = 0;
  gfloat xalign = 0;
  gboolean frame = TRUE;
  gboolean overwrite = FALSE;
  g_object_get(ours, "text", &text, "text-length", &length, "max-length", &most, "xalign", &xalign,
               "width-chars", &width, "has-frame", &frame, "im-module", &module, "overwrite-mode",
               &overwrite, nullptr);
  EXPECT_STREQ(text, "hel");
  EXPECT_EQ(length, 3U);
  EXPECT_EQ(most, 3);
  EXPECT_FLOAT_EQ(xalign, 0.25F);
  EXPECT_EQ(width, 7);
  EXPECT_FALSE(frame);
  EXPECT_STREQ(module, "ipa");
  EXPECT_TRUE(overwrite);
  g_free(text);
  g_free(module);
  // Sized as the toolkit's entry for the same width-chars and frame.
  g_object_set(theirs, "width-chars", 7, "has-frame", FALSE, nullptr);
  GtkRequisition ourSize{};
  GtkRequisition theirSize{};
  gtk_widget_size_request(ours, &ourSize);
  gtk_widget_size_request(theirs, &theirSize);
  EXPECT_EQ(ourSize.width, theirSize.width);
  EXPECT_EQ(ourSize.height, theirSize.height);
  for (const char* leftOut : {"visibility", "invisible-char", "primary-icon-name", "buffer",
                              "progress-fraction", "truncate-multiline", "caps-lock-warning"}) {
    EXPECT_EQ(g_object_class_find_property(G_OBJECT_GET_CLASS(ours), leftOut), nullptr) << leftOut;
  }
}

// Seeded random sequences over a mixed alphabet and every editing key, ours against theirs
// after every step. NUMORA_DIFFERENTIAL_STEPS sets the length of each (default 400).
TEST_F(Differential, RandomSequencesMatchTheToolkitsEntry) {
  const std::vector<gunichar> alphabet{
      'a',    'Z',    ' ',    ',',     '.',     '7',     0x0436,  0x042F,  // Latin, Cyrillic
      0x05D0, 0x05E9, 0x0627, 0x0644,  0x0661,                             // Hebrew, Arabic
      0x0301, 0x0308, 0x200D, 0x1F468, 0x1F469, 0x1F1EB, 0x1F1F7,          // marks, ZWJ, flags
      0x0E01, 0x0E35, 0x0915, 0x094D,  0x0937,  0x093F,                    // Thai, Devanagari
  };
  const std::vector<Stroke> keys{
      {GDK_Left},
      {GDK_Right},
      {GDK_Left, kShift},
      {GDK_Right, kShift},
      {GDK_Left, kCtrl},
      {GDK_Right, kCtrl},
      {GDK_Left, kCtrl | kShift},
      {GDK_Right, kCtrl | kShift},
      {GDK_Home},
      {GDK_End},
      {GDK_Home, kShift},
      {GDK_End, kShift},
      {GDK_BackSpace},
      {GDK_Delete},
      {GDK_BackSpace, kCtrl},
      {GDK_Delete, kCtrl},
      {GDK_a, kCtrl},
      {GDK_slash, kCtrl},
      {GDK_backslash, kCtrl},
      {GDK_a, kCtrl | kShift},
      {GDK_Insert},
      {GDK_c, kCtrl},
      {GDK_x, kCtrl},
      {GDK_v, kCtrl},
      {GDK_Insert, kShift},
      {GDK_Delete, kShift},
  };
  const char* steps = g_getenv("NUMORA_DIFFERENTIAL_STEPS");
  const int length = steps != nullptr ? std::max(1, std::atoi(steps)) : 400;
  int deliberate = 0;
  for (const unsigned seed : {1U, 2U, 3U, 4U}) {
    std::mt19937 random(seed);
    std::vector<Stroke> strokes;
    for (int n = 0; n < length; ++n) {
      // Half typing, so that the text grows; half keys.
      if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
        strokes.push_back(Typed(
            alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)]));
      } else {
        strokes.push_back(
            keys[std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(random)]);
      }
    }
    deliberate += Compare(At("", 0), strokes, "seed " + std::to_string(seed));
    if (HasFailure()) {
      return;
    }
  }
  RecordProperty("deliberate_differences", deliberate);
}

}  // namespace
}  // namespace numora::forms
