// Presenting, updating and dismissing view controllers through the simulated presenter, and a person's
// taps on alerts and on the device list sheet.
#include <gtest/gtest.h>

#include <vector>

#include "bluetooth/DeviceListView.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/SimulatedPresenter.hpp"
#include "platform/ui/View.hpp"
#include "platform/ui/VisualEffectView.hpp"

namespace tideway {
namespace {

namespace ui = platform::ui;
using Report = ui::SimulatedPresenter::Report;

// Tests call host_->present, then settle(), then read reports_ by index: the presenter's callback
// appends there in order, so the vector's size also shows that no extra report was made.
class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback captures the fixture itself, so the presenter may only report while this
    // fixture exists.
    presenter_ = std::make_shared<ui::SimulatedPresenter>([this](const Report& report) { reports_.push_back(report); });
    ui::setPresenter(presenter_);
    host_->loadViewIfNeeded();
  }
  // The presenter is set for the whole process. Left in place, it would be used by later tests and
  // report into a reports_ that is gone.
  void TearDown() override { ui::setPresenter(nullptr); }
  // Runs the work waiting on the main queue. Reports come out of that work, so changes made
  // between two calls to settle() are seen together.
  void settle() { platform::dispatch::DispatchQueue::main().drainMain(); }

  std::shared_ptr<ui::SimulatedPresenter> presenter_;
  std::shared_ptr<ui::ViewController> host_ = std::make_shared<ui::ViewController>();
  std::vector<Report> reports_;
};

TEST_F(PresenterTest, AnAlertIsReportedAsWorkLeftItAndClosesBeforeItsHandlerRuns) {
  std::vector<std::string> handled;
  auto alert = ui::AlertController::make("Scanning...", std::nullopt, ui::AlertControllerStyle::alert);
  // This handler must not run in this test. If closing the alert also triggered Cancel, the
  // comparison of handled below would find a second entry.
  alert->addAction(ui::AlertAction::make("Cancel", ui::AlertActionStyle::cancel, [&](const ui::AlertAction&) {
    handled.push_back("Cancel");
  }));
  host_->present(alert, true);
  // Added after present() but before the queue is drained, so the single first report already
  // lists both actions. The handler records whether the alert was still shown, which is how the
  // test sees that closing comes first.
  alert->addAction(ui::AlertAction::make("HRM-1", ui::AlertActionStyle::defaultStyle, [&](const ui::AlertAction& action) {
    handled.push_back(*action.title() + (alert->isShown() ? " while shown" : " after closing"));
  }));
  settle();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].op, Report::Op::presented);
  EXPECT_EQ(reports_[0].presentation, 1);
  EXPECT_EQ(reports_[0].content.kind, ui::PresentedContent::Kind::alert);
  EXPECT_EQ(reports_[0].content.title, "Scanning...");
  EXPECT_EQ(reports_[0].content.actions, (std::vector<std::string>{"Cancel", "HRM-1"}));

  // Two equal changes before one settle() give one update: the count goes from 1 to 2, not to 3.
  alert->setTitle("Available devices");
  alert->setTitle("Available devices");
  settle();
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1].op, Report::Op::updated);
  EXPECT_EQ(reports_[1].content.title, "Available devices");

  // A tap returns nullopt when it was accepted and a text with the reason when it was refused.
  EXPECT_EQ(presenter_->tapTitled(1, "HRM-1"), std::nullopt);
  settle();
  EXPECT_EQ(handled, (std::vector<std::string>{"HRM-1 after closing"}));
  ASSERT_EQ(reports_.size(), 3u);
  EXPECT_EQ(reports_[2].op, Report::Op::dismissed);
  EXPECT_EQ(host_->presentedViewController(), nullptr);
  // Presentation 1 was dismissed by the first tap, so a second tap on it is refused, even with the
  // title of an action it had.
  EXPECT_TRUE(presenter_->tapTitled(1, "Cancel").has_value());
}

