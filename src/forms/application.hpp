// The application object: the program's title and icon, the windows it owns, the event loop.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forms/form.hpp"
#include "forms/x_errors.hpp"

namespace numora::forms {

class TApplication {
 public:
  TApplication() = default;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;
  ~TApplication();

  // The name the desktop shows for the program; set it before any window exists.
  void SetTitle(std::string_view title);
  // Connects to the display, puts the X error policy in place and makes the icon resource every
  // window's icon.
  void Initialize(int& argc, char**& argv, std::string_view iconResource);

  // Creates a window from its class's description; the first one created is the main window.
  template <class Form>
  Form& CreateForm() {
    auto form = std::make_unique<Form>();
    form->Create();
    Form& created = *form;
    forms_.push_back(std::move(form));
    return created;
  }

  // The window of that class this application created.
  template <class Form>
  [[nodiscard]] Form& Get() const {
    for (const auto& form : forms_) {
      if (auto* typed = dynamic_cast<Form*>(form.get())) {
        return *typed;
      }
    }
    throw TDescriptionError("no window of the class asked for was created");
  }

  // Shows the main window and runs the event loop until it closes; then destroys every window.
  void Run();
  // Called by a window that was closed outside a modal loop.
  void FormClosed(TForm& form);
  // Called by a window that another program destroyed.
  void FormDestroyed(TForm& form);
  // Hides every window at once and ends the event loop, modal loops included. Nothing is shown
  // after it: whatever GTK still does on the way out (handing the clipboard to a clipboard
  // manager, which may take seconds) happens with no window the user could use.
  void Terminate();
  [[nodiscard]] bool Terminated() const { return terminated_; }
  [[nodiscard]] TXErrorPolicy& XErrors() { return xErrors_; }
  // Destroys every window, last created first.
  void DestroyForms();
  // A widget name for a new window of that class, unique in the program: the class name, with a
  // number after it from the second window of a class on. Styles found by it stay in force for
  // the program's life, so a later window must never share the name of an earlier one.
  std::string UniqueWindowName(std::string_view className);

 private:
  [[nodiscard]] bool IsMainForm(const TForm& form) const;

  std::vector<std::unique_ptr<TForm>> forms_;
  TXErrorPolicy xErrors_;
  bool terminated_ = false;
  std::map<std::string, int, std::less<>> windowsOfClass_;
};

// The one application object of the program; it lives as long as the process.
TApplication& Application();

}  // namespace numora::forms
