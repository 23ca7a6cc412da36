// The node's own operations: its position, written straight into the fields, and its road
// segments.
//
// The position and its indicator are read-only properties: setPosition writes them directly
// (detail::writeDirectly), outside any transaction, without change notification or undo record,
// so an enclosing transaction that rolls back does not restore them; only the query indexes are
// told.
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/messages.hpp>

namespace driving::roadnetwork {

void Node::Impl::setPosition(std::vector<double> const& aPosition) {
  if (aPosition.size() != 3) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidPositionVector());
  }
  detail::writeDirectly(*this,
                        std::tie(m_PositionX, m_PositionY, m_PositionZ, m_hasPositionIndicator),
                        aPosition[0], aPosition[1], aPosition[2], true);
}

bool Node::Impl::hasPosition() const {
  return m_hasPositionIndicator;
}

std::vector<double> Node::Impl::getPosition() const {
  return {m_PositionX, m_PositionY, m_PositionZ};
}

void Node::Impl::addRoadSegment(RoadSegment const& aRoadSegment) {
  detail::requireModifiableOwner(*this);
  // A null or destroyed segment has no nodes either: refused like one that lacks them.
  if (!aRoadSegment || !aRoadSegment->hasStartNode() || !aRoadSegment->hasEndNode()) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidRoadSegmentNodes());
  }
  // The sequence keeps repeats: this very element is looked for as stored, proxies included.
  for (auto const& entry : m_RoadSegments->getAllValuesAndProxies()) {
    if (entry.impl() == aRoadSegment.impl()) {
      return;
    }
  }
  m_RoadSegments->add(aRoadSegment);
}

}  // namespace driving::roadnetwork
