/*
 * Turns presented controllers into GTK dialog windows and keeps each window in step with its
 * controller. Every presented controller has one record, keyed by its address, that holds the
 * controller, the content last drawn and the widgets. Presenting reads the content and builds the
 * window, a change notice reads it again and redraws the parts that differ, and dismissing erases
 * the record, whose destructor takes the window down. Clicks travel the other way: a GTK signal
 * posts the index of an action or row to the main queue, where it is applied to the controller.
 */
#include "platform/ui/gtk/DesktopPresenter.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/ActivityIndicatorView.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/PresentedContent.hpp"
#include "platform/ui/View.hpp"
#include "platform/ui/ViewController.hpp"

namespace tideway::platform::ui::gtk {

namespace {

constexpr int kAlertWidth = 320;
constexpr int kSheetWidth = 400;
constexpr int kSheetMinimumHeight = 320;

// Maps the named colors known here to hex text with static lifetime. Null, for no color or any
// other name, leaves the label in the theme's color.
const char* colorHex(const std::optional<Color>& color) {
  if (!color) return nullptr;
  if (color->name == "systemRed") return "#ff3b30";
  if (color->name == "systemBlue") return "#007aff";
  return nullptr;
}

// Texts come from outside (device names): they are set as plain text, styled with attributes, never as
// markup.
void styleLabel(GtkLabel* label, const char* colorHexText, double points, bool bold) {
  PangoAttrList* attributes = pango_attr_list_new();
  if (bold) pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  // Pango counts sizes in units of 1/PANGO_SCALE point, so 13 points become 13 * 1024 = 13312.
  // Passing 0 keeps the theme's size.
  if (points > 0) pango_attr_list_insert(attributes, pango_attr_size_new(static_cast<int>(points * PANGO_SCALE)));
  PangoColor color;
  if (colorHexText && pango_color_parse(&color, colorHexText)) {
    pango_attr_list_insert(attributes, pango_attr_foreground_new(color.red, color.green, color.blue));
  }
  gtk_label_set_attributes(label, attributes);
  // The label holds its own reference to the list, so the one created here is given up.
  pango_attr_list_unref(attributes);
}

// Parent first, then its subviews in order. A hidden view cuts off its whole subtree, even
// subviews that are not hidden themselves.
void visitVisible(View& view, const std::function<void(View&)>& visitor) {
  if (view.isHidden()) return;
  visitor(view);
  for (const auto& subview : view.subviews()) visitVisible(*subview, visitor);
}

// The screen's visible buttons in view order: the same order as PresentedContent's actions.
std::vector<Button*> visibleButtons(ViewController& controller) {
  std::vector<Button*> buttons;
  visitVisible(*controller.view(), [&](View& view) {
    if (auto* button = dynamic_cast<Button*>(&view)) buttons.push_back(button);
  });
  return buttons;
}

// An animating indicator inside a hidden view does not count, since the walk never reaches it.
bool isBusy(ViewController& controller) {
  bool busy = false;
  visitVisible(*controller.view(), [&](View& view) {
    if (auto* indicator = dynamic_cast<ActivityIndicatorView*>(&view); indicator && indicator->isAnimating()) busy = true;
  });
  return busy;
}

void removeChildren(GtkContainer* container) {
  GList* children = gtk_container_get_children(container);
  // The list is a copy made by GTK, so destroying a child does not disturb the walk; only the list
  // itself is freed afterwards.
  for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
}

// Reads back the index that drawActions stored on the button as pointer-sized data.
std::size_t indexOf(GtkWidget* widget) {
  return GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(widget), "tideway-index"));
}

}  // namespace

// One dialog and the state behind it. The signal handlers and the weak pointer on the window hold
// raw addresses into this object, so it must stay at one heap address for as long as the window
// exists.
struct DesktopPresenter::Shown {
  std::shared_ptr<ViewController> controller;
  // What the widgets show now; redraw compares fresh content with it.
  PresentedContent drawn;
  // Null before build, and again once GTK has destroyed the window together with its parent. The
  // other widget pointers are not cleared then, so check this one before using them.
  GtkWidget* window = nullptr;
  GtkWidget* title = nullptr;
  // Created for alerts only; spinner and rows are created for the other screens only. Each stays
  // null otherwise, which the draw methods test.
  GtkWidget* message = nullptr;
  GtkWidget* spinner = nullptr;
  GtkWidget* rows = nullptr;  // list box, for a screen with a table
  GtkWidget* actions = nullptr;

  bool isAlert() const { return drawn.kind == PresentedContent::Kind::alert; }

  // A click is handed on once the signal is over: the tap may close this very window.
  void tapLater(bool row, std::size_t index) {
    // The task captures no pointer to this object, which may be gone when it runs, and holds the
    // controller weakly so that a waiting click does not keep it alive. The isShown check drops a
    // second click that was queued before the first one dismissed the screen.
    std::weak_ptr<ViewController> weak = controller;
    dispatch::DispatchQueue::main().async([weak, row, index] {
      auto target = weak.lock();
      if (!target || !target->isShown()) return;
      if (row) {
        tapPresentedRow(*target, index);
      } else {
        tapPresentedAction(*target, index);
      }
    });
  }

