// The written operations of the line markings (every solid and dashed kind): the polyline and
// the colour.
//
// Both replace sequences through their own operations: one clear per sequence, then one
// append per value, each in the framework's collection bracket and undoable through it; no
// transaction, no proxy test. A step that fails puts the old values of every sequence back
// before the error passes on, so the three coordinate sequences never differ in length. An
// argument that is one of the sequences replaced (the element's own values) is read from the
// copy kept of it.
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <vector>

#include "kept_values.hpp"

namespace driving::roadnetwork {

// Three coordinate sequences of one length (none included); the points are appended one at
// a time, x, y, then z, so the sequences grow together.
void MarkingLinear::Impl::setPosition(std::vector<double> const& x, std::vector<double> const& y,
                                      std::vector<double> const& z) {
  if (x.size() != y.size() || x.size() != z.size()) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidPosition());
  }
  operations::replacingValues(
      {m_PositionX.get(), m_PositionY.get(), m_PositionZ.get()}, [&](auto const& source) {
        std::vector<double> const &xs = source(x), &ys = source(y), &zs = source(z);
        m_PositionX->clear();
        m_PositionY->clear();
        m_PositionZ->clear();
        for (std::size_t i = 0; i < xs.size(); ++i) {
          m_PositionX->push_back(xs[i]);
          m_PositionY->push_back(ys[i]);
          m_PositionZ->push_back(zs[i]);
        }
      });
}

void MarkingLinear::Impl::setColor(std::vector<double> const& colorValues) {
  operations::replaceColor(*m_Color, colorValues);
}

}  // namespace driving::roadnetwork
