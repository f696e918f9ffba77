#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tideway::runtime {

// The names among `known` one edit away from `name` (a letter added, left out, changed, or two
// neighbours swapped), in the order given: what a misspelt method or plugin name was meant to be.
std::vector<std::string> oneEditAway(std::string_view name, const std::vector<std::string>& known);

// " Did you mean "readFile"?" for those names; empty when there are none.
std::string didYouMean(std::string_view name, const std::vector<std::string>& known);

}  // namespace tideway::runtime