  void drawTitle() {
    const std::string text = drawn.title.value_or("");
    gtk_label_set_text(GTK_LABEL(title), text.c_str());
    gtk_window_set_title(GTK_WINDOW(window), text.c_str());
    if (message) {
      gtk_label_set_text(GTK_LABEL(message), drawn.message.value_or("").c_str());
      gtk_widget_set_visible(message, drawn.message.has_value());
    }
  }

  // Rebuilds all buttons from drawn.actions. Display order may differ from action order, but each
  // button carries its original index: with actions Cancel, Delete, Keep the buttons appear as 1,
  // 2, 0, and clicking the last one still taps action 0.
  void drawActions() {
    removeChildren(GTK_CONTAINER(actions));
    std::vector<std::size_t> order;
    std::vector<std::size_t> cancels;
    std::vector<const char*> colors(drawn.actions.size(), nullptr);
    if (auto* alert = dynamic_cast<AlertController*>(controller.get())) {
      // Bounded by both lists, because the styles come from the live alert and the texts from the
      // drawn content.
      for (std::size_t i = 0; i < alert->actions().size() && i < drawn.actions.size(); ++i) {
        const auto style = alert->actions()[i]->style();
        (style == AlertActionStyle::cancel ? cancels : order).push_back(i);
        if (style == AlertActionStyle::destructive) colors[i] = colorHex(Color::systemRed());
      }
    } else {
      auto buttons = visibleButtons(*controller);
      for (std::size_t i = 0; i < drawn.actions.size(); ++i) {
        order.push_back(i);
        // The buttons are read from the live views and may be fewer than the drawn texts; an
        // action without a matching button keeps the theme's color.
        if (i < buttons.size()) colors[i] = colorHex(buttons[i]->titleColor());
      }
    }
    order.insert(order.end(), cancels.begin(), cancels.end());
    for (std::size_t index : order) {
      GtkWidget* label = gtk_label_new(drawn.actions[index].c_str());
      styleLabel(GTK_LABEL(label), colors[index], 0, false);
      GtkWidget* button = gtk_button_new();
      gtk_container_add(GTK_CONTAINER(button), label);
      g_object_set_data(G_OBJECT(button), "tideway-index", GSIZE_TO_POINTER(index));
      g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* clicked, gpointer data) {
                         static_cast<Shown*>(data)->tapLater(false, indexOf(GTK_WIDGET(clicked)));
                       }), this);
      gtk_box_pack_start(GTK_BOX(actions), button, FALSE, FALSE, 0);
    }
    gtk_widget_show_all(actions);
  }

  void drawRows() {
    if (!rows) return;
    removeChildren(GTK_CONTAINER(rows));
    // A screen without a table counts as one with no rows, which leaves the list empty.
    const auto& texts = drawn.rows ? *drawn.rows : std::vector<std::string>{};
    for (std::size_t index = 0; index < texts.size(); ++index) {
      GtkWidget* label = gtk_label_new(texts[index].c_str());
      styleLabel(GTK_LABEL(label), colorHex(Color::systemBlue()), 0, false);
      gtk_widget_set_margin_top(label, 8);
      gtk_widget_set_margin_bottom(label, 8);
      GtkWidget* row = gtk_list_box_row_new();
      gtk_container_add(GTK_CONTAINER(row), label);
      gtk_list_box_insert(GTK_LIST_BOX(rows), row, -1);
    }
    gtk_widget_show_all(rows);
  }

  void drawSpinner() {
    if (!spinner) return;
    const bool busy = isBusy(*controller);
    gtk_widget_set_visible(spinner, busy);
    if (busy) {
      gtk_spinner_start(GTK_SPINNER(spinner));
    } else {
      gtk_spinner_stop(GTK_SPINNER(spinner));
    }
  }

  // The window manager's close button.
  bool close() {
    // Returning true from here stops GTK from destroying the window itself; it goes only when the
    // controller is dismissed. For an alert the first cancel-style action is tapped, and an alert
    // that has none stays open.
    if (auto* alert = dynamic_cast<AlertController*>(controller.get())) {
      for (std::size_t i = 0; i < alert->actions().size(); ++i) {
        if (alert->actions()[i]->style() == AlertActionStyle::cancel) {
          tapLater(false, i);
          break;
        }
      }
      return true;
    }
    if (controller->isModalInPresentation()) return true;
    std::weak_ptr<ViewController> weak = controller;
    dispatch::DispatchQueue::main().async([weak] {
      if (auto target = weak.lock(); target && target->isShown()) target->dismiss(true);
    });
    return true;
  }

  ~Shown() {
    if (!window) return;
    // Unregistered first, so that GLib does not write to this member after the object is gone.
    g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
    gtk_widget_destroy(window);
  }

  // Expects controller and drawn to be set, since the kind decides which widgets are made. Without
  // a parent the dialog stands alone and a sheet gets the minimum height.
  void build(GtkWindow* parent) {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));  // may go with its parent
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    if (parent) {
      gtk_window_set_transient_for(GTK_WINDOW(window), parent);
      gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
      gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
      if (GtkApplication* application = gtk_window_get_application(parent)) {
        gtk_window_set_application(GTK_WINDOW(window), application);
      }
    }
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       return static_cast<Shown*>(data)->close();
                     }), this);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_container_set_border_width(GTK_CONTAINER(content), isAlert() ? 16 : 10);
    gtk_container_add(GTK_CONTAINER(window), content);

    GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(header, GTK_ALIGN_CENTER);
    title = gtk_label_new("");
    gtk_label_set_justify(GTK_LABEL(title), GTK_JUSTIFY_CENTER);
    gtk_label_set_line_wrap(GTK_LABEL(title), TRUE);
    styleLabel(GTK_LABEL(title), nullptr, isAlert() ? 13 : 22, true);
    gtk_box_pack_start(GTK_BOX(header), title, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), header, FALSE, FALSE, 0);

    // -1 lets GTK pick the natural height, which is what an alert uses.
    int height = -1;
    if (isAlert()) {
      message = gtk_label_new("");
      gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
      gtk_box_pack_start(GTK_BOX(content), message, FALSE, FALSE, 0);
    } else {
      spinner = gtk_spinner_new();
      gtk_widget_set_size_request(spinner, 22, 22);
      gtk_box_pack_start(GTK_BOX(header), spinner, FALSE, FALSE, 0);
      GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
      gtk_widget_set_vexpand(scrolled, TRUE);
      rows = gtk_list_box_new();
      gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(rows), TRUE);
      g_signal_connect(rows, "row-activated", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer data) {
                         static_cast<Shown*>(data)->tapLater(true, static_cast<std::size_t>(gtk_list_box_row_get_index(row)));
                       }), this);
      gtk_container_add(GTK_CONTAINER(scrolled), rows);
      gtk_box_pack_start(GTK_BOX(content), scrolled, TRUE, TRUE, 0);
      height = kSheetMinimumHeight;
      if (parent) {
        int parentWidth = 0;
        int parentHeight = 0;
        gtk_window_get_size(parent, &parentWidth, &parentHeight);
        // The last detent decides. Over a parent 800 high, a sheet ending in large gets 720 and
        // any other 400; over one 500 high, half would be 250, so the minimum of 320 applies.
        const bool large = !drawn.detents.empty() && drawn.detents.back() == SheetDetent::large;
        height = std::max(height, large ? parentHeight * 9 / 10 : parentHeight / 2);
      }
    }
    actions = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_box_pack_end(GTK_BOX(content), actions, FALSE, FALSE, 0);
    gtk_window_set_default_size(GTK_WINDOW(window), isAlert() ? kAlertWidth : kSheetWidth, height);

    drawTitle();
    drawActions();
    drawRows();
    gtk_widget_show_all(window);
    drawTitle();  // a message that is absent stays hidden
    // Has to follow show_all as well, which would otherwise reveal a spinner that is not busy.
    drawSpinner();
  }

  // Each part is stored in drawn before it is drawn, because the draw methods read from there.
  // Unchanged buttons and rows keep their widgets. The spinner is refreshed every time, as its
  // state is not part of the drawn content.
  void redraw() {
    if (!window) return;
    PresentedContent now = readPresentedContent(*controller);
    if (now.title != drawn.title || now.message != drawn.message) {
      drawn.title = now.title;
      drawn.message = now.message;
      drawTitle();
    }
    if (now.actions != drawn.actions) {
      drawn.actions = now.actions;
      drawActions();
    }
    if (now.rows != drawn.rows) {
      drawn.rows = now.rows;
      drawRows();
    }
    drawSpinner();
  }
};

