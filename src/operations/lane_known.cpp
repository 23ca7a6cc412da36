// The written operation of the known lane kinds: the colour.
//
// The colour is replaced through its sequence: one clear and one append per value, each in the
// framework's collection bracket and undoable through it; no transaction, no proxy test. A
// step that fails puts the old colour back before the error passes on.
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <vector>

#include "kept_values.hpp"

namespace driving::roadnetwork {

void LaneKnown::Impl::setColor(std::vector<double> const& colorValues) {
  operations::replaceColor(*m_Color, colorValues);
}

}  // namespace driving::roadnetwork
