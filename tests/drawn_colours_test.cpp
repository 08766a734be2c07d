// The colours readers are told of controls whose colours the design fixes, with gail loaded: the
// drawn ones, whatever gail would take from the styles; gail's own answer for every other widget,
// of the same classes too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/design_style.hpp"
#include "gtk_support.hpp"

namespace numora::forms {

std::vector<std::string>& Complaints();  // text_entry_accessible_test.cpp

namespace {

using testing_support::Settle;

// fg-color and bg-color of a widget's default text attributes.
std::pair<std::string, std::string> Colours(GtkWidget* widget) {
  AtkAttributeSet* set =
      atk_text_get_default_attributes(ATK_TEXT(gtk_widget_get_accessible(widget)));
  std::pair<std::string, std::string> colours;
  for (GSList* item = set; item != nullptr; item = item->next) {
    const auto* attribute = static_cast<const AtkAttribute*>(item->data);
    if (g_strcmp0(attribute->name, "fg-color") == 0) {
      colours.first = attribute->value;
    } else if (g_strcmp0(attribute->name, "bg-color") == 0) {
      colours.second = attribute->value;
    }
  }
  atk_attribute_set_free(set);
  return colours;
}

TEST(DrawnColours, ReportedForOurControlsAloneAndFollowTheText) {
  Complaints().clear();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* box = gtk_vbox_new(FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  // A check box first: gail's check box shares its text table with its button.
  GtkWidget* checkBox = NewReportingButton("check", true);
  GtkWidget* button = NewReportingButton("button", false);
  GtkWidget* label = NewReportingLabel("label");
  GtkWidget* plainButton = gtk_button_new_with_label("plain");
  GtkWidget* plainLabel = gtk_label_new("plain");
  for (GtkWidget* child : {checkBox, button, label, plainButton, plainLabel}) {
    gtk_box_pack_start(GTK_BOX(box), child, FALSE, FALSE, 0);
  }
  gtk_widget_show_all(window);
  Settle();
  const auto gailsButton = Colours(plainButton);
  const auto gailsLabel = Colours(plainLabel);

  const TFormDescription calculator{.color = clBlack, .fontColor = clWhite};
  const TControlDescription rows[] = {
      {.kind = TControlKind::CheckBox, .color = clBlack, .font = {.color = clWhite}},
      {.kind = TControlKind::Button, .color = clGray, .font = {.color = clWhite}},
      {.kind = TControlKind::Label, .font = {.color = clSilver}},  // on the window
  };
  GtkWidget* const controls[] = {checkBox, button, label};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    ReportDrawnColors(controls[i], DrawnColors(rows[i], calculator));
  }
  const std::string white = "65535,65535,65535";
  const std::string black = "0,0,0";
  EXPECT_EQ(Colours(checkBox), std::pair(white, black));
  EXPECT_EQ(Colours(button), std::pair(white, std::string("32896,32896,32896")));
  EXPECT_EQ(Colours(label), std::pair(std::string("49344,49344,49344"), black));
  ReportTextColor(label, clRed);
  EXPECT_EQ(Colours(label), std::pair(std::string("65535,0,0"), black));
  EXPECT_EQ(Colours(plainButton), gailsButton);
  EXPECT_EQ(Colours(plainLabel), gailsLabel);
  ReportTextColor(plainLabel, clRed);  // not one of ours: nothing to follow
  EXPECT_EQ(Colours(plainLabel), gailsLabel);

  gtk_widget_destroy(window);
  Settle();
  EXPECT_EQ(Complaints(), std::vector<std::string>{});
}

}  // namespace
}  // namespace numora::forms
