#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Label.hpp"
#include "platform/ui/View.hpp"

namespace tideway::platform::ui {

class TableView;

struct IndexPath {
  std::size_t section = 0;
  std::size_t row = 0;
  bool operator==(const IndexPath&) const = default;
};

enum class TableViewCellSelectionStyle { none, blue, gray, defaultStyle };

// One row of a table: a content view holding a text label.
class TableViewCell : public View {
 public:
  explicit TableViewCell(std::string reuseIdentifier);
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  const std::shared_ptr<View>& contentView() const { return contentView_; }
  const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }

 private:
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::defaultStyle;
};

// Says what a table shows.
class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual std::size_t numberOfSections(TableView&) { return 1; }
  virtual std::size_t numberOfRows(TableView& table, std::size_t section) = 0;
  virtual std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& indexPath) = 0;
};

// Hears what a person does with a table.
class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  virtual void didSelectRow(TableView&, const IndexPath&) {}
};

// Rows in sections, drawn from a data source; selection goes to a delegate. Both are held weakly.
class TableView : public View {
 public:
  using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& reuseIdentifier)>;

  void setDataSource(std::weak_ptr<TableViewDataSource> dataSource) { dataSource_ = std::move(dataSource); }
  void setDelegate(std::weak_ptr<TableViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

  // Cells of the default class, or made by `factory`, for `reuseIdentifier`.
  void registerCellClass(const std::string& reuseIdentifier, CellFactory factory = {});
  // A cell for the identifier; nothing when no cell class is registered for it.
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier, const IndexPath& indexPath);

  void reloadData();
  std::size_t numberOfSections();
  std::size_t numberOfRows(std::size_t section);
  std::shared_ptr<TableViewCell> cellForRow(const IndexPath& indexPath);

  void selectRow(const IndexPath& indexPath, bool animated);
  void deselectRow(const IndexPath& indexPath, bool animated);
  const std::optional<IndexPath>& indexPathForSelectedRow() const { return selected_; }

  // A person taps a row: it is selected and the delegate hears of it. False when there is no such row.
  bool tapRow(const IndexPath& indexPath);

 private:
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  std::map<std::string, CellFactory> cellClasses_;
  std::optional<IndexPath> selected_;
};

}  // namespace tideway::platform::ui
