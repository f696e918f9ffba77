/*
 * Turns a live controller into plain data, and turns an index from that data back into a tap.
 * Reading and tapping share the same view walks, so a button or row index from
 * readPresentedContent means the same thing to tapPresentedAction and tapPresentedRow as long as
 * the views have not changed in between. Alerts take a separate path through their own action
 * list.
 */
#include "platform/ui/PresentedContent.hpp"

#include <functional>

#include "platform/ui/AlertController.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/View.hpp"
#include "platform/ui/ViewController.hpp"

namespace tideway::platform::ui {

namespace {

// Visits the visible views under `root` in view order; the visitor returns false to stop.
bool visitVisible(View& root, const std::function<bool(View&)>& visitor) {
  if (root.isHidden()) return true;
  if (!visitor(root)) return false;
  for (const auto& subview : root.subviews()) {
    if (!visitVisible(*subview, visitor)) return false;
  }
  return true;
}

// Disabled buttons are included, so they keep their place in the numbering. The shared pointers
// let a button outlive its screen while its tap runs.
std::vector<std::shared_ptr<Button>> visibleButtons(View& root) {
  std::vector<std::shared_ptr<Button>> buttons;
  visitVisible(root, [&](View& view) {
    if (auto* button = dynamic_cast<Button*>(&view)) buttons.push_back(std::static_pointer_cast<Button>(button->shared_from_this()));
    return true;
  });
  return buttons;
}

std::shared_ptr<TableView> firstTable(View& root) {
  std::shared_ptr<TableView> table;
  visitVisible(root, [&](View& view) {
    if (auto* found = dynamic_cast<TableView*>(&view)) table = std::static_pointer_cast<TableView>(found->shared_from_this());
    return !table;
  });
  return table;
}

std::optional<std::string> firstLabelText(View& root) {
  std::optional<std::string> text;
  visitVisible(root, [&](View& view) {
    if (dynamic_cast<TableView*>(&view)) return true;
    // A label whose text is unset is passed over, but one set to an empty string ends the search.
    if (auto* label = dynamic_cast<Label*>(&view); label && label->text()) text = label->text();
    return !text;
  });
  return text;
}

std::vector<std::string> rowTexts(TableView& table) {
  std::vector<std::string> rows;
  for (std::size_t section = 0; section < table.numberOfSections(); ++section) {
    for (std::size_t row = 0; row < table.numberOfRows(section); ++row) {
      auto cell = table.cellForRow({section, row});
      // A missing cell still adds an entry, so positions here match the count indexPathOfRow
      // makes.
      rows.push_back(cell ? cell->textLabel()->text().value_or("") : "");
    }
  }
  return rows;
}

// Subtracts each section's rows until the index falls inside one: with sections of 2 and 3 rows,
// index 3 becomes 1 after the first and gives section 1, row 1.
std::optional<IndexPath> indexPathOfRow(TableView& table, std::size_t index) {
  for (std::size_t section = 0; section < table.numberOfSections(); ++section) {
    const std::size_t rows = table.numberOfRows(section);
    if (index < rows) return IndexPath{section, index};
    index -= rows;
  }
  return std::nullopt;
}

}  // namespace

const char* presentedKindName(PresentedContent::Kind kind) {
  switch (kind) {
    case PresentedContent::Kind::alert: return "alert";
    case PresentedContent::Kind::sheet: return "sheet";
    case PresentedContent::Kind::fullScreen: return "fullScreen";
  }
  // Reached for a value outside the enumerators.
  return "fullScreen";
}

PresentedContent readPresentedContent(ViewController& controller) {
  PresentedContent content;
  if (auto* alert = dynamic_cast<AlertController*>(&controller)) {
    content.kind = PresentedContent::Kind::alert;
    content.title = alert->title();
    content.message = alert->message();
    for (const auto& action : alert->actions()) content.actions.push_back(action->title().value_or(""));
    return content;
  }
  if (auto* sheet = controller.sheetPresentationController()) {
    content.kind = PresentedContent::Kind::sheet;
    content.detents = sheet->detents();
  }
  View& root = *controller.view();
  content.title = controller.title() ? controller.title() : firstLabelText(root);
  for (const auto& button : visibleButtons(root)) content.actions.push_back(button->title().value_or(""));
  // A table without rows gives an empty list, which differs from having no table: then rows stays
  // unset.
  if (auto table = firstTable(root)) content.rows = rowTexts(*table);
  return content;
}

bool tapPresentedAction(ViewController& controller, std::size_t index) {
  if (auto* alert = dynamic_cast<AlertController*>(&controller)) return alert->chooseAction(index);
  auto buttons = visibleButtons(*controller.view());
  // The buttons are gathered afresh, so the index is checked against what is visible now; a
  // disabled button refuses the tap.
  if (index >= buttons.size() || !buttons[index]->isEnabled()) return false;
  buttons[index]->tap();
  return true;
}

bool tapPresentedRow(ViewController& controller, std::size_t index) {
  if (dynamic_cast<AlertController*>(&controller)) return false;
  auto table = firstTable(*controller.view());
  if (!table) return false;
  auto indexPath = indexPathOfRow(*table, index);
  return indexPath && table->tapRow(*indexPath);
}

}  // namespace tideway::platform::ui
