// TForm: a top-level window built from its class's window description. The class declares its
// control references and handlers; creation binds them by the names the description uses.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "forms/announcement.hpp"
#include "forms/controls.hpp"
#include "forms/description.hpp"
#include "forms/gobject_ptr.hpp"
#include "forms/x_events.hpp"

namespace numora::forms {

class TForm;

// A window description that cannot be built: unknown names, wrong kinds, no description at all.
class TDescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A control reference a window class declares, with the way to set it.
struct TPublishedControl {
  std::string_view name;
  bool (*bind)(TForm& form, TControl& control);  // false: the control is of another kind
};

struct TPublishedHandler {
  std::string_view name;
  THandler call;
};

// What creation needs to know about a window class.
struct TFormClass {
  std::string_view name;
  const TFormDescription* description = nullptr;
  std::span<const TPublishedControl> controls;
  std::span<const TPublishedHandler> handlers;
};

// Whether every name a window class's description uses resolves: each control described once and
// published, each handler published, each label's focus control and each control's describers
// described. Creation checks the
// same and throws TDescriptionError; a window whose tables are constexpr checks it at compile time
// as well, static_assert(NamesResolve(kClass)), so that a misspelt name fails the build. Whether a
// published member is of the described kind is known only at creation.
constexpr bool NamesResolve(const TFormClass& formClass) {
  if (formClass.description == nullptr) {
    return false;
  }
  const auto controls = formClass.description->controls;
  const auto described = [&](std::string_view name) {
    return std::count_if(controls.begin(), controls.end(),
                         [&](const TControlDescription& row) { return row.name == name; });
  };
  const auto published = [](const auto& members, std::string_view name) {
    return std::any_of(members.begin(), members.end(),
                       [&](const auto& member) { return member.name == name; });
  };
  return std::all_of(controls.begin(), controls.end(), [&](const TControlDescription& row) {
    return described(row.name) == 1 && published(formClass.controls, row.name) &&
           (row.onChange.empty() || published(formClass.handlers, row.onChange)) &&
           (row.onClick.empty() || published(formClass.handlers, row.onClick)) &&
           (row.focusControl.empty() || described(row.focusControl) == 1) &&
           std::all_of(row.describedBy.begin(), row.describedBy.end(),
                       [&](std::string_view name) { return described(name) == 1; });
  });
}

enum class TModalResult : std::uint8_t { None, Cancel };

class TForm {
 public:
  TForm() = default;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;
  virtual ~TForm();

  [[nodiscard]] virtual const TFormClass& Class() const = 0;

  // Builds the window and its controls from the class's description, binds references and
  // handlers by name, then connects the events. Throws TDescriptionError. A window destroyed by
  // another program is built afresh the same way.
  void Create();

  [[nodiscard]] GtkWindow* Window() const { return window_.get(); }
  // How much larger than described the window is drawn, for the screen's density (1: as drawn).
  [[nodiscard]] double Scale() const { return scale_; }
  // Draws the window again at the scale the screen's density asks for now, as far as the work
  // area of its monitor has room for: client size, every control's place and size, character
  // heights and the picture. Done by itself, once the desktop has finished changing its font
  // resolution or default font, its monitors or its work area, and when the window is moved
  // onto another monitor.
  void Rescale();
  // True once another program destroyed the window, until it is built again.
  [[nodiscard]] bool Destroyed() const { return destroyed_; }
  // None while the window is destroyed.
  [[nodiscard]] TControl* FindControl(std::string_view name) const;

  void Show();
  void Hide();
  // Shows the window over `owner` and runs a nested loop until Close(), or until the window is
  // destroyed or withdrawn by another program, which close it too. A destroyed window is built
  // again first.
  TModalResult ShowModal(TForm& owner);
  // Hides a modal window and ends its loop; closing the main window ends the program.
  void Close();
  // Has a screen reader say `text` once the user pauses (see TAnnouncer).
  void AnnounceAfterPause(std::string_view text) { announcer_.AfterPause(window_.get(), text); }

