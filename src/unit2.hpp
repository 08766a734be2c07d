// The About window: name, version, picture and the author's address, shown modally.
#pragma once

#include "forms/form.hpp"

namespace numora {

class TForm2 : public forms::TForm {
 public:
  [[nodiscard]] const forms::TFormClass& Class() const override;

  // Controls
  forms::TButton* Button1 = nullptr;
  forms::TEdit* Edit1 = nullptr;
  forms::TImage* Image1 = nullptr;
  forms::TLabel* Label1 = nullptr;
  forms::TLabel* Label2 = nullptr;
  forms::TLabel* Label3 = nullptr;
  forms::TLabel* Label4 = nullptr;
  forms::TLabel* Label5 = nullptr;  // declared, but the window shows no such label
  forms::TLabel* Label6 = nullptr;
  forms::TLabel* Label7 = nullptr;

  // Handlers
  void Button1Click(forms::TControl& sender);
};

}  // namespace numora
