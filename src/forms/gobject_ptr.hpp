// Owning pointer for GObject references: one unref, at scope end.
#pragma once

#include <glib-object.h>

#include <memory>

namespace numora::forms {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace numora::forms
