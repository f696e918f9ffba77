/*
 * Finds the known names that differ from a given one by a single slip and words them as a question
 * to append to an error message. Comparison is by byte and case-sensitive.
 */
#include "runtime/DidYouMean.hpp"

namespace tideway::runtime {

namespace {

// Skips the common start, then compares what follows the first difference. "raedFile" and
// "readFile" part at index 1, where "ae" against "ea" is a swap; "readFle" and "readFile" part at
// 5, and "le" matches what follows the extra "i". Equal names are no match.
bool isOneEditAway(std::string_view a, std::string_view b) {
  if (a == b) return false;
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  std::size_t start = 0;
  while (start < a.size() && a[start] == b[start]) ++start;
  if (a.size() == b.size()) {
    if (a.substr(start + 1) == b.substr(start + 1)) return true;  // one letter changed
    return start + 1 < a.size() && a[start] == b[start + 1] && a[start + 1] == b[start] &&
           a.substr(start + 2) == b.substr(start + 2);  // two neighbours swapped
  }
  return a.substr(start) == b.substr(start + 1);  // one letter added
}

}  // namespace

std::vector<std::string> oneEditAway(std::string_view name, const std::vector<std::string>& known) {
  std::vector<std::string> near;
  for (const auto& candidate : known) {
    if (isOneEditAway(name, candidate)) near.push_back(candidate);
  }
  return near;
}

std::string didYouMean(std::string_view name, const std::vector<std::string>& known) {
  const auto near = oneEditAway(name, known);
  if (near.empty()) return {};
  std::string text = " Did you mean ";
  for (std::size_t i = 0; i < near.size(); ++i) {
    // Three names read "a", "b" or "c": only the last is joined by "or".
    if (i > 0) text += i + 1 == near.size() ? " or " : ", ";
    text += "\"" + near[i] + "\"";
  }
  return text + "?";
}

}  // namespace tideway::runtime
