// The network's own operations: membership of roads, nodes and objects, bulk creation from
// parallel arrays, and the topology questions over its nodes and roads.
//
// None of them opens a transaction: each creation, generated setter and insertion commits on
// its own. Every insertion rejects a second element under an occupied key.
#include <cmath>
#include <cstdint>
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <set>
#include <tq/kelv/element_impl.hpp>

#include "road_sequences.hpp"

namespace driving::roadnetwork {

namespace {

constexpr tq::kelv::CollisionResolution reject = tq::kelv::Reject;

[[noreturn]] void raiseUniqueness() {
  tq::kelv::reportException(tqk::messages::UniquenessConstraint());
}

// The insertion of `element` into `map` would pass: the model fits, and its key is free or
// held by this very element. A proxy takes the proxy path, which tests no key.
template <class Map, class X>
void checkInsertable(Map const& map, X const& element) {
  map.checkCompatibleModel(element);
  if (element.impl()->isProxy()) {
    return;
  }
  X const held = map[element->getID()];
  if (held && held.impl() != element.impl()) {
    raiseUniqueness();
  }
}

// A direction given as a number: truncated toward zero, refused when that has no 32-bit value.
bool convertible(double value) {
  double const whole = std::trunc(value);
  return whole >= -2147483648.0 && whole <= 2147483647.0;  // false for NaN
}

// An output the caller did not give is refused before anything is read.
template <class T>
void requireOutput(T const* output) {
  if (output == nullptr) {
    tq::kelv::reportException(tqk::messages::InvalidValue());
  }
}

// Runs the steps that build a fresh element; when one fails the element is destroyed, which
// also unlinks it from its nodes, and the failure passes on.
template <class X, class Steps>
void buildOrDestroy(X const& element, Steps&& steps) {
  try {
    steps();
  } catch (...) {
    if (element) {
      element->destroy();
    }
    throw;
  }
}

}  // namespace

void RoadNetwork::Impl::addRoad(Road const& aRoad) {
  detail::requireModifiableOwner(*this);
  // A null or destroyed road has no nodes either: refused like one that lacks them.
  if (!aRoad || !aRoad->hasStartNode() || !aRoad->hasEndNode()) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidRoadNodes());
  }
  Node const start = aRoad->getStartNode();
  Node const end = aRoad->getEndNode();
  // Every insertion is tested before the first one, so a refused road inserts nothing.
  checkInsertable(*m_Roads, aRoad);
  checkInsertable(*m_Nodes, start);
  checkInsertable(*m_Nodes, end);
  if (start.impl() != end.impl() && !start.impl()->isProxy() && !end.impl()->isProxy() &&
      start->getID() == end->getID()) {
    raiseUniqueness();
  }
  m_Roads->insert(aRoad, reject);
  m_Nodes->insert(start, reject);
  m_Nodes->insert(end, reject);
}

void RoadNetwork::Impl::addNode(Node const& aNode) {
  detail::requireModifiableOwner(*this);
  m_Nodes->insert(aNode, reject);
}

void RoadNetwork::Impl::addObject(Object const& anObject) {
  detail::requireModifiableOwner(*this);
  m_Objects->insert(anObject, reject);
}

void RoadNetwork::Impl::createAllNodes(std::vector<unsigned long> const& ids,
                                       std::vector<std::u16string> const& names,
                                       std::vector<double> const& positions) {
  detail::requireModifiableOwner(*this);
  if (names.size() != ids.size()) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidDimensionsForArguments());
  }
  if (positions.size() != 3 * ids.size()) {
    tq::kelv::reportException(
        ::roadnetwork::exceptions::invalidDimensionsForArgumentsFactor("position", 3, "ids"));
  }
  tq::kelv::Model const model = getModel();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // A taken identifier is refused before the element exists.
    if ((*m_Nodes)[ids[i]]) {
      raiseUniqueness();
    }
    Node const node = Node::create(model, detail::nilUuid);
    buildOrDestroy(node, [&] {
      node->setID(ids[i]);
      node->setName(names[i]);
      node->setPosition({positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]});
      m_Nodes->insert(node, reject);
    });
  }
}

