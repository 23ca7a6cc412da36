// The written operations of the lane root, inherited by every lane class: the identifiers of the
// markings to the left and right of the lane.
//
// The identifiers are written straight into the fields: no transaction, no change notification and
// no undo record. Whether a marking of that identifier exists is not checked.
#include <roadnetwork/model.hpp>

namespace driving::roadnetwork {

void LaneBase::Impl::setLeftMarkingID(unsigned long value) {
  m_LeftMarkingID = value;
}

void LaneBase::Impl::setRightMarkingID(unsigned long value) {
  m_RightMarkingID = value;
}

}  // namespace driving::roadnetwork
