// The entries' text store: no length cap, and bytes, characters and positions that agree under
// any sequence of edits, multi-byte characters included.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "forms/entry_buffer.hpp"
#include "forms/gobject_ptr.hpp"

namespace numora::forms {
namespace {

std::string Utf8(const std::u32string& text) {
  std::string bytes;
  for (const char32_t c : text) {
    std::array<gchar, 6> encoded{};
    bytes.append(encoded.data(), static_cast<std::size_t>(g_unichar_to_utf8(c, encoded.data())));
  }
  return bytes;
}

std::string TextOf(GtkEntryBuffer* buffer) {
  return {gtk_entry_buffer_get_text(buffer), gtk_entry_buffer_get_bytes(buffer)};
}

// Random inserts and deletes, each checked against a plain string of code points.
TEST(UnlimitedEntryBuffer, EditsAgreeWithAStringOfCharacters) {
  const GObjectPtr<GtkEntryBuffer> buffer(NewUnlimitedEntryBuffer());
  std::u32string model;
  // One, two, three and four bytes in UTF-8.
  constexpr std::array alphabet{U'1', U' ', U'a', U'Я', U'ё', U'€', U'😀'};
  std::mt19937 random(5);
  for (int step = 0; step < 2000; ++step) {
    const auto length = static_cast<guint>(model.size());
    const guint position = std::uniform_int_distribution<guint>(0, length + 2)(random);
    if (std::uniform_int_distribution<int>(0, 2)(random) != 0) {
      std::u32string piece(std::uniform_int_distribution<std::size_t>(1, 6)(random), U'?');
      for (char32_t& c : piece) {
        c = alphabet[std::uniform_int_distribution<std::size_t>(0, 6)(random)];
      }
      const std::string bytes = Utf8(piece);
      const guint inserted = gtk_entry_buffer_insert_text(buffer.get(), position, bytes.c_str(),
                                                          static_cast<gint>(piece.size()));
      ASSERT_EQ(inserted, piece.size());
      model.insert(std::min<std::size_t>(position, model.size()), piece);
    } else {
      const guint count = std::uniform_int_distribution<guint>(0, 5)(random);
      gtk_entry_buffer_delete_text(buffer.get(), position, static_cast<gint>(count));
      if (position < model.size()) {
        model.erase(position, count);
      }
    }
    ASSERT_EQ(TextOf(buffer.get()), Utf8(model)) << "after step " << step;
    ASSERT_EQ(gtk_entry_buffer_get_length(buffer.get()), model.size()) << "after step " << step;
  }
}

// GTK's own buffer stops at 65,534 bytes without a word; ours keeps a megabyte and more.
TEST(UnlimitedEntryBuffer, KeepsTextsPastGtksCap) {
  std::string text;
  while (text.size() < (std::size_t{1} << 20)) {
    text += "Я 12.03.1985 ";
  }
  const GObjectPtr<GtkEntryBuffer> capped(gtk_entry_buffer_new(nullptr, 0));
  gtk_entry_buffer_set_text(capped.get(), text.c_str(), -1);
  ASSERT_LT(gtk_entry_buffer_get_bytes(capped.get()), text.size()) << "GTK no longer caps";

  const GObjectPtr<GtkEntryBuffer> buffer(NewUnlimitedEntryBuffer());
  gtk_entry_buffer_set_text(buffer.get(), text.c_str(), -1);
  EXPECT_EQ(TextOf(buffer.get()), text);
  EXPECT_EQ(gtk_entry_buffer_get_length(buffer.get()),
            static_cast<guint>(g_utf8_strlen(text.c_str(), -1)));
  // The end is found at once; a place in the middle is reached from the nearer end.
  gtk_entry_buffer_insert_text(buffer.get(), gtk_entry_buffer_get_length(buffer.get()), "!", 1);
  gtk_entry_buffer_delete_text(buffer.get(), 1, 1);
  EXPECT_EQ(TextOf(buffer.get()), "Я" + text.substr(3) + "!");
}

}  // namespace
}  // namespace numora::forms
