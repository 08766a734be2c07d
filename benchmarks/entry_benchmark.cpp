// What the calculator's entry costs a user at 1 KiB, 64 KiB, 1 MiB and 10 MiB of text: a key typed
// at the end and in the middle, Backspace, Left and Right, Shift+Home, Ctrl+A then Ctrl+C, a
// redraw, a paste from another client, and the CPU the idle window takes with the caret blinking.
// Each figure is wall time from the key's delivery until the window is redrawn and the X server
// is done drawing, the median of several rounds. The toolkit's own entry at 1 KiB, measured in
// the same run, is the baseline. With "paste": a 100 MiB paste of ASCII and of Cyrillic text
// from this process's own clipboard, against the toolkit handing the same text to a reader that
// does nothing with it. Needs an X server:
//   tests/tools/with-x.sh build/benchmarks/entry_benchmark [ROUNDS]   (default 21)
//   tests/tools/with-x.sh build/benchmarks/entry_benchmark paste [ROUNDS]   (default 5)
#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/text_entry.hpp"
#include "gtk_support.hpp"
#include "rule/evaluation.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Everything queued handled, the window redrawn, and the X server done drawing it.
void SettleAndSync() {
  do {
    while (gtk_events_pending() != FALSE) {
      gtk_main_iteration();
    }
    gdk_window_process_all_updates();
    gdk_display_sync(gdk_display_get_default());
  } while (gtk_events_pending() != FALSE);
}

std::string TextOfSize(std::size_t size, std::string_view sample = "Numora считает 12.03.1985 ") {
  std::string text;
  text.reserve(size + sample.size());
  while (text.size() < size) {
    text += sample;
  }
  std::size_t end = size;
  while ((static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
    --end;
  }
  text.resize(end);
  return text;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A key as the keyboard delivers it: to the toplevel, which hands it to the focused widget.
void Press(GtkWidget* toplevel, guint keyval, guint state = 0) {
  numora::testing_support::PressKey(gtk_widget_get_window(toplevel), keyval, state,
                                    gtk_main_do_event);
}

// One entry under test, ours or the toolkit's, each in a window of the calculator's size whose
// change handler runs the rule on the whole text and sets two labels, as the calculator does.
struct Subject {
  const char* name;
  GtkWidget* toplevel;
  GtkWidget* entry;
};

// The text as the calculator reads it: ours where it lies, in two pieces; the toolkit's whole.
numora::forms::TextPieces TextOf(GtkWidget* entry) {
  if (numora::forms::IsTextEntry(entry)) {
    return numora::forms::TextEntryText(entry);
  }
  GtkEntryBuffer* buffer = gtk_entry_get_buffer(GTK_ENTRY(entry));
  return {{gtk_entry_buffer_get_text(buffer), gtk_entry_buffer_get_bytes(buffer)}, {}};
}

Subject InWindow(const char* name, GtkWidget* entry) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);
  gtk_widget_set_size_request(entry, 312, 24);
  gtk_fixed_put(GTK_FIXED(fixed), entry, 40, 56);
  GtkWidget* digit = gtk_label_new("");
  GtkWidget* verdict = gtk_label_new("");
  gtk_fixed_put(GTK_FIXED(fixed), digit, 408, 61);
  gtk_fixed_put(GTK_FIXED(fixed), verdict, 296, 104);
  g_object_set_data(G_OBJECT(entry), "digit", digit);
  g_object_set_data(G_OBJECT(entry), "verdict", verdict);
  g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer) {
                     const numora::forms::TextPieces text = TextOf(GTK_WIDGET(editable));
                     const numora::TEvaluation result = numora::EvaluateText(
                         numora::BytesOf(text.first), numora::BytesOf(text.second), true);
                     gtk_label_set_text(GTK_LABEL(g_object_get_data(G_OBJECT(editable), "digit")),
                                        std::string(result.NumberText).c_str());
                     gtk_label_set_text(GTK_LABEL(g_object_get_data(G_OBJECT(editable), "verdict")),
                                        std::string(result.VerdictText).c_str());
                   }),
                   nullptr);
  gtk_window_set_default_size(GTK_WINDOW(window), 482, 216);
  gtk_widget_show_all(window);
  return {name, window, entry};
}

std::size_t TextSize(GtkWidget* entry) {
  return TextOf(entry).size();
}

