#include "unit1.hpp"

#include <string>
#include <string_view>

#include "forms/application.hpp"
#include "rule/evaluation.hpp"
#include "unit2.hpp"

namespace numora {

namespace {

using enum forms::TControlKind;
using forms::akRight;
using forms::akTop;

// The labels that show the result, in the order they are read on the screen: a reader tells them
// with each control that changes the result, when it comes to it or is asked where it is.
constexpr std::string_view kResult[] = {"Label1", "NumLabel", "Mnenie"};

// One row per control, in creation order.
// clang-format off
constexpr forms::TControlDescription kControls[] = {
    {.kind = Edit, .name = "Edit1", .bounds = {40, 56, 312, 24}, .text = "",
     .color = clNavy, .accessibleName = "Текст", .describedBy = kResult, .onChange = "Edit1Change",
     .tabOrder = 0},
    {.kind = Label, .name = "Label1", .bounds = {376, 61, 13, 18}, .text = "=",
     .color = clBlack},
    {.kind = Label, .name = "NumLabel", .bounds = {408, 61, 1, 1}, .text = "",
     .color = clBlack, .autoSize = true, .accessibleDescription = "Цифра"},
    {.kind = CheckBox, .name = "IgnoreSpacesCheckBox", .bounds = {40, 16, 209, 21},
     .text = "игнорировать пробелы", .checked = true, .describedBy = kResult,
     .onChange = "Edit1Change", .tabOrder = 1},
    {.kind = Label, .name = "Mnenie", .bounds = {296, 104, 139, 18}, .text = "нет комментария",
     .font = {.color = clSilver}, .alignment = forms::TAlignment::Right,
     .anchors = akTop | akRight, .autoSize = true, .accessibleDescription = "Мнение"},
    {.kind = Button, .name = "AboutButton", .bounds = {40, 136, 120, 40}, .text = "Инфо...",
     .color = clGray, .cursor = forms::TCursor::HandPoint, .onClick = "AboutButtonClick",
     .tabOrder = 2},
};
// clang-format on

constexpr forms::TFormDescription kDescription{
    .caption = "Эзотерический калькулятор Numora для Linux",
    .left = 242,
    .top = 167,
    .clientWidth = 482,
    .clientHeight = 216,
    .borderStyle = forms::TBorderStyle::Single,
    .color = clBlack,
    .fontColor = clWhite,
    .controls = kControls,
};

constexpr forms::TPublishedControl kPublishedControls[] = {
    NUMORA_PUBLISH_CONTROL(TForm1, AboutButton),
    NUMORA_PUBLISH_CONTROL(TForm1, IgnoreSpacesCheckBox),
    NUMORA_PUBLISH_CONTROL(TForm1, Edit1),
    NUMORA_PUBLISH_CONTROL(TForm1, Label1),
    NUMORA_PUBLISH_CONTROL(TForm1, Mnenie),
    NUMORA_PUBLISH_CONTROL(TForm1, NumLabel),
};

constexpr forms::TPublishedHandler kPublishedHandlers[] = {
    NUMORA_PUBLISH_HANDLER(TForm1, AboutButtonClick),
    NUMORA_PUBLISH_HANDLER(TForm1, Edit1Change),
};

constexpr forms::TFormClass kClass{"TForm1", &kDescription, kPublishedControls, kPublishedHandlers};
static_assert(forms::NamesResolve(kClass), "a name in TForm1's description is not published");

// What a screen reader says of a result: what the labels show, the "=" before the digit
// included ("= 3, великолепно", "= 8"). Said bare, a digit without a verdict (1, 5, 8) would sound
// like the echo of a typed key; with the "=" it is the result, in the window's own words, the
// words flat review reads there and where-am-I reads from the labels. The empty entry's digit is
// a space and says nothing: "нет комментария" alone.
std::string Spoken(std::string_view equals, const TEvaluation& result) {
  std::string spoken;
  if (result.NumberText != " ") {
    spoken.append(equals).append(" ").append(result.NumberText);
  }
  if (!result.VerdictText.empty()) {
    spoken += spoken.empty() ? "" : ", ";
    spoken += result.VerdictText;
  }
  return spoken;
}

}  // namespace

const forms::TFormClass& TForm1::Class() const {
  return kClass;
}

void TForm1::Edit1Change(forms::TControl& /*sender*/) {
  const forms::TextPieces text = Edit1->Text();
  const TEvaluation result =
      EvaluateText(BytesOf(text.first), BytesOf(text.second), IgnoreSpacesCheckBox->Checked());
  NumLabel->SetCaption(result.NumberText);
  NumLabel->SetFontColor(result.Color);
  Mnenie->SetCaption(result.VerdictText);
  Mnenie->SetFontColor(result.Color);
  // The labels change where a reader does not look: it hears the result once the user pauses.
  AnnounceAfterPause(Spoken(Label1->Caption(), result));
}

void TForm1::AboutButtonClick(forms::TControl& /*sender*/) {
  // However the About window was closed, the calculator carries on as before: the result is unused.
  forms::Application().Get<TForm2>().ShowModal(*this);
}

}  // namespace numora
