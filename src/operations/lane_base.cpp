// The written operations of the lane root, inherited by every lane class: the identifiers of the
// markings to the left and right of the lane.
//
// The identifiers are written straight into the fields (detail::writeDirectly): no transaction, no
// change notification and no undo record; only the query indexes are told. Whether a marking of
// that identifier exists is not checked.
#include <roadnetwork/model.hpp>

namespace driving::roadnetwork {

void LaneBase::Impl::setLeftMarkingID(unsigned long value) {
  detail::writeDirectly(*this, std::tie(m_LeftMarkingID), value);
}

void LaneBase::Impl::setRightMarkingID(unsigned long value) {
  detail::writeDirectly(*this, std::tie(m_RightMarkingID), value);
}

}  // namespace driving::roadnetwork
