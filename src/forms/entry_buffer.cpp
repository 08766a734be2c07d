#include "forms/entry_buffer.hpp"

namespace numora::forms {

namespace {

// GObject needs C layouts: the parent instance and class come first.
struct UnlimitedEntryBuffer {
  GtkEntryBuffer parent;
  GString* text;  // UTF-8, always NUL-terminated
  guint chars;    // characters in text, kept with every edit so that length costs nothing
};

struct UnlimitedEntryBufferClass {
  GtkEntryBufferClass parent;
};

// Registers the type on first use, and keeps the parent's class for chaining up.
G_DEFINE_TYPE(UnlimitedEntryBuffer, unlimited_entry_buffer, GTK_TYPE_ENTRY_BUFFER)

UnlimitedEntryBuffer* Self(GtkEntryBuffer* buffer) {
  return G_TYPE_CHECK_INSTANCE_CAST(buffer, unlimited_entry_buffer_get_type(),
                                    UnlimitedEntryBuffer);
}

// Byte offset of a character position. Typing happens mostly at the end of the text, so the
// end is found at once and other places are walked to from the nearer end.
gsize ByteOffset(const UnlimitedEntryBuffer* self, guint position) {
  const gchar* text = self->text->str;
  if (position >= self->chars) {
    return self->text->len;
  }
  if (position <= self->chars / 2) {
    return static_cast<gsize>(g_utf8_offset_to_pointer(text, position) - text);
  }
  const gchar* end = text + self->text->len;
  const auto back = -static_cast<glong>(self->chars - position);
  return static_cast<gsize>(g_utf8_offset_to_pointer(end, back) - text);
}

const gchar* GetText(GtkEntryBuffer* buffer, gsize* bytes) {
  const UnlimitedEntryBuffer* self = Self(buffer);
  if (bytes != nullptr) {
    *bytes = self->text->len;
  }
  return self->text->str;
}

guint GetLength(GtkEntryBuffer* buffer) {
  return Self(buffer)->chars;
}

// GtkEntryBuffer has already brought position and count into the text and counted the
// characters, for insertions and deletions alike.
guint InsertText(GtkEntryBuffer* buffer, guint position, const gchar* chars, guint count) {
  UnlimitedEntryBuffer* self = Self(buffer);
  const auto bytes = static_cast<gssize>(g_utf8_offset_to_pointer(chars, count) - chars);
  g_string_insert_len(self->text, static_cast<gssize>(ByteOffset(self, position)), chars, bytes);
  self->chars += count;
  gtk_entry_buffer_emit_inserted_text(buffer, position, chars, count);
  return count;
}

guint DeleteText(GtkEntryBuffer* buffer, guint position, guint count) {
  UnlimitedEntryBuffer* self = Self(buffer);
  if (count == 0) {
    return 0;
  }
  const gsize start = ByteOffset(self, position);
  const gsize end = ByteOffset(self, position + count);
  g_string_erase(self->text, static_cast<gssize>(start), static_cast<gssize>(end - start));
  self->chars -= count;
  gtk_entry_buffer_emit_deleted_text(buffer, position, count);
  return count;
}

void Finalize(GObject* object) {
  g_string_free(Self(GTK_ENTRY_BUFFER(object))->text, TRUE);
  G_OBJECT_CLASS(unlimited_entry_buffer_parent_class)->finalize(object);
}

void unlimited_entry_buffer_class_init(UnlimitedEntryBufferClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = Finalize;
  GtkEntryBufferClass* buffer = GTK_ENTRY_BUFFER_CLASS(klass);
  buffer->get_text = GetText;
  buffer->get_length = GetLength;
  buffer->insert_text = InsertText;
  buffer->delete_text = DeleteText;
}

void unlimited_entry_buffer_init(UnlimitedEntryBuffer* self) {
  self->text = g_string_new(nullptr);
  self->chars = 0;
}

}  // namespace

GtkEntryBuffer* NewUnlimitedEntryBuffer() {
  return GTK_ENTRY_BUFFER(g_object_new(unlimited_entry_buffer_get_type(), nullptr));
}

}  // namespace numora::forms