// Puts the text on the clipboard from another client and pastes it with Ctrl+V; the time from
// the key to the text shown in full.
double Paste(const Subject& subject, const std::string& text) {
  gtk_clipboard_clear(gtk_widget_get_clipboard(subject.entry, GDK_SELECTION_CLIPBOARD));
  SettleAndSync();
  gchar* file = nullptr;
  const gint fd = g_file_open_tmp("paste-XXXXXX", &file, nullptr);
  g_file_set_contents(file, text.data(), static_cast<gssize>(text.size()), nullptr);
  close(fd);
  std::array<const gchar*, 7> xclip{"xclip", "-quiet", "-selection", "clipboard",
                                    "-i",    file,     nullptr};
  GPid clip = 0;
  g_spawn_async(nullptr, const_cast<gchar**>(xclip.data()), nullptr,
                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                         G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, &clip, nullptr);
  // Wait until xclip owns the clipboard (after a Ctrl+C this process did).
  const GdkAtom clipboard = gdk_atom_intern_static_string("CLIPBOARD");
  GtkClipboard* board = gtk_widget_get_clipboard(subject.entry, clipboard);
  while (gdk_selection_owner_get(clipboard) != nullptr ||
         gtk_clipboard_wait_is_text_available(board) == FALSE) {
    g_usleep(10000);
  }
  gtk_editable_delete_text(GTK_EDITABLE(subject.entry), 0, -1);
  SettleAndSync();
  const Clock::time_point start = Clock::now();
  Press(subject.toplevel, GDK_v, GDK_CONTROL_MASK);
  const auto keepTicking = [](gpointer) -> gboolean { return TRUE; };
  const guint tick = g_timeout_add(10, keepTicking, nullptr);
  while (TextSize(subject.entry) < text.size() && MillisecondsSince(start) < 120e3) {
    gtk_main_iteration();
  }
  g_source_remove(tick);
  SettleAndSync();
  const double took = MillisecondsSince(start);
  kill(clip, SIGTERM);
  waitpid(clip, nullptr, 0);
  g_spawn_close_pid(clip);
  g_unlink(file);
  g_free(file);
  if (TextSize(subject.entry) != text.size()) {
    std::fprintf(stderr, "%s: the paste did not arrive whole\n", subject.name);
    std::exit(1);
  }
  return took;
}

// The toolkit hands a selection this process owns to its reader directly, with no X server in
// between: what is left is the toolkit's copy of the text and what the reader does with it.
// The reader is the entry (Ctrl+V, until the text is shown), or one that only receives the text.
double OwnClipboardPaste(const Subject& subject, const std::string& text, bool intoEntry) {
  GtkClipboard* board = gtk_widget_get_clipboard(subject.entry, GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(board, text.data(), static_cast<gint>(text.size()));
  gtk_editable_delete_text(GTK_EDITABLE(subject.entry), 0, -1);
  SettleAndSync();
  const Clock::time_point start = Clock::now();
  if (intoEntry) {
    Press(subject.toplevel, GDK_v, GDK_CONTROL_MASK);
  } else {
    bool received = false;
    gtk_clipboard_request_contents(
        board, gdk_atom_intern_static_string("UTF8_STRING"),
        [](GtkClipboard*, GtkSelectionData*, gpointer done) { *static_cast<bool*>(done) = true; },
        &received);
    while (!received) {
      gtk_main_iteration();
    }
  }
  SettleAndSync();
  const double took = MillisecondsSince(start);
  if (intoEntry && TextSize(subject.entry) != text.size()) {
    std::fprintf(stderr, "%s: the paste did not arrive whole\n", subject.name);
    std::exit(1);
  }
  return took;
}

int PasteMain(const Subject& ours, int rounds) {
  gtk_window_present(GTK_WINDOW(ours.toplevel));
  gtk_widget_grab_focus(ours.entry);
  std::printf("%-28s %16s %16s %10s\n", "100 MiB, ms (median)", "toolkit's hand-over",
              "paste, shown", "ratio");
  for (const auto& [name, sample] :
       {std::pair{"ASCII", "Numora counts 12.03.1985 "},
        std::pair{"Cyrillic", "съешь же ещё этих мягких французских булок "}}) {
    const std::string text = TextOfSize(100U << 20, sample);
    std::vector<double> handOver;
    std::vector<double> paste;
    for (int round = 0; round < rounds; ++round) {
      handOver.push_back(OwnClipboardPaste(ours, text, false));
      paste.push_back(OwnClipboardPaste(ours, text, true));
    }
    std::printf("%-28s %16.1f %16.1f %9.2f x\n", name, Median(handOver), Median(paste),
                Median(paste) / Median(handOver));
  }
  return 0;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU of this process and of the X server (when with-x.sh says which it is), in clock ticks.
long long ServerTicks() {
  const char* pid = std::getenv("WITH_X_SERVER_PID");
  if (pid == nullptr) {
    return 0;
  }
  gchar* stat = nullptr;
  if (g_file_get_contents((std::string("/proc/") + pid + "/stat").c_str(), &stat, nullptr,
                          nullptr) == FALSE) {
    return 0;
  }
  // Fields 14 and 15 (utime, stime) follow the command name in parentheses.
  const char* after = std::strrchr(stat, ')');
  long long utime = 0;
  long long stime = 0;
  std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime, &stime);
  g_free(stat);
  return utime + stime;
}

struct Row {
  std::string what;
  std::vector<double> ms;  // one per column
};

}  // namespace

