#include "forms/form.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <gdk/gdkkeysyms.h>

#include "forms/application.hpp"
#include "forms/design_style.hpp"
#include "forms/x_events.hpp"

namespace numora::forms {

namespace {

std::string Quoted(std::string_view name) {
  return "'" + std::string(name) + "'";
}

std::unique_ptr<TControl> NewControl(const TControlDescription& row,
                                     const TFormDescription& window) {
  switch (row.kind) {
    case TControlKind::Edit:
      return std::make_unique<TEdit>(row);
    case TControlKind::Label:
      // A label in its window's own colour shows the window through it: it needs no background of
      // its own, and no event box to paint one.
      return std::make_unique<TLabel>(row, row.color.has_value() && row.color != window.color);
    case TControlKind::CheckBox:
      return std::make_unique<TCheckBox>(row);
    case TControlKind::Button:
      return std::make_unique<TButton>(row);
    case TControlKind::Image:
      return std::make_unique<TImage>(row);
  }
  throw TDescriptionError("control " + Quoted(row.name) + " is of no known kind");
}

template <class Published>
const Published* FindByName(std::span<const Published> published, std::string_view name) {
  const auto found = std::find_if(published.begin(), published.end(),
                                  [name](const Published& item) { return item.name == name; });
  return found == published.end() ? nullptr : &*found;
}

}  // namespace

TForm::~TForm() {
  CancelWithdrawalCheck();
  StopWatchingDensity();
  if (placeCheck_ != 0) {
    g_source_remove(placeCheck_);
  }
  if (window_ && !destroyed_) {
    // Our own destruction of the window is no news to us.
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    gtk_widget_destroy(GTK_WIDGET(window_.get()));
  }
}

void TForm::Create() {
  const TFormClass& formClass = Class();
  if (formClass.description == nullptr) {
    throw TDescriptionError(std::string(formClass.name) + " has no window description");
  }
  // What is left of a window another program destroyed: its controls' widgets are gone with it.
  controls_.clear();
  client_ = nullptr;
  window_.reset();
  destroyed_ = false;
  onScreen_ = false;
  centreKnown_ = false;
  // Every pixel of the description is scaled by the density of this moment, as far as the
  // screen has room, and again whenever the desktop or the window's monitor changes.
  FitTo(PlaceNow());
  CreateWindow(formClass);
  CreateControls(formClass);
  // Only now, with every control in its initial state, can events reach the handlers.
  BindHandlers(formClass);
  WatchDensity();
}

TForm::TScreenPlace TForm::PlaceNow() {
  const TFormDescription& description = *Class().description;
  GdkScreen* screen = gdk_screen_get_default();
  GtkWidget* window = window_ ? GTK_WIDGET(window_.get()) : nullptr;
  const bool shown = window != nullptr && !destroyed_ && gtk_widget_get_visible(window) != FALSE &&
                     gtk_widget_get_realized(window) != FALSE;
  int x = description.left + description.clientWidth / 2;
  int y = description.top + description.clientHeight / 2;
  if (shown && centreKnown_) {
    x = centre_.left;
    y = centre_.top;
  } else if (shown) {
    gtk_window_get_position(window_.get(), &x, &y);
    GtkAllocation allocation{};
    gtk_widget_get_allocation(window, &allocation);
    x += allocation.width / 2;
    y += allocation.height / 2;
  }
  TScreenPlace place;
  place.monitor = MonitorAt(screen, x, y);
  const int leastWidth = LeastWidth(description.clientWidth);
  const int leastHeight = LeastHeight(description.clientHeight);
  const TBounds monitor = MonitorBounds(screen, place.monitor);
  // The design as drawn, at its place within its monitor: it fits whatever panels there are, as
  // on the screens it was made for. Nothing to ask the server at start.
  if (!shown && ScaleFor(CurrentDensity()) <= 1 && description.left >= monitor.left &&
      description.top >= monitor.top &&
      description.left + leastWidth <= monitor.left + monitor.width &&
      description.top + leastHeight <= monitor.top + monitor.height) {
    place.workArea = monitor;
    return place;
  }
  // Read again only when the window manager has changed it since, once we hear of changes.
  if (!workAreaKnown_) {
    desktopWorkArea_ = DesktopWorkArea(screen);
    workAreaKnown_ = workAreaWatch_.Watching();
  }
  place.workArea = UsableArea(monitor, desktopWorkArea_, leastWidth, leastHeight);
  return place;
}

void TForm::FitTo(const TScreenPlace& place) {
  const TFormDescription& description = *Class().description;
  const TDensity density = CurrentDensity();
  fitted_ = place;
  // However large the text, the window must fit its monitor whole, or its digit is out of reach;
  // and the text must fit the window, or it is cut.
  scale_ = FittingScale(ScaleFor(density), description.clientWidth, description.clientHeight,
                        place.workArea);
  textPixels_ = TextPixelsFor(density, scale_);
}

TControlDescription TForm::Built(const TControlDescription& described) const {
  TControlDescription row = Scaled(Resolved(described, *Class().description), scale_);
  if (row.font.height == 0 && textPixels_ > 0) {
    row.font.height = textPixels_;
  }
  return row;
}

void TForm::ApplyScaleStyles() {
  constexpr int kEighths = 8;
  const int eighths = static_cast<int>(std::lround(scale_ * kEighths));
  const std::string name =
      eighths == kEighths ? baseName_ : baseName_ + "-x" + std::to_string(eighths);
  if (std::find(stylesInstalled_.begin(), stylesInstalled_.end(), eighths) ==
      stylesInstalled_.end()) {
    InstallDesignStyles(name, *Class().description, scale_);
    stylesInstalled_.push_back(eighths);
  }
  GtkWidget* window = GTK_WIDGET(window_.get());
  if (name != gtk_widget_get_name(window)) {
    gtk_widget_set_name(window, name.c_str());
    // The controls' styles are found by their path, which starts with the window's name; a window
    // being built has none yet, and its controls look theirs up as they are added.
    if (gtk_widget_has_rc_style(window) != FALSE) {
      gtk_widget_reset_rc_styles(window);
    }
  }
}

void TForm::KeepOnScreen(TBounds wanted) {
  wanted = PlacedWithin(wanted, fitted_.workArea);
  gtk_window_move(window_.get(), wanted.left, wanted.top);
}

void TForm::Rescale() {
  if (destroyed_ || !window_) {
    return;  // built afresh, at the density of that moment, when it is next needed
  }
  Refit(PlaceNow());
}

void TForm::Refit(const TScreenPlace& place) {
  const TFormDescription& description = *Class().description;
  FitTo(place);
  ApplyScaleStyles();
  const int width = Scaled(description.clientWidth, scale_);
  const int height = Scaled(description.clientHeight, scale_);
  gtk_widget_set_size_request(GTK_WIDGET(client_), width, height);
  for (const TControlDescription& described : description.controls) {
    TControl* control = FindControl(described.name);
    control->Rescale(Built(described));
    const TBounds bounds = control->Bounds();
    gtk_fixed_move(client_, control->Widget(), bounds.left, bounds.top);
  }
  // A hidden window shows again where the design puts it; one on the screen stays where the user
  // sees it, moved in only as far as it must to lie wholly on its monitor.
  if (gtk_widget_get_visible(GTK_WIDGET(window_.get())) == FALSE) {
    KeepOnScreen({description.left, description.top, width, height});
  } else {
    KeepShownOnScreen(width, height);
  }
}

void TForm::KeepShownOnScreen(int width, int height) {
  GtkWindow* window = window_.get();
  TBounds now{0, 0, width, height};
  gtk_window_get_position(window, &now.left, &now.top);
  // A window we moved in for a larger scale goes back where it stood, unless the user moved it
  // since, and unless that is on another monitor now.
  TBounds wanted = now;
  if (movedIn_ && now.left == movedTo_.left && now.top == movedTo_.top) {
    wanted.left = movedFrom_.left;
    wanted.top = movedFrom_.top;
  }
  const TBounds placed = PlacedWithin(wanted, fitted_.workArea);
  movedIn_ = placed.left != wanted.left || placed.top != wanted.top;
  movedFrom_ = wanted;
  movedTo_ = placed;
  if (placed.left != now.left || placed.top != now.top) {
    gtk_window_move(window, placed.left, placed.top);
  }
}

void TForm::WatchDensity() {
  if (densityWatch_[0] != 0) {
    return;  // a window built again keeps its watch
  }
  watchedSettings_ = gtk_settings_get_default();
  densityWatch_[0] =
      g_signal_connect(watchedSettings_, "notify::gtk-xft-dpi", G_CALLBACK(OnDensityChanged), this);
  densityWatch_[1] = g_signal_connect(watchedSettings_, "notify::gtk-font-name",
                                      G_CALLBACK(OnDensityChanged), this);
  // Monitors plugged in, taken away or rearranged, and the screen resized (RandR).
  watchedScreen_ = gdk_screen_get_default();
  screenWatch_[0] =
      g_signal_connect(watchedScreen_, "monitors-changed", G_CALLBACK(OnScreenChanged), this);
  screenWatch_[1] =
      g_signal_connect(watchedScreen_, "size-changed", G_CALLBACK(OnScreenChanged), this);
}

void TForm::StopWatchingDensity() {
  for (gulong& watch : densityWatch_) {
    if (watch != 0) {
      g_signal_handler_disconnect(watchedSettings_, watch);
      watch = 0;
    }
  }
  for (gulong& watch : screenWatch_) {
    if (watch != 0) {
      g_signal_handler_disconnect(watchedScreen_, watch);
      watch = 0;
    }
  }
  workAreaWatch_.Stop();
  if (rescalePending_ != 0) {
    g_source_remove(rescalePending_);
    rescalePending_ = 0;
  }
}

void TForm::QueueRescale() {
  // After GTK has restyled every widget for a change (its own handler runs first), and after
  // every other change already queued: a desktop sending a flood of them gets one redraw for all
  // that came together, not one for each.
  if (rescalePending_ == 0) {
    rescalePending_ = g_idle_add(OnRescaleSettled, this);
  }
}

void TForm::OnDensityChanged(GObject* /*settings*/, GParamSpec* /*property*/, gpointer self) {
  static_cast<TForm*>(self)->QueueRescale();
}

void TForm::OnScreenChanged(GdkScreen* /*screen*/, gpointer self) {
  static_cast<TForm*>(self)->QueueRescale();
}

void TForm::OnWorkAreaChanged(gpointer self) {
  auto* form = static_cast<TForm*>(self);
  form->workAreaKnown_ = false;
  form->QueueRescale();
}

gboolean TForm::OnRescaleSettled(gpointer self) {
  auto* form = static_cast<TForm*>(self);
  form->rescalePending_ = 0;
  form->placeRefits_ = 0;
  form->Rescale();
  return G_SOURCE_REMOVE;
}

gboolean TForm::OnConfigureEvent(GtkWidget* /*window*/, GdkEventConfigure* event, gpointer self) {
  // Moved, perhaps onto another monitor: looked at once the moves have settled. Only a window the
  // server has put on the screen: one still on its way there stands where the design put it,
  // and its first drawing must not wait for the questions asked here. GDK gives the client
  // area's place on the screen, whoever sent the news.
  auto* form = static_cast<TForm*>(self);
  form->centre_ = {event->x + event->width / 2, event->y + event->height / 2, 0, 0};
  form->centreKnown_ = true;
  form->QueuePlaceCheck();
  return FALSE;
}

gboolean TForm::OnMapEvent(GtkWidget* /*window*/, GdkEvent* /*event*/, gpointer self) {
  // Where the window manager put it may be another monitor than the design's place's.
  auto* form = static_cast<TForm*>(self);
  form->onScreen_ = true;
  form->QueuePlaceCheck();
  return FALSE;
}

void TForm::QueuePlaceCheck() {
  if (onScreen_ && placeCheck_ == 0) {
    placeCheck_ = g_idle_add_full(G_PRIORITY_LOW, OnPlaceSettled, this, nullptr);
  }
}

gboolean TForm::OnPlaceSettled(gpointer self) {
  auto* form = static_cast<TForm*>(self);
  form->placeCheck_ = 0;
  if (form->destroyed_ || gtk_widget_get_visible(GTK_WIDGET(form->window_.get())) == FALSE) {
    return G_SOURCE_REMOVE;
  }
  if (!form->workAreaWatch_.Watching()) {
    // From the first showing on: at start the work area is read as the window is built.
    form->workAreaWatch_.Start(gdk_screen_get_default(), "_NET_WORKAREA", OnWorkAreaChanged, form);
  }
  const TScreenPlace place = form->PlaceNow();
  const TBounds& was = form->fitted_.workArea;
  const TBounds& is = place.workArea;
  const bool moved = place.monitor != form->fitted_.monitor || is.left != was.left ||
                     is.top != was.top || is.width != was.width || is.height != was.height;
  // A window larger than its monitor, put wholly on it as far as it goes, may have its centre on
  // the next monitor, and that one's fit put it back: a few rounds, then it stays.
  constexpr int kMostRefitsInARow = 3;
  if (!moved) {
    form->placeRefits_ = 0;
  } else if (form->placeRefits_ < kMostRefitsInARow) {
    ++form->placeRefits_;
    form->Refit(place);
  }
  return G_SOURCE_REMOVE;
}

void TForm::CreateWindow(const TFormClass& formClass) {
  const TFormDescription& description = *formClass.description;
  window_.reset(GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
  GtkWindow* window = window_.get();
  // The first of every widget path that finds this window's styles: the styles are parsed, and
  // the name set, before any widget of the window looks its style up.
  baseName_ = Application().UniqueWindowName(formClass.name);
  stylesInstalled_.clear();
  ApplyScaleStyles();
  gtk_window_set_title(window, std::string(description.caption).c_str());
  gtk_window_set_resizable(window, FALSE);
  KeepOnScreen({description.left, description.top, Scaled(description.clientWidth, scale_),
                Scaled(description.clientHeight, scale_)});
  g_signal_connect(window, "configure-event", G_CALLBACK(OnConfigureEvent), this);
  g_signal_connect(window, "map-event", G_CALLBACK(OnMapEvent), this);
  borderStyle_ = description.borderStyle;
  if (borderStyle_ == TBorderStyle::Dialog) {
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    // The accessibility layer calls every plain toplevel a frame; a reader should hear a dialog.
    if (AccessibilityLoaded()) {
      atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(window)), ATK_ROLE_DIALOG);
    }
  }
  client_ = GTK_FIXED(gtk_fixed_new());
  gtk_widget_set_size_request(GTK_WIDGET(client_), Scaled(description.clientWidth, scale_),
                              Scaled(description.clientHeight, scale_));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(client_));
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDeleteEvent), this);
  if (borderStyle_ == TBorderStyle::Dialog) {
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnDialogKeyPress), this);
  }
  g_signal_connect(window, "unmap-event", G_CALLBACK(OnUnmapEvent), this);
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), this);
  g_signal_connect_after(window, "realize", G_CALLBACK(OnRealize), this);
}