 private:
  void CreateWindow(const TFormClass& formClass);
  void CreateControls(const TFormClass& formClass);
  void BindHandlers(const TFormClass& formClass);
  void LinkLabels(const TFormClass& formClass);
  void EndModal(TModalResult result);
  // The monitor a window is fitted to, and the part of it windows may cover.
  struct TScreenPlace {
    int monitor = -1;
    TBounds workArea;
  };
  // The monitor that holds the window's centre once it is shown, or the design's place's before.
  [[nodiscard]] TScreenPlace PlaceNow();
  // The scale and text size for that place and the density of this moment.
  void FitTo(const TScreenPlace& place);
  void Refit(const TScreenPlace& place);
  // A control's row as built at the fitted scale and text size.
  [[nodiscard]] TControlDescription Built(const TControlDescription& described) const;
  void ApplyScaleStyles();
  void KeepOnScreen(TBounds wanted);
  void KeepShownOnScreen(int width, int height);
  void WatchDensity();
  void StopWatchingDensity();
  void QueueRescale();
  void QueuePlaceCheck();
  static void OnDensityChanged(GObject* settings, GParamSpec* property, gpointer self);
  static void OnScreenChanged(GdkScreen* screen, gpointer self);
  static void OnWorkAreaChanged(gpointer self);
  static gboolean OnRescaleSettled(gpointer self);
  static gboolean OnConfigureEvent(GtkWidget* window, GdkEventConfigure* event, gpointer self);
  static gboolean OnMapEvent(GtkWidget* window, GdkEvent* event, gpointer self);
  static gboolean OnPlaceSettled(gpointer self);
  static gboolean OnDeleteEvent(GtkWidget* window, GdkEvent* event, gpointer self);
  static gboolean OnUnmapEvent(GtkWidget* window, GdkEvent* event, gpointer self);
  static gboolean OnWithdrawalSettled(gpointer self);
  void CancelWithdrawalCheck();
  static void OnDestroy(GtkWidget* window, gpointer self);
  static gboolean OnDialogKeyPress(GtkWidget* window, GdkEventKey* event, gpointer self);
  static void OnRealize(GtkWidget* window, gpointer self);

  // Our own reference: the window object outlives a destruction by another program, so nothing
  // reads freed memory, and the end of the program destroys only what is not destroyed yet.
  GObjectPtr<GtkWindow> window_;
  bool destroyed_ = false;
  GtkFixed* client_ = nullptr;
  TBorderStyle borderStyle_ = TBorderStyle::Single;
  double scale_ = 1;
  // The window's widget name as built; at another scale the name carries the scale too, so that
  // the styles made for that scale find it (see ApplyScaleStyles).
  std::string baseName_;
  std::vector<int> stylesInstalled_;  // scales, in eighths, whose styles are parsed for baseName_
  GtkSettings* watchedSettings_ = nullptr;  // the screen's: it lives as long as the program
  std::array<gulong, 2> densityWatch_{};
  GdkScreen* watchedScreen_ = nullptr;  // lives as long as the program, too
  std::array<gulong, 2> screenWatch_{};
  TRootPropertyWatch workAreaWatch_;  // from the window's first showing on
  TScreenPlace fitted_;
  int textPixels_ = 0;  // see TextPixelsFor; 0: the window's font as it is
  // A moved window is fitted to its new monitor once the moves have settled; from the server's
  // news that it is on the screen until the news that it is not.
  bool onScreen_ = false;
  guint placeCheck_ = 0;
  // The client area's centre in the last news of its place (left, top), while on the screen.
  bool centreKnown_ = false;
  TBounds centre_;
  // The desktop's work area as last read; read again once the window manager changes it.
  bool workAreaKnown_ = false;
  TBounds desktopWorkArea_;
  // How often in a row a fit of ours left the window's centre on another monitor (one smaller
  // than the window): a window never bounces between monitors.
  int placeRefits_ = 0;
  // Where a shown window stood before a larger scale had it moved in to stay on the screen.
  bool movedIn_ = false;
  TBounds movedFrom_;
  TBounds movedTo_;
  // A desktop changing its settings may send many changes at once: one redraw for all of them.
  guint rescalePending_ = 0;
  std::vector<std::unique_ptr<TControl>> controls_;
  bool modal_ = false;
  // A withdrawal is judged once the window manager has had time to answer our last show.
  guint withdrawalCheck_ = 0;
  TModalResult modalResult_ = TModalResult::None;
  TAnnouncer announcer_;
};

// ---- Publishing members by name

template <class T>
struct TMemberTraits;
template <class Form, class Control>
struct TMemberTraits<Control * Form::*> {
  using FormType = Form;
  using ControlType = Control;
};
template <class Form>
struct TMemberTraits<void (Form::*)(TControl&)> {
  using FormType = Form;
};

template <auto Member>
constexpr TPublishedControl PublishControl(std::string_view name) {
  using Traits = TMemberTraits<decltype(Member)>;
  return {name, [](TForm& form, TControl& control) {
            auto* typed = dynamic_cast<typename Traits::ControlType*>(&control);
            if (typed == nullptr) {
              return false;
            }
            static_cast<typename Traits::FormType&>(form).*Member = typed;
            return true;
          }};
}

template <auto Method>
constexpr TPublishedHandler PublishHandler(std::string_view name) {
  using Traits = TMemberTraits<decltype(Method)>;
  return {name, [](TForm& form, TControl& sender) {
            (static_cast<typename Traits::FormType&>(form).*Method)(sender);
          }};
}

}  // namespace numora::forms

// The name in the description is the member's own name, so it is written once.
#define NUMORA_PUBLISH_CONTROL(Class, Member) \
  ::numora::forms::PublishControl<&Class::Member>(#Member)
#define NUMORA_PUBLISH_HANDLER(Class, Method) \
  ::numora::forms::PublishHandler<&Class::Method>(#Method)
