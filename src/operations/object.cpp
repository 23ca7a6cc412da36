// The written operations of objects: the position and the colour.
//
// The position is written straight into the fields: no transaction, no change notification and no
// undo record. The colour is replaced through the sequence, so each clear and append runs in the
// framework's collection bracket and can be undone; a step that fails puts the old colour back
// before the error passes on.
#include <roadnetwork/model.hpp>
#include <vector>

#include "kept_values.hpp"

namespace driving::roadnetwork {

void Object::Impl::setPosition(double x, double y, double z) {
  m_PositionX = x;
  m_PositionY = y;
  m_PositionZ = z;
  notifyWrittenDirectly();  // the model's query indexes must see the new position
}

void Object::Impl::setColor(std::vector<double> const& colorValue) {
  operations::replaceColor(*m_Color, colorValue);
}

}  // namespace driving::roadnetwork
