#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tideway::runtime {

// What the configuration's schema (docs/tideway.schema.json, built in) says of a configuration file's
// text. The schema is the one list of the keys and their types: a key is added there, and both this
// check and the editors that read "$schema" take it from there.
struct ConfigCheck {
  // A syntax error ("line 3, column 14: ..."), or a value the schema does not allow, each with its path
  // ("bluetooth.world: expected string").
  std::vector<std::string> errors;
  // Keys the schema does not know ("plugins.LocalNotification: unknown key").
  std::vector<std::string> warnings;
};

ConfigCheck checkConfig(std::string_view text);

// The schema's text, as built in.
std::string_view configSchemaText();

}  // namespace tideway::runtime
