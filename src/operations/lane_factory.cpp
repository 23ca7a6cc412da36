// Lane creation by type: the class of each LaneType code is the generated table's
// (roadnetwork/model/lane_factory.hpp); a code without a class of its own, and any code past
// the last literal, makes a LaneUnsupported.
//
// The class's create opens the one transaction and tests the model first: an empty or closed
// model raises "tqk:messages"/CannotCreateWithoutModel before any transaction opens.
#include <roadnetwork/model.hpp>

namespace driving::roadnetwork {

LaneBase LaneFactory::createLane(tq::kelv::Model const& mdl, LaneType const& laneType) {
  return detail::createByType(detail::createLaneTable, mdl, laneType);
}

}  // namespace driving::roadnetwork
