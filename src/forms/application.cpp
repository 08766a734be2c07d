#include "forms/application.hpp"

#include <gtk/gtk.h>

#include <string>

#include "forms/gobject_ptr.hpp"

namespace numora::forms {

TApplication& Application() {
  // Never destroyed. GDK ends the program with exit(1) when the display goes away (or on an X
  // error it does not forgive); a destructor run from there would dispose the windows, and the
  // entry's unrealize would wait for ever for an answer from a server that is gone. The windows
  // go at the end of Run(), while there is a display to tell.
  static auto* const application = new TApplication();
  return *application;
}

TXErrorPolicy& ApplicationXErrorPolicy() {
  return Application().XErrors();
}

TApplication::~TApplication() {
  DestroyForms();
}

void TApplication::SetTitle(std::string_view title) {
  g_set_application_name(std::string(title).c_str());
}

void TApplication::Initialize(int& argc, char**& argv, std::string_view iconResource) {
  gtk_init(&argc, &argv);
  xErrors_.Install();
  GError* error = nullptr;
  const GObjectPtr<GdkPixbuf> icon(
      gdk_pixbuf_new_from_resource(std::string(iconResource).c_str(), &error));
  if (!icon) {
    // The icon is carried in the executable, so this is a broken build, not a user's problem.
    g_error("cannot load the application icon: %s", error->message);
  }
  gtk_window_set_default_icon(icon.get());
}

void TApplication::Run() {
  if (!forms_.empty() && !terminated_) {
    forms_.front()->Show();
    gtk_main();
  }
  DestroyForms();
}

bool TApplication::IsMainForm(const TForm& form) const {
  return !forms_.empty() && forms_.front().get() == &form;
}

void TApplication::FormClosed(TForm& form) {
  if (IsMainForm(form)) {
    Terminate();
  } else {
    form.Hide();
  }
}

void TApplication::FormDestroyed(TForm& form) {
  // Without its main window the program has nothing left to show: it ends as if it were closed.
  if (IsMainForm(form)) {
    Terminate();
  }
}

void TApplication::Terminate() {
  if (terminated_) {
    return;
  }
  terminated_ = true;
  for (const auto& form : forms_) {
    form->Hide();
  }
  // Ends the innermost loop; a modal loop, on its way out, ends the one it was started from.
  if (gtk_main_level() > 0) {
    gtk_main_quit();
  }
}

std::string TApplication::UniqueWindowName(std::string_view className) {
  auto [found, first] = windowsOfClass_.try_emplace(std::string(className), 0);
  const int number = ++found->second;
  return first ? std::string(className) : std::string(className) + "-" + std::to_string(number);
}

void TApplication::DestroyForms() {
  while (!forms_.empty()) {
    forms_.pop_back();
  }
}

}  // namespace numora::forms
