// Marking creation by type: the class of each MarkingType code is the generated table's
// (roadnetwork/model/marking_factory.hpp); the code 0, and any code past the last literal,
// makes a MarkingUnsupported.
//
// The class's create opens the one transaction and tests the model first: an empty or closed
// model raises "tqk:messages"/CannotCreateWithoutModel before any transaction opens.
#include <roadnetwork/model.hpp>

namespace driving::roadnetwork {

MarkingBase MarkingFactory::createMarking(tq::kelv::Model const& mdl,
                                          MarkingType const& markingType) {
  return detail::createByType(detail::createMarkingTable, mdl, markingType);
}

}  // namespace driving::roadnetwork
