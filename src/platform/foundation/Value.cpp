/*
 * Looks through the shared pointer to give callers a plain one, which is null when the value is of
 * another kind or has been moved from.
 */
#include "platform/foundation/Value.hpp"

namespace tideway::platform::foundation {

const Data* Value::data() const {
  auto* p = std::get_if<std::shared_ptr<const Data>>(&storage_);
  return p ? p->get() : nullptr;
}

const Array* Value::array() const {
  auto* p = std::get_if<std::shared_ptr<const Array>>(&storage_);
  return p ? p->get() : nullptr;
}

const Dictionary* Value::dictionary() const {
  auto* p = std::get_if<std::shared_ptr<const Dictionary>>(&storage_);
  return p ? p->get() : nullptr;
}

}  // namespace tideway::platform::foundation
