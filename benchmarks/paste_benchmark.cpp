// How long a long pasted text takes to show its result, and what one more keystroke costs then;
// and how much of each is the rule itself. Runs the calculator window on a real X server:
//   tests/tools/with-x.sh build/benchmarks/paste_benchmark [ROUNDS]   (default 3; 10 MiB: once)
// The paste comes from another client (xclip owns the clipboard), as from a user's editor.
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "rule/evaluation.hpp"
#include "unit1.hpp"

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

// The rule alone on the same bytes: the best of a few runs.
double RuleMilliseconds(std::string_view text) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const Clock::time_point start = Clock::now();
    volatile auto digit = numora::EvaluateText(numora::BytesOf(text), true).NumberText.size();
    (void)digit;
    best = std::min(best, MillisecondsSince(start));
  }
  return best;
}

std::string TextOfSize(std::size_t size) {
  const std::string sample = "Numora считает 12.03.1985 ";
  std::string text;
  text.reserve(size + sample.size());
  while (text.size() < size) {
    text += sample;
  }
  // Cut at a character boundary, so that the text stays valid UTF-8.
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

}  // namespace

int main(int argc, char* argv[]) {
  if (gtk_init_check(&argc, &argv) == FALSE) {
    std::fprintf(stderr, "no display: run through tests/tools/with-x.sh\n");
    return 1;
  }
  numora::TForm1 form;
  form.Create();
  form.Show();
  SettleAndSync();
  GtkWidget* entry = form.Edit1->Handle();
  gtk_widget_grab_focus(entry);

  std::printf("%10s %10s %16s %11s %20s %11s\n", "pasted", "rule", "paste to shown", "rule share",
              "one more keystroke", "rule share");
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 3;
  for (const std::size_t size :
       {std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{10} << 20}) {
    const std::string text = TextOfSize(size);
    gchar* file = nullptr;
    const gint fd = g_file_open_tmp("paste-XXXXXX", &file, nullptr);
    g_file_set_contents(file, text.data(), static_cast<gssize>(text.size()), nullptr);
    close(fd);

    std::vector<double> pastes;
    std::vector<double> keys;
    // At 10 MiB one round takes minutes: once is enough to see it.
    const int rounds = size > (std::size_t{1} << 20) ? 1 : repetitions;
    for (int i = 0; i < rounds; ++i) {
      gtk_editable_delete_text(GTK_EDITABLE(entry), 0, -1);
      SettleAndSync();
      // xclip owns the clipboard until another client takes it; -quiet keeps it in the foreground.
      std::array<const gchar*, 7> xclip{"xclip", "-quiet", "-selection", "clipboard",
                                        "-i",    file,     nullptr};
      GPid clip = 0;
      g_spawn_async(
          nullptr, const_cast<gchar**>(xclip.data()), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                   G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, &clip, nullptr);
      g_usleep(300000);

      const Clock::time_point pasted = Clock::now();
      g_signal_emit_by_name(entry, "paste-clipboard");
      // The text arrives asynchronously, in pieces; the result is shown once the entry has it.
      // Wakes the loop now and then, so that a paste that never arrives is noticed.
      const guint tick = g_timeout_add(
          100, [](gpointer) -> gboolean { return TRUE; }, nullptr);
      while (form.Edit1->Text().size() < text.size()) {
        if (MillisecondsSince(pasted) > 600e3) {
          std::fprintf(stderr, "the paste did not arrive whole: %zu of %zu bytes\n",
                       form.Edit1->Text().size(), text.size());
          return 1;
        }
        gtk_main_iteration();
      }
      g_source_remove(tick);
      SettleAndSync();
      pastes.push_back(MillisecondsSince(pasted));

      const Clock::time_point typed = Clock::now();
      gtk_test_widget_send_key(entry, gdk_unicode_to_keyval(U'7'), static_cast<GdkModifierType>(0));
      SettleAndSync();
      keys.push_back(MillisecondsSince(typed));
      kill(clip, SIGTERM);
      waitpid(clip, nullptr, 0);
      g_spawn_close_pid(clip);
    }
    if (form.Edit1->Text().size() != text.size() + 1) {
      std::fprintf(stderr, "the entry holds %zu bytes, not %zu\n", form.Edit1->Text().size(),
                   text.size() + 1);
      return 1;
    }
    const double rule = RuleMilliseconds(form.Edit1->Text());
    const double paste = Median(pastes);
    const double key = Median(keys);
    std::printf("%7zu KiB %7.3f ms %13.1f ms %10.5f%% %17.1f ms %10.5f%%\n", size >> 10, rule,
                paste, 100 * rule / paste, key, 100 * rule / key);
    std::fflush(stdout);
    g_unlink(file);
    g_free(file);
  }
  return 0;
}
