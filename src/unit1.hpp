// The calculator window.
#pragma once

#include "forms/form.hpp"

namespace numora {

// The control pointers start null and the handlers use them without a check, so Create() has to
// come before any change or click.
class TForm1 : public forms::TForm {
 public:
  [[nodiscard]] const forms::TFormClass& Class() const override;

  // Controls
  forms::TButton* AboutButton = nullptr;
  forms::TCheckBox* IgnoreSpacesCheckBox = nullptr;
  forms::TEdit* Edit1 = nullptr;
  forms::TLabel* Label1 = nullptr;
  forms::TLabel* Mnenie = nullptr;
  forms::TLabel* NumLabel = nullptr;

  // Handlers
  void AboutButtonClick(forms::TControl& sender);
  // Edit1 and IgnoreSpacesCheckBox both name this in .onChange, so it ignores the sender and reads
  // both controls afresh.
  void Edit1Change(forms::TControl& sender);
};

}  // namespace numora
