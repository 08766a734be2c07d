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

GType UnlimitedEntryBufferType();

UnlimitedEntryBuffer* Self(GtkEntryBuffer* buffer) {
  return G_TYPE_CHECK_INSTANCE_CAST(buffer, UnlimitedEntryBufferType(), UnlimitedEntryBuffer);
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

// GtkEntryBuffer has already brought position into the text and counted the characters.
guint InsertText(GtkEntryBuffer* buffer, guint position, const gchar* chars, guint count) {
  UnlimitedEntryBuffer* self = Self(buffer);
  position = MIN(position, self->chars);
  const auto bytes = static_cast<gssize>(g_utf8_offset_to_pointer(chars, count) - chars);
  g_string_insert_len(self->text, static_cast<gssize>(ByteOffset(self, position)), chars, bytes);
  self->chars += count;
  gtk_entry_buffer_emit_inserted_text(buffer, position, chars, count);
  return count;
}

guint DeleteText(GtkEntryBuffer* buffer, guint position, guint count) {
  UnlimitedEntryBuffer* self = Self(buffer);
  position = MIN(position, self->chars);
  count = MIN(count, self->chars - position);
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
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void ClassInit(gpointer klass, gpointer /*data*/) {
  G_OBJECT_CLASS(klass)->finalize = Finalize;
  GtkEntryBufferClass* buffer = GTK_ENTRY_BUFFER_CLASS(klass);
  buffer->get_text = GetText;
  buffer->get_length = GetLength;
  buffer->insert_text = InsertText;
  buffer->delete_text = DeleteText;
}

void InstanceInit(GTypeInstance* instance, gpointer /*klass*/) {
  auto* self = reinterpret_cast<UnlimitedEntryBuffer*>(instance);
  self->text = g_string_new(nullptr);
  self->chars = 0;
}

GType UnlimitedEntryBufferType() {
  // Registered once, on first use; the type system owns it from then on.
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_ENTRY_BUFFER, "NumoraUnlimitedEntryBuffer", sizeof(UnlimitedEntryBufferClass),
      ClassInit, sizeof(UnlimitedEntryBuffer), InstanceInit, static_cast<GTypeFlags>(0));
  return type;
}

}  // namespace

GtkEntryBuffer* NewUnlimitedEntryBuffer() {
  return GTK_ENTRY_BUFFER(g_object_new(UnlimitedEntryBufferType(), nullptr));
}

}  // namespace numora::forms
