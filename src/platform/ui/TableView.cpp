/*
 * Answers questions about sections, rows and cells by asking the data source on each call, storing
 * no rows or cells itself. With the data source gone, counts are 0 and cells are null.
 * numberOfRows is the bounds check that cell lookup, selection and taps rely on.
 */
#include "platform/ui/TableView.hpp"

namespace tideway::platform::ui {

TableViewCell::TableViewCell(std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<View>()),
      textLabel_(std::make_shared<Label>()) {
  addSubview(contentView_);
  contentView_->addSubview(textLabel_);
}

void TableView::registerCellClass(const std::string& reuseIdentifier, CellFactory factory) {
  if (!factory) factory = [](const std::string& identifier) { return std::make_shared<TableViewCell>(identifier); };
  cellClasses_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier, const IndexPath&) {
  auto found = cellClasses_.find(reuseIdentifier);
  if (found == cellClasses_.end()) return nullptr;
  // Runs the factory on every call; no cell is kept for reuse here.
  return found->second(reuseIdentifier);
}

void TableView::reloadData() {
  if (selected_) selected_.reset();
  setNeedsDisplay();
}

std::size_t TableView::numberOfSections() {
  auto source = dataSource();
  return source ? source->numberOfSections(*this) : 0;
}

std::size_t TableView::numberOfRows(std::size_t section) {
  auto source = dataSource();
  // Keeps the data source from being asked about a section it does not have.
  if (!source || section >= source->numberOfSections(*this)) return 0;
  return source->numberOfRows(*this, section);
}

std::shared_ptr<TableViewCell> TableView::cellForRow(const IndexPath& indexPath) {
  auto source = dataSource();
  if (!source || indexPath.row >= numberOfRows(indexPath.section)) return nullptr;
  return source->cellForRow(*this, indexPath);
}

void TableView::selectRow(const IndexPath& indexPath, bool) {
  // Selecting from code does not call the delegate, unlike tapRow.
  if (indexPath.row < numberOfRows(indexPath.section)) selected_ = indexPath;
}

void TableView::deselectRow(const IndexPath& indexPath, bool) {
  if (selected_ == indexPath) selected_.reset();
}

bool TableView::tapRow(const IndexPath& indexPath) {
  if (indexPath.row >= numberOfRows(indexPath.section)) return false;
  auto keep = shared_from_this();  // the delegate may close the screen that holds the table
  // Set first, so the delegate sees the tapped row as selected.
  selected_ = indexPath;
  if (auto listener = delegate()) listener->didSelectRow(*this, indexPath);
  return true;
}

}  // namespace tideway::platform::ui
