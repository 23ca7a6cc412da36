// The written operation of the geographic reference: its origin, range-checked.
//
// The origin is written straight into the fields (detail::writeDirectly): no transaction, no
// change notification and no undo record, so a caller's rolled-back transaction does not restore
// it; only the query indexes are told.
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/messages.hpp>

namespace driving::roadnetwork {

// Each check asks whether the value lies inside its range, so that a NaN is refused too; the bounds
// are accepted and the height is not checked. Nothing is written on a failure.
void GeoReference::Impl::setOrigin(double lat, double lon, double height) {
  if (!(lat >= -90.0 && lat <= 90.0)) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidLatitude());
  }
  if (!(lon >= -180.0 && lon <= 180.0)) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidLongitude());
  }
  detail::writeDirectly(*this, std::tie(m_LatitudeOrigin, m_LongitudeOrigin, m_HeightOrigin), lat,
                        lon, height);
}

}  // namespace driving::roadnetwork
