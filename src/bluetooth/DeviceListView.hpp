#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ActivityIndicatorView.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/ViewController.hpp"

namespace tideway::bluetooth {

// The device chooser of the list mode: a sheet with a title, a busy indicator, one table row per device
// found so far and a cancel button. DeviceManager feeds it while a scan runs; choosing a row runs that
// row's action and closes the sheet. It is the data source and delegate of its own table.
class DeviceListView : public platform::ui::ViewController,
                       public platform::ui::TableViewDataSource,
                       public platform::ui::TableViewDelegate {
 public:
  struct Item {
    std::string name;
    std::function<void()> action;
  };

  DeviceListView();

  // Sets the title label's text.
  void setTitle(std::optional<std::string> title);
  void setCancelButton(std::optional<std::string> title, std::function<void()> action);
  void addItem(std::string name, std::function<void()> action);

  std::size_t numberOfRows(platform::ui::TableView& table, std::size_t section) override;
  std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table,
                                                          const platform::ui::IndexPath& indexPath) override;
  void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  // The cancel button's action.
  void dismissPopover();

  const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<platform::ui::Button>& cancelButton() const { return cancelButton_; }
  const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<platform::ui::ActivityIndicatorView>& progressIndication() const { return progressIndication_; }
  const std::vector<Item>& devices() const { return devices_; }

 protected:
  void viewDidLoad() override;

 private:
  void setupUI();

  std::shared_ptr<platform::ui::TableView> tableView_;
  std::shared_ptr<platform::ui::Button> cancelButton_;
  std::shared_ptr<platform::ui::Label> titleLabel_;
  std::shared_ptr<platform::ui::ActivityIndicatorView> progressIndication_;
  std::function<void()> onCancel_;
  std::vector<Item> devices_;
};

}  // namespace tideway::bluetooth