DesktopPresenter::DesktopPresenter(GtkWindow* parent) : parent_(parent) {
  // The pointer turns null when the parent window is destroyed; dialogs presented after that are
  // built without a parent.
  if (parent_) g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
}

DesktopPresenter::~DesktopPresenter() {
  shown_.clear();
  if (parent_) g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
}

void DesktopPresenter::present(const std::shared_ptr<ViewController>& controller) {
  // Presenting a controller that already has a window changes nothing.
  if (shown_.count(controller.get())) return;
  auto shown = std::make_unique<Shown>();
  shown->controller = controller;
  // Must come before build, which chooses between alert and sheet by the kind read here.
  shown->drawn = readPresentedContent(*controller);
  shown->build(parent_);
  shown_[controller.get()] = std::move(shown);
}

void DesktopPresenter::contentChanged(const std::shared_ptr<ViewController>& controller) {
  auto found = shown_.find(controller.get());
  if (found != shown_.end()) found->second->redraw();
}

// Erasing the record destroys its window; a controller that is not shown is ignored.
void DesktopPresenter::dismiss(const std::shared_ptr<ViewController>& controller) {
  auto found = shown_.find(controller.get());
  if (found != shown_.end()) shown_.erase(found);
}

// Null when the controller is not shown, and also when its window has already gone with the
// parent.
GtkWindow* DesktopPresenter::windowOf(const ViewController& controller) const {
  auto found = shown_.find(&controller);
  return found == shown_.end() ? nullptr : GTK_WINDOW(found->second->window);
}

}  // namespace tideway::platform::ui::gtk
