// The window layer: descriptions are checked at creation, and names bind references and handlers.
#include <gtest/gtest.h>

#include <vector>

#include "forms/form.hpp"
#include "gtk_support.hpp"

namespace numora::forms {
namespace {

using testing_support::Settle;

// A small window class for the layer's own tests; its description is chosen per test.
class TProbeForm : public TForm {
 public:
  // The description may be null, which stands for a window class without one. It is taken by
  // pointer, so the tests declare the rows and the description before the form and both outlive
  // it.
  explicit TProbeForm(const TFormDescription* description);
  [[nodiscard]] const TFormClass& Class() const override { return class_; }

  // Create fills these by name: a row's name has to equal the member's, and its kind has to match
  // the member's type.
  TEdit* Edit = nullptr;
  TCheckBox* Box = nullptr;
  TButton* Button = nullptr;
  TLabel* Unplaced = nullptr;  // declared, never described: stays empty

  // Handlers log here in call order. EditChange serves both Edit and Box, so the sender's name
  // tells their entries apart.
  std::vector<std::string> calls;
  void EditChange(TControl& sender) { calls.push_back("change:" + std::string(sender.Name())); }
  void ButtonClick(TControl& sender) { calls.push_back("click:" + std::string(sender.Name())); }

 private:
  static const TPublishedControl kControls[];
  static const TPublishedHandler kHandlers[];
  // Held per object, because the description differs from test to test while the two tables are
  // shared.
  TFormClass class_;
};

// Unplaced has to be listed: the label case in the error table uses it as a valid name, so that
// only its focusControl is at fault.
const TPublishedControl TProbeForm::kControls[] = {
    NUMORA_PUBLISH_CONTROL(TProbeForm, Edit), NUMORA_PUBLISH_CONTROL(TProbeForm, Box),
    NUMORA_PUBLISH_CONTROL(TProbeForm, Button), NUMORA_PUBLISH_CONTROL(TProbeForm, Unplaced)};
const TPublishedHandler TProbeForm::kHandlers[] = {NUMORA_PUBLISH_HANDLER(TProbeForm, EditChange),
                                                   NUMORA_PUBLISH_HANDLER(TProbeForm, ButtonClick)};

TProbeForm::TProbeForm(const TFormDescription* description)
    : class_{"TProbeForm", description, kControls, kHandlers} {}

// The span only views the rows, so the caller's array must live as long as the description is
// used.
TFormDescription WindowWith(std::span<const TControlDescription> controls) {
  return {.caption = "probe", .clientWidth = 200, .clientHeight = 100, .controls = controls};
}

TEST(FormCreation, BindsReferencesAndHandlersByName) {
  const TControlDescription rows[] = {
      {.kind = TControlKind::Edit,
       .name = "Edit",
       .bounds = {0, 0, 100, 24},
       .text = "start",
       .onChange = "EditChange",
       .tabOrder = 0},
      {.kind = TControlKind::CheckBox,
       .name = "Box",
       .bounds = {0, 30, 100, 20},
       .text = "box",
       .checked = true,
       .onChange = "EditChange",
       .tabOrder = 1},
      {.kind = TControlKind::Button,
       .name = "Button",
       .bounds = {0, 60, 80, 30},
       .text = "go",
       .onClick = "ButtonClick",
       .tabOrder = 2},
  };
  const TFormDescription description = WindowWith(rows);
  TProbeForm form(&description);
  EXPECT_TRUE(NamesResolve(form.Class()));
  form.Create();
  // Handling the queued events first lets a handler that creation set off late show up in the log
  // before it is checked for being empty.
  Settle();

  ASSERT_NE(form.Edit, nullptr);
  ASSERT_NE(form.Box, nullptr);
  ASSERT_NE(form.Button, nullptr);
  EXPECT_EQ(form.Unplaced, nullptr);
  EXPECT_EQ(form.Edit->Text(), "start");
  EXPECT_TRUE(form.Box->Checked());
  EXPECT_TRUE(form.calls.empty()) << "a handler ran during creation";

  // Changes made from code reach the handlers too, and at once, since no Settle comes before the
  // check. Comparing the whole list also catches a handler called twice or out of order.
  form.Edit->SetText("next");
  form.Box->SetChecked(false);
  gtk_button_clicked(GTK_BUTTON(form.Button->Handle()));
  EXPECT_EQ(form.calls, (std::vector<std::string>{"change:Edit", "change:Box", "click:Button"}));
}

struct BrokenDescription {
  const char* why;
  TControlDescription row;
  const char* message;        // part of the error text
  bool namesResolve = false;  // true: only creation can tell, the names all resolve
};

class FormCreationErrors : public testing::TestWithParam<BrokenDescription> {};

TEST_P(FormCreationErrors, AreReportedAtCreation) {
  const TControlDescription rows[] = {GetParam().row};
  const TFormDescription description = WindowWith(rows);
  TProbeForm form(&description);
  // What static_assert(NamesResolve(...)) would make a build error of.
  EXPECT_EQ(NamesResolve(form.Class()), GetParam().namesResolve) << GetParam().why;
  // Caught by hand so that the message can be searched; an exception of another type escapes and
  // fails the test.
  try {
    form.Create();
    FAIL() << "no error for " << GetParam().why;
  } catch (const TDescriptionError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
}

// Names can all resolve and the row still be wrong: "wrong kind" describes Edit, a TEdit, as a
// Label. A focusControl needs a row in the window, not just a published member: Edit is published,
// yet the Unplaced label cannot name it, because the window's one row is the label itself.
INSTANTIATE_TEST_SUITE_P(
    Rows, FormCreationErrors,
    testing::Values(
        BrokenDescription{"undeclared control",
                          {.kind = TControlKind::Label, .name = "Ghost", .text = "boo"},
                          "declares no control 'Ghost'"},
        BrokenDescription{"wrong kind",
                          {.kind = TControlKind::Label, .name = "Edit", .text = "x"},
                          "declares 'Edit' as another kind",
                          true},
        BrokenDescription{"undeclared handler",
                          {.kind = TControlKind::Edit, .name = "Edit", .onChange = "Missing"},
                          "declares no handler 'Missing'"},
        BrokenDescription{
            "event the control lacks",
            {.kind = TControlKind::Button, .name = "Button", .onChange = "EditChange"},
            "'Button' raises no change event",
            true},
        BrokenDescription{"label naming an undescribed control",
                          {.kind = TControlKind::Label, .name = "Unplaced", .focusControl = "Edit"},
                          "'Unplaced' names no control 'Edit'"},
        BrokenDescription{"a control other than a label naming one",
                          {.kind = TControlKind::Edit, .name = "Edit", .focusControl = "Edit"},
                          "'Edit' is no label",
                          true}));

TEST(FormCreation, WindowClassWithoutDescriptionIsAnError) {
  TProbeForm form(nullptr);
  // The inner catch compares the whole message, then rethrows so that EXPECT_THROW still sees the
  // exception.
  EXPECT_THROW(
      {
        try {
          form.Create();
        } catch (const TDescriptionError& error) {
          EXPECT_STREQ(error.what(), "TProbeForm has no window description");
          throw;
        }
      },
      TDescriptionError);
}

TEST(FormCreation, DescribingAControlTwiceIsAnError) {
  // Either row alone would be valid; the repeated name is what makes both the name check and
  // creation fail.
  const TControlDescription rows[] = {{.kind = TControlKind::Edit, .name = "Edit"},
                                      {.kind = TControlKind::Edit, .name = "Edit"}};
  const TFormDescription description = WindowWith(rows);
  TProbeForm form(&description);
  EXPECT_FALSE(NamesResolve(form.Class()));
  EXPECT_THROW(form.Create(), TDescriptionError);
}

}  // namespace
}  // namespace numora::forms
