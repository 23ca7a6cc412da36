// A road's own operations: its centre line, its segments and the segment nodes at which the
// segments meet. None opens a transaction of its own: each creation, setter and append commits
// on its own, so a bulk call that fails part-way keeps the elements made before.

#include <cstddef>
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <vector>

#include "kept_values.hpp"

namespace driving::roadnetwork {

namespace {

// Whether the sequence holds this very element (identity, not identifier).
template <class X>
bool holds(tq::kelv::ElementSequence<X>& sequence, X const& element) {
  for (auto it = sequence.begin(); it != sequence.end(); ++it) {
    if ((*it).impl() == element.impl()) {
      return true;
    }
  }
  return false;
}

// Builds one element with `fill`; if a step fails, the half-made element is destroyed (and so
// unlinked from whatever it was given) before the error goes on.
template <class X, class F>
void buildOne(tq::kelv::Model const& model, F&& fill) {
  X const element = X::create(model, uuids::uuid{});
  try {
    fill(element);
  } catch (...) {
    if (element) {
      element->destroy();
    }
    throw;
  }
}

}  // namespace

void Road::Impl::setGeometry(std::vector<double> const& rcx, std::vector<double> const& rcy) {
  if (rcx.size() != rcy.size()) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidRoadGeometry());
  }
  // A step that fails puts both old centre lines back before the error passes on; an argument
  // that is one of them is read from its kept copy.
  operations::replacingValues({m_CentersX.get(), m_CentersY.get()}, [&](auto const& source) {
    std::vector<double> const &xs = source(rcx), &ys = source(rcy);
    m_CentersX->clear();
    m_CentersY->clear();
    for (std::size_t i = 0; i < xs.size(); ++i) {
      m_CentersX->push_back(xs[i]);
      m_CentersY->push_back(ys[i]);
    }
  });
}

void Road::Impl::addRoadSegment(RoadSegment const& aRoadSegment) {
  detail::requireModifiableOwner(*this);
  // A null or destroyed segment has no nodes to read: refused like one without them.
  if (!aRoadSegment || !aRoadSegment->getStartNode() || !aRoadSegment->getEndNode()) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidRoadSegmentNodes());
  }
  auto& segments = getRoadSegmentsMutable();
  if (!holds(segments, aRoadSegment)) {
    segments.add(aRoadSegment);
  }
  // Offered also when the segment was already here, so its nodes are always on the road.
  addRoadSegmentNode(aRoadSegment->getStartNode());
  addRoadSegmentNode(aRoadSegment->getEndNode());
}

void Road::Impl::addRoadSegmentNode(RoadSegmentNode const& aRSNode) {
  detail::requireModifiableOwner(*this);
  auto& nodes = detail::collection(*this, m_RoadSegmentNodes);
  if (!holds(nodes, aRSNode)) {
    nodes.add(aRSNode);
  }
}

RoadSegmentNode Road::Impl::getRoadSegmentNodeByID(unsigned long id) const {
  auto& nodes = detail::collection(*this, m_RoadSegmentNodes);
  for (auto it = nodes.begin(); it != nodes.end(); ++it) {
    RoadSegmentNode const& node = *it;
    if (node && !node.impl()->isProxy() && node->getID() == id) {
      return node;
    }
  }
  return RoadSegmentNode();
}

void Road::Impl::createAllRoadSegmentNodes(std::vector<unsigned long> const& ids) {
  detail::requireModifiableOwner(*this);
  tq::kelv::Model const model = getModel();
  for (unsigned long const id : ids) {
    buildOne<RoadSegmentNode>(model, [&](RoadSegmentNode const& node) {
      node->setID(id);
      detail::collection(*this, m_RoadSegmentNodes).add(node);
    });
  }
}

void Road::Impl::createAllRoadSegments(std::vector<unsigned long> const& ids,
                                       std::vector<unsigned long> const& startNodes,
                                       std::vector<unsigned long> const& endNodes) {
  detail::requireModifiableOwner(*this);
  // Both node lists are read at every index of ids; longer ones are fine.
  if (startNodes.size() < ids.size() || endNodes.size() < ids.size()) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidDimensionsForArguments());
  }
  tq::kelv::Model const model = getModel();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    buildOne<RoadSegment>(model, [&](RoadSegment const& segment) {
      segment->setID(ids[i]);
      // An identifier no node of this road carries leaves that end empty; no error.
      segment->setStartNode(getRoadSegmentNodeByID(startNodes[i]));
      segment->setEndNode(getRoadSegmentNodeByID(endNodes[i]));
      // Appended directly: the nodes are this road's already.
      getRoadSegmentsMutable().add(segment);
    });
  }
}

}  // namespace driving::roadnetwork