void RoadNetwork::Impl::createAllRoads(std::vector<unsigned long> const& ids,
                                       std::vector<std::u16string> const& names,
                                       std::vector<double> const& weights,
                                       std::vector<double> const& dot,
                                       std::vector<unsigned long> const& startNodes,
                                       std::vector<unsigned long> const& endNodes) {
  detail::requireModifiableOwner(*this);
  if (names.size() != ids.size() || weights.size() != ids.size() || dot.size() != weights.size() ||
      startNodes.size() != dot.size() || endNodes.size() != dot.size()) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidDimensionsForArguments());
  }
  for (double const value : dot) {
    if (!convertible(value)) {
      tq::kelv::reportException(tqk::messages::InvalidValue());
    }
  }
  tq::kelv::Model const model = getModel();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if ((*m_Roads)[ids[i]]) {
      raiseUniqueness();
    }
    Road const road = Road::create(model, detail::nilUuid);
    buildOrDestroy(road, [&] {
      road->setID(ids[i]);
      road->setName(names[i]);
      road->setWeight(weights[i]);
      // Any 32-bit value is kept, also one that names no literal.
      road->setDirection(static_cast<DirectionOfTravel>(static_cast<std::int32_t>(dot[i])));
      // An identifier that is not in Nodes leaves that end empty.
      road->setStartNode((*m_Nodes)[startNodes[i]]);
      road->setEndNode((*m_Nodes)[endNodes[i]]);
      m_Roads->insert(road, reject);
    });
  }
}

std::vector<unsigned long> RoadNetwork::Impl::predecessors(unsigned long nodeID) const {
  std::vector<unsigned long> result;
  computePredecessorSuccessor(&result, DirectionOfTravel::Forward, DirectionOfTravel::Backward,
                              nodeID);
  return result;
}

std::vector<unsigned long> RoadNetwork::Impl::successors(unsigned long nodeID) const {
  std::vector<unsigned long> result;
  computePredecessorSuccessor(&result, DirectionOfTravel::Backward, DirectionOfTravel::Forward,
                              nodeID);
  return result;
}

namespace {

// Adds the far end of every road of `roads` whose direction is `wanted` or Both. A road
// without a usable far end (made with an identifier that was not in Nodes) is passed over.
template <class FarEnd>
void collectFarEnds(tq::kelv::ElementSequence<Road> const& roads, DirectionOfTravel wanted,
                    FarEnd farEnd, std::set<unsigned long>& found) {
  operations::forEachRoad(roads, [&](Road const& road) {
    if (!road) {
      return;
    }
    DirectionOfTravel const direction = road->getDirection();
    if (direction != wanted && direction != DirectionOfTravel::Both) {
      return;
    }
    Node const other = farEnd(road);
    if (other) {
      found.insert(other->getID());
    }
  });
}

}  // namespace

void RoadNetwork::Impl::computePredecessorSuccessor(std::vector<unsigned long>* result,
                                                    DirectionOfTravel const& incomingDirection,
                                                    DirectionOfTravel const& outgoingDirection,
                                                    unsigned long nodeID) const {
  requireOutput(result);
  Node const node = (*m_Nodes)[nodeID];
  if (!node) {
    return;
  }
  std::set<unsigned long> found;
  collectFarEnds(
      node->getIncomingRoads(), incomingDirection,
      [](Road const& road) { return road->getStartNode(); }, found);
  collectFarEnds(
      node->getOutgoingRoads(), outgoingDirection,
      [](Road const& road) { return road->getEndNode(); }, found);
  result->insert(result->end(), found.begin(), found.end());
}

bool RoadNetwork::Impl::findIntersectionNode(unsigned long road1ID, unsigned long road2ID,
                                             unsigned long* nodeID) const {
  requireOutput(nodeID);
  Road const first = (*m_Roads)[road1ID];
  Road const second = (*m_Roads)[road2ID];
  if (!first || !second || !first->hasStartNode() || !first->hasEndNode() ||
      !second->hasStartNode() || !second->hasEndNode()) {
    return false;
  }
  unsigned long const s1 = first->getStartNode()->getID();
  unsigned long const e1 = first->getEndNode()->getID();
  unsigned long const s2 = second->getStartNode()->getID();
  unsigned long const e2 = second->getEndNode()->getID();
  // The first road's start node wins when the roads share both ends.
  if (s1 == s2 || s1 == e2) {
    *nodeID = s1;
    return true;
  }
  if (e1 == s2 || e1 == e2) {
    *nodeID = e1;
    return true;
  }
  return false;
}

}  // namespace driving::roadnetwork