void TForm::CreateControls(const TFormClass& formClass) {
  const TFormDescription& description = *formClass.description;
  std::vector<std::pair<int, GtkWidget*>> tabOrder;
  for (const TControlDescription& described : description.controls) {
    const TControlDescription row = Built(described);
    if (FindControl(row.name) != nullptr) {
      throw TDescriptionError(std::string(formClass.name) + " describes " + Quoted(row.name) +
                              " twice");
    }
    const TPublishedControl* reference = FindByName(formClass.controls, row.name);
    if (reference == nullptr) {
      throw TDescriptionError(std::string(formClass.name) + " declares no control " +
                              Quoted(row.name));
    }
    std::unique_ptr<TControl> control = NewControl(row, description);
    ReportDrawnColors(control->Handle(), DrawnColors(row, description));
    if (!reference->bind(*this, *control)) {
      throw TDescriptionError(std::string(formClass.name) + " declares " + Quoted(row.name) +
                              " as another kind of control");
    }
    const TBounds bounds = control->Bounds();
    gtk_fixed_put(client_, control->Widget(), bounds.left, bounds.top);
    if (row.tabOrder >= 0) {
      tabOrder.emplace_back(row.tabOrder, control->Handle());
    }
    controls_.push_back(std::move(control));
  }
  // GtkFixed would otherwise move the focus by geometry, not by the description's order.
  std::stable_sort(tabOrder.begin(), tabOrder.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  GList* chain = nullptr;
  for (const auto& [order, widget] : tabOrder) {
    chain = g_list_append(chain, widget);  // a handful of controls: appending is fine
  }
  gtk_container_set_focus_chain(GTK_CONTAINER(client_), chain);
  g_list_free(chain);
  if (!tabOrder.empty()) {
    gtk_window_set_focus(window_.get(), tabOrder.front().second);
  }
  gtk_widget_show_all(GTK_WIDGET(client_));
  LinkLabels(formClass);
}

void TForm::LinkLabels(const TFormClass& formClass) {
  // A label that names another control is what a screen reader reads for that control.
  for (const TControlDescription& row : formClass.description->controls) {
    if (row.focusControl.empty()) {
      continue;
    }
    auto* label = dynamic_cast<TLabel*>(FindControl(row.name));
    if (label == nullptr) {
      throw TDescriptionError(Quoted(row.name) + " is no label, so it cannot name a control");
    }
    TControl* named = FindControl(row.focusControl);
    if (named == nullptr) {
      throw TDescriptionError(Quoted(row.name) + " names no control " + Quoted(row.focusControl));
    }
    gtk_label_set_mnemonic_widget(GTK_LABEL(label->Handle()), named->Handle());
  }
  // A control's describers are what a reader tells with it (its result, say). Relations are for
  // readers alone: without one, building the accessible objects would cost start-up for nothing.
  const bool readable = AccessibilityLoaded();
  for (const TControlDescription& row : formClass.description->controls) {
    for (const std::string_view name : row.describedBy) {
      TControl* describer = FindControl(name);
      if (describer == nullptr) {
        throw TDescriptionError(Quoted(row.name) + " is described by no control " + Quoted(name));
      }
      if (readable) {
        AtkObject* described = gtk_widget_get_accessible(FindControl(row.name)->Handle());
        AtkObject* accessible = gtk_widget_get_accessible(describer->Handle());
        ReadWith(described, accessible);
      }
    }
  }
}

void TForm::BindHandlers(const TFormClass& formClass) {
  const auto handler = [&formClass](std::string_view name) {
    const TPublishedHandler* found = FindByName(formClass.handlers, name);
    if (found == nullptr) {
      throw TDescriptionError(std::string(formClass.name) + " declares no handler " + Quoted(name));
    }
    return TEventBinding{nullptr, found->call};
  };
  for (const TControlDescription& row : formClass.description->controls) {
    TControl* control = FindControl(row.name);
    if (!row.onChange.empty()) {
      TEventBinding binding = handler(row.onChange);
      binding.form = this;
      if (auto* edit = dynamic_cast<TEdit*>(control)) {
        edit->BindChange(binding);
      } else if (auto* box = dynamic_cast<TCheckBox*>(control)) {
        box->BindChange(binding);
      } else {
        throw TDescriptionError(Quoted(row.name) + " raises no change event");
      }
    }
    if (!row.onClick.empty()) {
      TEventBinding binding = handler(row.onClick);
      binding.form = this;
      if (auto* button = dynamic_cast<TButton*>(control)) {
        button->BindClick(binding);
      } else {
        throw TDescriptionError(Quoted(row.name) + " raises no click event");
      }
    }
  }
}

TControl* TForm::FindControl(std::string_view name) const {
  if (destroyed_) {
    return nullptr;  // their widgets went with the window
  }
  const auto found = std::find_if(controls_.begin(), controls_.end(),
                                  [name](const auto& control) { return control->Name() == name; });
  return found == controls_.end() ? nullptr : found->get();
}

void TForm::Show() {
  if (!destroyed_) {
    gtk_window_present(window_.get());
  }
}

void TForm::Hide() {
  if (!destroyed_) {
    gtk_widget_hide(GTK_WIDGET(window_.get()));
  }
}

TModalResult TForm::ShowModal(TForm& owner) {
  if (Application().Terminated() || owner.destroyed_) {
    return TModalResult::None;
  }
  if (destroyed_) {
    Create();
  }
  gtk_window_set_transient_for(window_.get(), owner.Window());
  gtk_window_set_modal(window_.get(), TRUE);
  modal_ = true;
  modalResult_ = TModalResult::None;
  Show();
  gtk_main();
  modal_ = false;
  if (Application().Terminated()) {
    gtk_main_quit();  // the program ended while this window showed: end the loop below, too
  }
  return modalResult_;
}

void TForm::Close() {
  if (modal_) {
    EndModal(TModalResult::Cancel);
    return;
  }
  Application().FormClosed(*this);
}

void TForm::EndModal(TModalResult result) {
  CancelWithdrawalCheck();
  modal_ = false;  // a second close before the loop ends (a flood of them) only hides it again
  modalResult_ = result;
  Hide();
  gtk_main_quit();
}

gboolean TForm::OnDeleteEvent(GtkWidget* /*window*/, GdkEvent* /*event*/, gpointer self) {
  static_cast<TForm*>(self)->Close();
  return TRUE;  // the window outlives its close box; the application destroys it at the end
}

gboolean TForm::OnUnmapEvent(GtkWidget* window, GdkEvent* /*event*/, gpointer self) {
  // Another program withdrew the modal window: the user can neither see nor close it, and GTK
  // keeps every other window shut out. It ends as a close would. GDK reports every unmapping it
  // did not ask for as iconified, so the server decides: a window iconified by the window manager
  // comes back; one a window manager reparented (after a restart) is mapped again at once; one
  // destroyed by another program is unmapped first, and its destruction ends the modal display.
  // A window manager still busy with our last hiding can also unmap the window after we showed it
  // again, and map it a moment later, and the news of our own last hiding can come after the next
  // show: so the verdict waits until the window manager has had time to answer, and only a window
  // still withdrawn then is closed.
  constexpr guint kWindowManagerGraceMs = 500;
  auto* form = static_cast<TForm*>(self);
  form->onScreen_ = false;
  form->centreKnown_ = false;
  if (form->modal_ && form->withdrawalCheck_ == 0 &&
      WindowStateNow(window) == TXWindowState::Withdrawn) {
    form->withdrawalCheck_ = g_timeout_add(kWindowManagerGraceMs, OnWithdrawalSettled, form);
  }
  return FALSE;
}

gboolean TForm::OnWithdrawalSettled(gpointer self) {
  auto* form = static_cast<TForm*>(self);
  form->withdrawalCheck_ = 0;
  if (form->modal_ && !form->destroyed_ &&
      WindowStateNow(GTK_WIDGET(form->window_.get())) == TXWindowState::Withdrawn) {
    form->Close();
  }
  return G_SOURCE_REMOVE;
}

void TForm::CancelWithdrawalCheck() {
  if (withdrawalCheck_ != 0) {
    g_source_remove(withdrawalCheck_);
    withdrawalCheck_ = 0;
  }
}

void TForm::OnDestroy(GtkWidget* /*window*/, gpointer self) {
  // Only another program destroys our windows while we run (the destructor disconnects first).
  auto* form = static_cast<TForm*>(self);
  Application().XErrors().NoteOwnWindowDestroyed(
      NextRequestSerial(GTK_WIDGET(form->window_.get())));
  form->destroyed_ = true;
  if (form->modal_) {
    form->EndModal(TModalResult::Cancel);
  }
  Application().FormDestroyed(*form);
}

gboolean TForm::OnDialogKeyPress(GtkWidget* /*window*/, GdkEventKey* event, gpointer self) {
  // Escape closes a dialog as every GTK dialog does, and as its close box does: hidden, its modal
  // loop ended. Before the focused control sees the key, and only the bare key.
  constexpr auto kModifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK;
  if (event->keyval != GDK_KEY_Escape || (event->state & kModifiers) != 0) {
    return FALSE;
  }
  static_cast<TForm*>(self)->Close();
  return TRUE;
}

void TForm::OnRealize(GtkWidget* window, gpointer self) {
  // A fixed-size window has no use for a maximise button; the window manager is told so in the
  // Motif hints, which it honours even for the buttons it would draw anyway.
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  if (static_cast<TForm*>(self)->borderStyle_ == TBorderStyle::Dialog) {
    gdk_window_set_decorations(gdkWindow, static_cast<GdkWMDecoration>(
                                              GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
    gdk_window_set_functions(gdkWindow, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
  } else {
    gdk_window_set_decorations(gdkWindow,
                               static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE |
                                                            GDK_DECOR_MENU | GDK_DECOR_MINIMIZE));
    gdk_window_set_functions(
        gdkWindow, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
  }
}

}  // namespace numora::forms