int main(int argc, char* argv[]) {
  if (gtk_init_check(&argc, &argv) == FALSE) {
    std::fprintf(stderr, "no display: run through tests/tools/with-x.sh\n");
    return 1;
  }
  const bool pasteOnly = argc > 1 && std::string_view(argv[1]) == "paste";
  const int firstNumber = pasteOnly ? 2 : 1;
  const int rounds = argc > firstNumber ? std::atoi(argv[firstNumber]) : pasteOnly ? 5 : 21;
  // The caret blinks as on a desktop, and keeps blinking for the idle measurement.
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", TRUE, "gtk-cursor-blink-timeout",
               3600, nullptr);
  const Subject ours = InWindow("our entry", numora::forms::NewTextEntry());
  if (pasteOnly) {
    SettleAndSync();
    return PasteMain(ours, rounds);
  }
  const Subject theirs = InWindow("toolkit entry", gtk_entry_new());
  SettleAndSync();

  struct Column {
    const Subject* subject;
    std::size_t size;
  };
  const std::vector<Column> columns{{&theirs, 1U << 10},
                                    {&ours, 1U << 10},
                                    {&ours, 64U << 10},
                                    {&ours, 1U << 20},
                                    {&ours, 10U << 20}};
  const std::array<const char*, 10> names{
      "key at the end", "key in the middle", "Backspace", "Left",  "Right",
      "Shift+Home",     "Ctrl+A, Ctrl+C",    "redraw",    "paste", "idle CPU, % of a core"};
  std::vector<Row> rows;
  rows.reserve(names.size());
  for (const char* name : names) {
    rows.push_back({name, {}});
  }
  for (const Column& column : columns) {
    const Subject& s = *column.subject;
    const std::string text = TextOfSize(column.size);
    gtk_window_present(GTK_WINDOW(s.toplevel));
    gtk_widget_grab_focus(s.entry);
    const double paste = Paste(s, text);
    GtkEditable* editable = GTK_EDITABLE(s.entry);
    const gint length =
        static_cast<gint>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
    std::array<std::vector<double>, 8> samples;
    const auto time = [&](std::vector<double>& into, auto action) {
      SettleAndSync();
      const Clock::time_point start = Clock::now();
      action();
      SettleAndSync();
      into.push_back(MillisecondsSince(start));
    };
    for (int round = 0; round < rounds; ++round) {
      gtk_editable_set_position(editable, -1);
      time(samples[0], [&] { Press(s.toplevel, GDK_7); });
      time(samples[2], [&] { Press(s.toplevel, GDK_BackSpace); });
      gtk_editable_set_position(editable, length / 2);
      time(samples[1], [&] { Press(s.toplevel, GDK_7); });
      Press(s.toplevel, GDK_BackSpace);
      time(samples[3], [&] { Press(s.toplevel, GDK_Left); });
      time(samples[4], [&] { Press(s.toplevel, GDK_Right); });
      gtk_editable_set_position(editable, -1);
      time(samples[5], [&] { Press(s.toplevel, GDK_Home, GDK_SHIFT_MASK); });
      time(samples[6], [&] {
        Press(s.toplevel, GDK_a, GDK_CONTROL_MASK);
        Press(s.toplevel, GDK_c, GDK_CONTROL_MASK);
      });
      gtk_editable_set_position(editable, -1);
      time(samples[7], [&] {
        gtk_widget_queue_draw(s.entry);
        gdk_window_process_all_updates();
      });
    }
    if (TextSize(s.entry) != text.size()) {
      std::fprintf(stderr, "%s: the text changed under the benchmark\n", s.name);
      return 1;
    }
    // Idle with the caret blinking: three seconds of the loop, the CPU of this process and of
    // the X server that draws for it.
    SettleAndSync();
    const double cpu = CpuSeconds();
    const long long server = ServerTicks();
    const Clock::time_point idle = Clock::now();
    while (MillisecondsSince(idle) < 3000) {
      gtk_main_iteration_do(FALSE);
      g_usleep(1000);
    }
    const double wall = MillisecondsSince(idle) / 1000;
    const double used =
        CpuSeconds() - cpu +
        static_cast<double>(ServerTicks() - server) / static_cast<double>(sysconf(_SC_CLK_TCK));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      rows[i].ms.push_back(Median(samples[i]));
    }
    rows[8].ms.push_back(paste);
    rows[9].ms.push_back(100 * used / wall);
    std::fprintf(stderr, "%s, %zu KiB done\n", s.name, column.size >> 10);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);

  std::printf("%-24s %14s %12s %12s %12s %12s   %s\n", "ms (median)", "toolkit 1 KiB", "ours 1 KiB",
              "ours 64 KiB", "ours 1 MiB", "ours 10 MiB", "10 MiB / 1 KiB, ours 1 KiB / toolkit");
  for (const Row& row : rows) {
    std::printf("%-24s", row.what.c_str());
    for (const double ms : row.ms) {
      std::printf(" %12.3f", ms);
    }
    std::printf("   %6.2f x   %6.2f x\n", row.ms[4] / std::max(row.ms[1], 1e-6),
                row.ms[1] / std::max(row.ms[0], 1e-6));
  }
  std::printf(
      "peak resident memory of this process: %ld MB (10 MiB of text held three times: "
      "the benchmark's copy, the clipboard file's, the entry's)\n",
      usage.ru_maxrss / 1024);
  return 0;
}
