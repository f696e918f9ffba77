/*
 * Builds and runs the device chooser sheet. The widgets exist from construction on, so title,
 * cancel button and rows can be set before the view loads; viewDidLoad then arranges and wires
 * them. Each added device is appended to devices_ and the table reloads, asking back for the row
 * count and the cells. A tap on a row or on the cancel button first runs the stored action, if
 * there is one, and then dismisses the sheet.
 */
#include "bluetooth/DeviceListView.hpp"

#include "platform/ui/StackView.hpp"
#include "platform/ui/VisualEffectView.hpp"

namespace tideway::bluetooth {

namespace ui = platform::ui;

namespace {
constexpr const char* kCellIdentifier = "cell";
}

DeviceListView::DeviceListView()
    : tableView_(std::make_shared<ui::TableView>()),
      cancelButton_(std::make_shared<ui::Button>(ui::ButtonType::system)),
      titleLabel_(std::make_shared<ui::Label>()),
      progressIndication_(std::make_shared<ui::ActivityIndicatorView>()) {}

void DeviceListView::setTitle(std::optional<std::string> title) { titleLabel_->setText(std::move(title)); }

void DeviceListView::setCancelButton(std::optional<std::string> title, std::function<void()> action) {
  cancelButton_->setTitle(std::move(title), ui::ControlState::normal);
  onCancel_ = std::move(action);
}

// Rows are only appended, so a device keeps its index and a row number maps straight to its entry
// in devices_.
void DeviceListView::addItem(std::string name, std::function<void()> action) {
  devices_.push_back({std::move(name), std::move(action)});
  tableView_->reloadData();
}

void DeviceListView::viewDidLoad() { setupUI(); }

void DeviceListView::setupUI() {
  setModalInPresentation(true);  // only a choice or the cancel button closes the chooser
  const auto& root = view();

  titleLabel_->setTextAlignment(ui::TextAlignment::center);
  titleLabel_->setFont(ui::Font::boldSystemFont(22));

  progressIndication_->startAnimating();
  progressIndication_->setHidesWhenStopped(true);
  // Keeps the indicator at its natural width, so the title takes the rest of the header.
  progressIndication_->setContentHuggingPriority(ui::kLayoutPriorityRequired, ui::LayoutAxis::horizontal);

  auto header = std::make_shared<ui::StackView>(std::vector<std::shared_ptr<ui::View>>{titleLabel_, progressIndication_});
  header->setAxis(ui::LayoutAxis::horizontal);
  header->setAlignment(ui::StackViewAlignment::center);
  header->setDistribution(ui::StackViewDistribution::fill);
  header->setSpacing(8);

  tableView_->setBackgroundColor(ui::Color::clear());
  // The table gets weak references because this view owns it, and strong ones could form a cycle.
  // The lock succeeds only when a shared_ptr owns the view, so it has to be created through one;
  // otherwise the table is left without data source and delegate.
  if (auto self = std::dynamic_pointer_cast<DeviceListView>(weak_from_this().lock())) {
    tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
  }
  tableView_->registerCellClass(kCellIdentifier);

  cancelButton_->setTitleColor(ui::Color::systemRed(), ui::ControlState::normal);
  cancelButton_->addAction(ui::ControlEvent::touchUpInside, [weak = weak_from_this()] {
    if (auto self = std::dynamic_pointer_cast<DeviceListView>(weak.lock())) self->dismissPopover();
  });

  // Presenters lay the chooser out themselves, from its views in this order.
  root->addSubview(header);
  root->addSubview(tableView_);
  root->addSubview(cancelButton_);

  auto blur = std::make_shared<ui::VisualEffectView>(ui::BlurEffect{ui::BlurEffectStyle::systemChromeMaterial});
  blur->setFrame(root->bounds());
  blur->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
  // Index 0 puts the blur behind the header, table and button added above.
  root->insertSubview(blur, 0);
}

std::size_t DeviceListView::numberOfRows(ui::TableView&, std::size_t) { return devices_.size(); }

std::shared_ptr<ui::TableViewCell> DeviceListView::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) {
  auto cell = table.dequeueReusableCell(kCellIdentifier, indexPath);
  if (!cell) cell = std::make_shared<ui::TableViewCell>(kCellIdentifier);
  const auto& label = cell->textLabel();
  // An index past the end gives a cell with empty text instead of a read outside devices_.
  label->setText(indexPath.row < devices_.size() ? devices_[indexPath.row].name : std::string());
  label->setTextColor(ui::Color::systemBlue());
  label->setTextAlignment(ui::TextAlignment::center);
  label->setBackgroundColor(ui::Color::clear());
  cell->setBackgroundColor(ui::Color::clear());
  cell->contentView()->setBackgroundColor(ui::Color::clear());
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::defaultStyle);
  return cell;
}

void DeviceListView::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) {
  table.deselectRow(indexPath, true);
  if (indexPath.row < devices_.size()) {
    auto action = devices_[indexPath.row].action;  // the action may add rows
    if (action) action();
  }
  dismiss(true);
}

void DeviceListView::dismissPopover() {
  if (onCancel_) {
    // Runs a copy, so the callable stays alive even if the action sets a new onCancel_ through
    // setCancelButton.
    auto cancel = onCancel_;
    cancel();
  }
  dismiss(true);
}

}  // namespace tideway::bluetooth
