// The written operations of objects: the position and the colour.
//
// The position is written straight into the fields: no transaction, no change notification and no
// undo record. The colour is replaced through the sequence, so each clear and append runs in the
// framework's collection bracket and can be undone.
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <vector>

namespace driving::roadnetwork {

void Object::Impl::setPosition(double x, double y, double z) {
  m_PositionX = x;
  m_PositionY = y;
  m_PositionZ = z;
}

// Exactly three values, not range-checked, stored in the order given (repeats kept).
void Object::Impl::setColor(std::vector<double> const& colorValue) {
  if (colorValue.size() != 3) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidColor());
  }
  m_Color->clear();
  for (double const value : colorValue) {
    m_Color->push_back(value);
  }
}

}  // namespace driving::roadnetwork
