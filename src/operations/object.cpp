// The written operations of objects: the position and the colour.
//
// The position is written straight into the fields (detail::writeDirectly): no transaction, no
// change notification and no undo record; only the query indexes are told. The colour is replaced
// through the sequence, so each clear and append runs in the framework's collection bracket and can
// be undone; a step that fails puts the old colour back before the error passes on.
#include <roadnetwork/model.hpp>
#include <vector>

#include "kept_values.hpp"

namespace driving::roadnetwork {

void Object::Impl::setPosition(double x, double y, double z) {
  detail::writeDirectly(*this, std::tie(m_PositionX, m_PositionY, m_PositionZ), x, y, z);
}

void Object::Impl::setColor(std::vector<double> const& colorValue) {
  operations::replaceColor(*m_Color, colorValue);
}

}  // namespace driving::roadnetwork
