// Our entry against the toolkit's own, fed the same events: scripted cases (each behaviour where
// they once differed, the Emacs key theme, rc bindings, an input method's preedit, the overwrite
// caret by pixels, the context menu) and seeded random sequences over many scripts, comparing the
// text, the caret and the selection after every step. Where ours differs on purpose, the
// difference is on the allow-list below, with the reason.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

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
        if (DeliberateDifference(state, strokes[step]) != nullptr) {
          ++deliberate;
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
  int clicked = 0;
  g_signal_connect(button, "clicked",
                   G_CALLBACK(+[](GtkWidget*, gpointer count) { ++*static_cast<int*>(count); }),
                   &clicked);
  Key(ours, {GDK_Return});
  g_usleep(gulong{400} * 1000);  // a button clicks a moment after it is activated
  Settle();
  EXPECT_EQ(clicked, 0) << "not without activates-default, as in the toolkit's entry";
  g_object_set(ours, "activates-default", TRUE, nullptr);
  Key(ours, {GDK_Return});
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
    const guint waker = g_timeout_add(
        50, [](gpointer) { return gboolean{TRUE}; }, nullptr);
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
