// The device chooser drawn as desktop dialogs: the alert mode and the list mode of the Bluetooth
// chooser, presented through the desktop presenter in this process under a virtual X server, with
// pictures of both.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>

#include "bluetooth/DeviceListView.hpp"
#include "DesktopTesting.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/gtk/DesktopPresenter.hpp"
#include "platform/ui/gtk/MainQueueSource.hpp"

// Last: X11's macros (None, Status ...) would clash with the headers above.
#include <gdk/gdkx.h>

namespace tideway::testing {
namespace {

namespace ui = platform::ui;

// Visits the widget itself before its children, depth first, so callers get widgets in container
// order. The list of children is a fresh one whose nodes belong to the caller while the widgets do
// not, hence g_list_free and no unref. A visit must not destroy widgets, because the list still
// points at them.
void collect(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
  visit(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child; child = child->next) collect(GTK_WIDGET(child->data), visit);
  g_list_free(children);
}

// The first non-empty label text inside the widget, or an empty string when there is none. The
// label's text comes back without markup: "<b>HRM-2</b>" keeps its tags here only if it was set as
// plain text; parsed as markup it would read "HRM-2".
std::string labelOf(GtkWidget* widget) {
  std::string text;
  collect(widget, [&](GtkWidget* found) {
    if (GTK_IS_LABEL(found) && text.empty()) text = gtk_label_get_text(GTK_LABEL(found));
  });
  return text;
}

// The pointers are borrowed from the window: they hold only until it removes or destroys those
// widgets, so each check collects them afresh.
template <typename Test>
std::vector<GtkWidget*> widgets(GtkWindow* window, Test test) {
  std::vector<GtkWidget*> found;
  collect(GTK_WIDGET(window), [&](GtkWidget* widget) {
    if (test(widget)) found.push_back(widget);
  });
  return found;
}

// One entry per button, in container order, with an empty string for a button without a label.
// Comparing the whole vector therefore checks number and order as well as text.
std::vector<std::string> buttonLabels(GtkWindow* window) {
  std::vector<std::string> labels;
  for (GtkWidget* button : widgets(window, [](GtkWidget* w) { return GTK_IS_BUTTON(w); })) labels.push_back(labelOf(button));
  return labels;
}

std::vector<std::string> rowLabels(GtkWindow* window) {
  std::vector<std::string> labels;
  for (GtkWidget* row : widgets(window, [](GtkWidget* w) { return GTK_IS_LIST_BOX_ROW(w); })) labels.push_back(labelOf(row));
  return labels;
}

// Needs an exact match and returns the first one, or null; `row` decides whether list rows or
// buttons are searched.
GtkWidget* labelled(GtkWindow* window, bool row, const std::string& text) {
  for (GtkWidget* widget : widgets(window, [row](GtkWidget* w) { return row ? GTK_IS_LIST_BOX_ROW(w) : GTK_IS_BUTTON(w); })) {
    if (labelOf(widget) == text) return widget;
  }
  return nullptr;
}

bool spinning(GtkWindow* window) {
  for (GtkWidget* spinner : widgets(window, [](GtkWidget* w) { return GTK_IS_SPINNER(w); })) {
    // Has to be a gboolean: g_object_get writes an int-sized value through the pointer, more than
    // a C++ bool holds.
    gboolean active = FALSE;
    g_object_get(spinner, "active", &active, nullptr);
    // An active spinner that is hidden does not count; the visible flag is the widget's own and
    // says nothing of its parents.
    if (active && gtk_widget_get_visible(spinner)) return true;
  }
  return false;
}

// What a window manager's close button sends.
void closeByWindowManager(GtkWindow* window) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  // The event owns a reference to its window, which gdk_event_free gives back, so one is taken
  // here.
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
  event->any.send_event = TRUE;
  // Dispatched at once, without the main loop: the delete handlers have run when this returns, and
  // the window is destroyed if none of them stopped the event.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

class DesktopPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before GTK is initialised, which needs a display. Skipping leaves `parent_` null,
    // and TearDown relies on that.
    if (!desktop_.unavailable().empty()) GTEST_SKIP() << desktop_.unavailable();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    platform::dispatch::DispatchQueue::main().bindMainThread();
    // The plus turns the empty lambda into a plain function pointer.
    platform::ui::gtk::attachMainQueue(+[] {});
    parent_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(parent_), 800, 600);
    gtk_widget_show_all(parent_);
    presenter_ = std::make_shared<ui::gtk::DesktopPresenter>(GTK_WINDOW(parent_));
    ui::setPresenter(presenter_);
    root_ = std::make_shared<ui::ViewController>();
  }

  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp; with no parent window, nothing below was
    // set up.
    if (!parent_) return;
    // The presenter is withdrawn and released before the parent window it was built on is
    // destroyed.
    ui::setPresenter(nullptr);
    presenter_.reset();
    gtk_widget_destroy(parent_);
    platform::ui::gtk::detachMainQueue();
  }

  // Runs the main context until `done` holds; false when it did not in time.
  static bool runUntil(const std::function<bool()>& done) {
    bool expired = false;
    // Besides setting the limit (60 s becomes 60000 ms), the timer wakes the blocking iteration
    // below, which could otherwise sleep forever when no event comes.
    const guint timer = g_timeout_add(
        static_cast<guint>(std::chrono::milliseconds(kPatience).count()),
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    // An expired timer has already removed itself, and removing it twice makes GLib complain. One
    // still pending must go, since it points at a local variable.
    if (!expired) g_source_remove(timer);
    // Asked once more, so a condition met in the same iteration as the timeout still counts.
    return done();
  }

  // The window's picture once it has painted what it shows now.
  bool picture(GtkWindow* window, const std::string& name) {
    bool painted = false;
    // Only a realized widget has a frame clock, so the window must already be shown.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
    const gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer flag) {
                                              *static_cast<bool*>(flag) = true;
                                            }),
                                            &painted);
    gtk_widget_queue_draw(GTK_WIDGET(window));
    const bool drawn = runUntil([&] { return painted; });
    // The handler writes to a local variable and must not outlive this call.
    g_signal_handler_disconnect(clock, handler);
    // Waits until the X server has handled GTK's drawing requests; the picture is taken over
    // another connection, which could otherwise read the window too early.
    gdk_display_sync(gdk_display_get_default());
    return drawn && x_.capture(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window))), screenshotPath(name));
  }

  // Members are initialised in this order: the virtual server has to be up before the session
  // connects to it.
  VirtualDesktop& desktop_ = VirtualDesktop::shared();
  XSession x_;
  GtkWidget* parent_ = nullptr;
  std::shared_ptr<ui::gtk::DesktopPresenter> presenter_;
  std::shared_ptr<ui::ViewController> root_;
};

