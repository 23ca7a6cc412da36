/*
 * Builds the InvalidValue and NoSuchType messages, the second carrying the name asked for, and
 * reports them through kelv.
 */
#include "roadnetwork/runtime/primitive_collections.hpp"

#include "roadnetwork/runtime/messages.hpp"

namespace roadnetwork::runtime::detail {

void raiseInvalidValue() {
  kelv::reportException(tqk::messages::InvalidValue());
}

void raiseNoSuchType(std::u16string_view name) {
  kelv::reportException(tqk::messages::NoSuchType(name));
}

}  // namespace roadnetwork::runtime::detail