TEST_F(PresenterTest, TheDeviceListSheetListsItsRowsAndTakesTapsOnRowsAndOnCancel) {
  std::vector<std::string> chosen;
  auto list = std::make_shared<bluetooth::DeviceListView>();
  list->sheetPresentationController()->setDetents({ui::SheetDetent::medium});
  host_->present(list, true);
  // The title, button and row are set after present(), yet appear in the first report, because its
  // content is read when the queue is drained.
  list->setTitle("Scanning...");
  list->setCancelButton("Cancel", [&] { chosen.push_back("cancelled"); });
  list->addItem("HRM-1", [&] { chosen.push_back("HRM-1"); });
  settle();
  ASSERT_EQ(reports_.size(), 1u);
  // This refers into reports_, which may move its elements when it grows. Use it only until the
  // next report arrives, so not past the settle() that follows adding "Unknown".
  const auto& shown = reports_[0].content;
  EXPECT_EQ(shown.kind, ui::PresentedContent::Kind::sheet);
  EXPECT_EQ(shown.title, "Scanning...");
  EXPECT_EQ(shown.actions, std::vector<std::string>{"Cancel"});
  EXPECT_EQ(shown.rows, std::vector<std::string>{"HRM-1"});
  EXPECT_EQ(shown.detents, std::vector<ui::SheetDetent>{ui::SheetDetent::medium});
  // The test never sets this, so it comes with the list view.
  EXPECT_TRUE(list->isModalInPresentation());

  list->addItem("Unknown", [&] { chosen.push_back("Unknown"); });
  settle();
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1].content.rows, (std::vector<std::string>{"HRM-1", "Unknown"}));

  // Row numbers start at 0: "HRM-1" is 0 and "Unknown" is 1, so 2 is one past the end. Both
  // refused taps leave the sheet open, as the accepted tap after them shows.
  EXPECT_EQ(presenter_->tapAt(1, 2), "presentation 1 has no row 2");
  EXPECT_EQ(presenter_->tapTitled(1, "Nope"), "presentation 1 has no action or row titled \"Nope\"");
  EXPECT_EQ(presenter_->tapAt(1, 1), std::nullopt);
  settle();
  EXPECT_EQ(chosen, std::vector<std::string>{"Unknown"});
  EXPECT_EQ(reports_.back().op, Report::Op::dismissed);

  // The first sheet closed with the tap on its row, so the host is free to present again. The new
  // sheet gets number 2; numbers are not reused after a dismissal.
  auto second = std::make_shared<bluetooth::DeviceListView>();
  host_->present(second, true);
  second->setCancelButton("Cancel", [&] { chosen.push_back("cancelled"); });
  settle();
  EXPECT_EQ(reports_.back().presentation, 2);
  EXPECT_EQ(presenter_->tapTitled(2, "Cancel"), std::nullopt);
  settle();
  EXPECT_EQ(chosen, (std::vector<std::string>{"Unknown", "cancelled"}));
  EXPECT_EQ(reports_.back().op, Report::Op::dismissed);
  EXPECT_EQ(reports_.back().presentation, 2);
}

TEST_F(PresenterTest, WithoutAPresenterNothingIsShownAndPresentingStillWorks) {
  // Only the global setting is cleared. The fixture still holds presenter_, so it can be asked
  // below whether it ever got the presentation.
  ui::setPresenter(nullptr);
  auto alert = ui::AlertController::make("Scanning...", std::nullopt, ui::AlertControllerStyle::alert);
  host_->present(alert, true);
  settle();
  EXPECT_TRUE(reports_.empty());
  // Being presented and being shown are separate: the host records the alert as its presented
  // controller although nothing put it on a screen.
  EXPECT_FALSE(alert->isShown());
  EXPECT_EQ(host_->presentedViewController(), alert);
  EXPECT_EQ(presenter_->tapAt(1, 0), "presentation 1 is not on screen");
  // No settle() follows, so the host must let go of the alert within the call itself.
  alert->dismiss(true);
  EXPECT_EQ(host_->presentedViewController(), nullptr);
}

TEST(DeviceListViewTest, LaysOutHeaderTableAndCancelButtonOverABlur) {
  auto list = std::make_shared<bluetooth::DeviceListView>();
  const auto& root = list->view();
  ASSERT_EQ(root->subviews().size(), 4u);
  // The blur has to be the first subview, since later ones are drawn over it.
  EXPECT_NE(dynamic_cast<ui::VisualEffectView*>(root->subviews()[0].get()), nullptr);
  EXPECT_EQ(list->titleLabel()->font(), ui::Font::boldSystemFont(22));
  EXPECT_TRUE(list->progressIndication()->isAnimating());
  EXPECT_EQ(list->cancelButton()->titleColor(), ui::Color::systemRed());
  // The list is its own data source. The cast turns its pointer into one to that base class, so
  // that both sides compare as the same type.
  EXPECT_EQ(list->tableView()->dataSource().get(), static_cast<ui::TableViewDataSource*>(list.get()));
  // The table hangs between the title label and the cancel button, in the view order presenters draw.
  const std::vector<std::shared_ptr<ui::View>> header{list->titleLabel(), list->progressIndication()};
  // Compares pointers, so it requires these very two views, in this order, and no others in the
  // header.
  EXPECT_EQ(root->subviews()[1]->subviews(), header);
  EXPECT_EQ(root->subviews()[2], list->tableView());
  EXPECT_EQ(root->subviews()[3], list->cancelButton());
}

}  // namespace
}  // namespace tideway