TEST_F(DesktopPresenterTest, AlertModeIsADialogWithAButtonPerDeviceAndCancelLastAndAnswersTheClick) {
  std::string chosen;
  auto alert = ui::AlertController::make("Scanning...", std::nullopt, ui::AlertControllerStyle::alert);
  // Cancel is added first on purpose: the check of the labels below expects it last, after devices
  // that arrive later.
  alert->addAction(ui::AlertAction::make("Cancel", ui::AlertActionStyle::cancel, [&](const auto&) { chosen = "Cancel"; }));
  root_->present(alert, true);
  GtkWindow* dialog = presenter_->windowOf(*alert);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(parent_));
  EXPECT_TRUE(gtk_window_get_modal(dialog));

  // Devices come in while the dialog is up; a name is text, never markup.
  for (const char* name : {"HRM-1", "<b>HRM-2</b>"}) {
    // The name is captured by value because the loop variable changes; the pointer stays valid, as
    // it points to a literal.
    alert->addAction(ui::AlertAction::make(name, ui::AlertActionStyle::defaultStyle, [&chosen, name](const auto&) { chosen = name; }));
  }
  alert->setTitle("Available devices");
  EXPECT_EQ(buttonLabels(dialog), (std::vector<std::string>{"HRM-1", "<b>HRM-2</b>", "Cancel"}));
  EXPECT_STREQ(gtk_window_get_title(dialog), "Available devices");
  EXPECT_TRUE(picture(dialog, "chooser-alert.png"));

  gtk_button_clicked(GTK_BUTTON(labelled(dialog, false, "<b>HRM-2</b>")));
  ASSERT_TRUE(runUntil([&] { return !chosen.empty(); }));
  EXPECT_EQ(chosen, "<b>HRM-2</b>");
  EXPECT_EQ(presenter_->windowOf(*alert), nullptr);
}

