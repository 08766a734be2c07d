// The text store of our entries. GTK's own entry buffer keeps at most 65,534 bytes and silently
// drops the rest of a longer paste; this one keeps whatever it is given.
#pragma once

#include <gtk/gtk.h>

namespace numora::forms {

// A new entry buffer without a length cap of its own; the caller owns the reference.
GtkEntryBuffer* NewUnlimitedEntryBuffer();

}  // namespace numora::forms
