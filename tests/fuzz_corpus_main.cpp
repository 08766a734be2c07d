// Runs a fuzzer's input function over every file of a seed corpus, once each, as a plain program:
// the model's checks abort on the first difference, so a fault the seeds reach fails here, in the
// quick tier, without the fuzzer's engine or its time.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIRECTORY\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  GDir* dir = g_dir_open(argv[1], 0, &error);
  if (dir == nullptr) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
    return 1;
  }
  int inputs = 0;
  while (const gchar* name = g_dir_read_name(dir)) {
    gchar* path = g_build_filename(argv[1], name, nullptr);
    gchar* contents = nullptr;
    gsize length = 0;
    const bool read = g_file_get_contents(path, &contents, &length, &error) != FALSE;
    g_free(path);
    if (!read) {
      std::fprintf(stderr, "%s\n", error->message);
      g_error_free(error);
      g_dir_close(dir);
      return 1;
    }
    std::printf("%s (%zu bytes)\n", name, static_cast<std::size_t>(length));
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(contents), length);
    g_free(contents);
    ++inputs;
  }
  g_dir_close(dir);
  // An empty or misnamed corpus would pass having checked nothing.
  if (inputs == 0) {
    std::fprintf(stderr, "no inputs in %s\n", argv[1]);
    return 1;
  }
  std::printf("%d inputs, no difference from the model\n", inputs);
  return 0;
}