TEST_F(DesktopPresenterTest, ListModeIsASheetWithTitleSpinnerAGrowingListAndCancel) {
  std::string chosen;
  bool cancelled = false;
  auto list = std::make_shared<bluetooth::DeviceListView>();
  root_->present(list, true);
  list->setTitle("Scanning...");
  list->setCancelButton("Cancel", [&] { cancelled = true; });
  list->addItem("HRM-1", [&] { chosen = "HRM-1"; });
  GtkWindow* sheet = presenter_->windowOf(*list);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(rowLabels(sheet), std::vector<std::string>{"HRM-1"});
  list->addItem("HRM-2", [&] { chosen = "HRM-2"; });
  EXPECT_EQ(rowLabels(sheet), (std::vector<std::string>{"HRM-1", "HRM-2"}));
  EXPECT_EQ(buttonLabels(sheet), std::vector<std::string>{"Cancel"});
  EXPECT_STREQ(gtk_window_get_title(sheet), "Scanning...");
  EXPECT_TRUE(spinning(sheet));
  EXPECT_TRUE(picture(sheet, "chooser-list.png"));

  // Only a choice or the cancel button closes the chooser.
  closeByWindowManager(sheet);
  EXPECT_EQ(presenter_->windowOf(*list), sheet);

  gtk_widget_activate(labelled(sheet, true, "HRM-2"));
  ASSERT_TRUE(runUntil([&] { return !chosen.empty(); }));
  EXPECT_EQ(chosen, "HRM-2");
  // A choice must not report a cancellation too.
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(presenter_->windowOf(*list), nullptr);
}

TEST_F(DesktopPresenterTest, CancelEndsTheChooserFromItsButtonOrTheAlertsCloseButton) {
  bool listCancelled = false;
  auto list = std::make_shared<bluetooth::DeviceListView>();
  root_->present(list, true);
  list->setCancelButton("Cancel", [&] { listCancelled = true; });
  gtk_button_clicked(GTK_BUTTON(labelled(presenter_->windowOf(*list), false, "Cancel")));
  ASSERT_TRUE(runUntil([&] { return listCancelled; }));
  EXPECT_EQ(presenter_->windowOf(*list), nullptr);

  std::string chosen;
  auto alert = ui::AlertController::make("Scanning...", std::nullopt, ui::AlertControllerStyle::alert);
  // Both actions write to `chosen`, so the final value tells which of them the close button ran.
  alert->addAction(ui::AlertAction::make("HRM-1", ui::AlertActionStyle::defaultStyle, [&](const auto&) { chosen = "HRM-1"; }));
  alert->addAction(ui::AlertAction::make("Cancel", ui::AlertActionStyle::cancel, [&](const auto&) { chosen = "Cancel"; }));
  root_->present(alert, true);
  closeByWindowManager(presenter_->windowOf(*alert));
  ASSERT_TRUE(runUntil([&] { return !chosen.empty(); }));
  EXPECT_EQ(chosen, "Cancel");
}

}  // namespace
}  // namespace tideway::testing
