/*
 * Builds the About window from constant tables: kControls lays out the picture, labels, read-only
 * entry and button, kDescription adds the caption and size, and kClass joins these to the lists
 * that tie names to TForm2's members. Class() hands that record to the form code, and a click on
 * Button1 reaches its handler through the name in its row, which closes the window.
 */
#include "unit2.hpp"

#include <string_view>

#include "identity.hpp"

namespace numora {

namespace {

using enum forms::TControlKind;
using forms::akBottom;
using forms::akLeft;
using forms::akRight;
using forms::akTop;
using forms::TAlignment;

// One row per control, in creation order; kept one row to a control so it reads as a table.
// clang-format off
constexpr forms::TControlDescription kControls[] = {
    {.kind = Image, .name = "Image1", .bounds = {31, 22, 150, 100}, .picture = "/numora/about.png",
     .accessibleName = "Смайлик с поднятым большим пальцем, надпись «Numora!» "
                       "и карманный калькулятор"},
    {.kind = Label, .name = "Label1", .bounds = {264, 24, 146, 39}, .text = "Numora",
     .font = {.face = "Serif", .height = 33, .bold = true, .italic = true}},
    {.kind = Label, .name = "Label2", .bounds = {280, 72, 104, 25}, .text = "для Linux",
     .font = {.height = 21}},
    {.kind = Label, .name = "Label3", .bounds = {112, 128, 227, 18},
     .text = "Эзотерический калькулятор", .alignment = TAlignment::Center},
    {.kind = Label, .name = "Label4", .bounds = {320, 152, 125, 18}, .text = kVersionCaption,
     .alignment = TAlignment::Right, .anchors = akTop | akRight},
    {.kind = Button, .name = "Button1", .bounds = {128, 304, 240, 32}, .text = "Замечательно!",
     .anchors = akLeft | akBottom, .onClick = "Button1Click", .tabOrder = 1},
    {.kind = Label, .name = "Label6", .bounds = {104, 192, 237, 18}, .text = "© 2026 Numora",
     .alignment = TAlignment::Center},
    {.kind = Label, .name = "Label7", .bounds = {32, 224, 248, 18},
     .text = "Официальный вебсайт автора:", .focusControl = "Edit1"},
    {.kind = Edit, .name = "Edit1", .bounds = {56, 256, 397, 24},
     .text = "https://numora.example.org/", .anchors = akTop | akLeft | akRight,
     .readOnly = true, .tabOrder = 0},
};
// clang-format on

constexpr forms::TFormDescription kDescription{
    .caption = "О программе",
    .left = 312,
    .top = 158,
    .clientWidth = 474,
    .clientHeight = 353,
    .borderStyle = forms::TBorderStyle::Dialog,
    .controls = kControls,
};

// Rows and members are tied by name, not by position: this list starts with Button1, kControls
// with Image1. Renaming a member means changing its row's .name too.
constexpr forms::TPublishedControl kPublishedControls[] = {
    NUMORA_PUBLISH_CONTROL(TForm2, Button1), NUMORA_PUBLISH_CONTROL(TForm2, Edit1),
    NUMORA_PUBLISH_CONTROL(TForm2, Image1),  NUMORA_PUBLISH_CONTROL(TForm2, Label1),
    NUMORA_PUBLISH_CONTROL(TForm2, Label2),  NUMORA_PUBLISH_CONTROL(TForm2, Label3),
    NUMORA_PUBLISH_CONTROL(TForm2, Label4),  NUMORA_PUBLISH_CONTROL(TForm2, Label5),
    NUMORA_PUBLISH_CONTROL(TForm2, Label6),  NUMORA_PUBLISH_CONTROL(TForm2, Label7),
};

// Button1's row gives its handler as text in .onClick, so a new handler needs an entry here
// besides its declaration in TForm2.
constexpr forms::TPublishedHandler kPublishedHandlers[] = {
    NUMORA_PUBLISH_HANDLER(TForm2, Button1Click),
};

constexpr forms::TFormClass kClass{"TForm2", &kDescription, kPublishedControls, kPublishedHandlers};
// A mistyped name in the description, say "Button1Clik" in .onClick, stops the build here rather
// than showing up when the window is used.
static_assert(forms::NamesResolve(kClass), "a name in TForm2's description is not published");

}  // namespace

// The reference is to a constant that lives as long as the program, so it outlasts the form and is
// shared by every TForm2.
const forms::TFormClass& TForm2::Class() const {
  return kClass;
}

// TForm1::AboutButtonClick ignores what ShowModal returns, so no result is set before closing.
void TForm2::Button1Click(forms::TControl& /*sender*/) {
  Close();
}

}  // namespace numora
