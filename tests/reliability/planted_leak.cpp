// A window of our own layer whose change handler loses memory on purpose. Run under the same leak
// suppressions as the program, it must be reported: the suppressions hide the toolkit's leaks, not
// ours, even when ours happen inside a GTK signal emission.
#include <gtk/gtk.h>

#include <cstring>
#include <string_view>

#include "forms/form.hpp"

// The leak's own frame, found by name in a report whether or not the build carries debug
// information: an external, never inlined function keeps its name in the symbol table.
namespace numora::planted {

// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks): the leak is the point
[[gnu::noinline]] void LeakACopy(std::string_view text) {
  char* volatile copy = new char[text.size() + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  copy = nullptr;  // the planted leak: the only pointer to the copy is dropped
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

}  // namespace numora::planted

namespace {

using numora::forms::TControl;
using numora::forms::TControlDescription;
using numora::forms::TControlKind;
using numora::forms::TEdit;
using numora::forms::TForm;
using numora::forms::TFormClass;
using numora::forms::TFormDescription;
using numora::forms::TPublishedControl;
using numora::forms::TPublishedHandler;

class TLeakyForm : public TForm {
 public:
  [[nodiscard]] const TFormClass& Class() const override;

  TEdit* Edit1 = nullptr;

  void Edit1Change(TControl& /*sender*/) { numora::planted::LeakACopy(Edit1->Text().Joined()); }
};

constexpr TControlDescription kControls[] = {
    {.kind = TControlKind::Edit,
     .name = "Edit1",
     .bounds = {10, 10, 200, 24},
     .text = "",
     .onChange = "Edit1Change",
     .tabOrder = 0},
};
constexpr TFormDescription kDescription{
    .caption = "planted leak", .clientWidth = 220, .clientHeight = 44, .controls = kControls};
constexpr TPublishedControl kPublishedControls[] = {NUMORA_PUBLISH_CONTROL(TLeakyForm, Edit1)};
constexpr TPublishedHandler kPublishedHandlers[] = {
    NUMORA_PUBLISH_HANDLER(TLeakyForm, Edit1Change)};
constexpr TFormClass kClass{"TLeakyForm", &kDescription, kPublishedControls, kPublishedHandlers};

const TFormClass& TLeakyForm::Class() const {
  return kClass;
}

}  // namespace

int main(int argc, char* argv[]) {
  gtk_init(&argc, &argv);
  {
    TLeakyForm form;
    form.Create();
    form.Show();
    // The text arrives through the entry's own "changed" signal, as typing would deliver it.
    form.Edit1->SetText("leak me");
    while (gtk_events_pending() != FALSE) {
      gtk_main_iteration();
    }
  }
  return 0;
}
