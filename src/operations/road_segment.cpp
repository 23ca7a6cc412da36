// The written operations of road segments: the sampled centre line and the
// look-up of a lane marking by identifier. No transaction of their own: each
// clear and append of a sample sequence is one collection bracket of the
// framework.
#include <limits>
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/error.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <vector>

#include "kept_values.hpp"

namespace driving::roadnetwork {

// Every sample needs x, y, z and a banking angle; the heading is optional as a
// whole and is stored as a quiet NaN per sample when absent. A mismatch raises
// before anything changes.
void RoadSegment::Impl::setGeometry(std::vector<double> const& rcx, std::vector<double> const& rcy,
                                    std::vector<double> const& rcz,
                                    std::vector<double> const& bankingAngle,
                                    std::vector<double> const& heading) {
  std::size_t const count = rcx.size();
  if (rcy.size() != count || rcz.size() != count || bankingAngle.size() != count ||
      (!heading.empty() && heading.size() != count)) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidRoadSegmentGeometry());
  }
  double const none = std::numeric_limits<double>::quiet_NaN();
  // A step that fails puts the five old sequences back before the error passes on; an
  // argument that is one of them is read from its kept copy.
  auto const replace = [&](auto const& source) {
    std::vector<double> const &xs = source(rcx), &ys = source(rcy), &zs = source(rcz);
    std::vector<double> const &banking = source(bankingAngle), &headings = source(heading);
    m_CentersX->clear();
    m_CentersY->clear();
    m_CentersZ->clear();
    m_BankingAngles->clear();
    m_Headings->clear();
    for (std::size_t i = 0; i < count; ++i) {
      m_CentersX->push_back(xs[i]);
      m_CentersY->push_back(ys[i]);
      m_CentersZ->push_back(zs[i]);
      m_BankingAngles->push_back(banking[i]);
      m_Headings->push_back(headings.empty() ? none : headings[i]);
    }
  };
  operations::replacingValues({m_CentersX.get(), m_CentersY.get(), m_CentersZ.get(),
                               m_BankingAngles.get(), m_Headings.get()},
                              replace);
}

// The first marking of LaneMarkings with this identifier, proxies resolved in
// place as they are read; an entry that stays a proxy has no identifier to
// compare. Markings inside an aggregated marking are not searched.
MarkingBase RoadSegment::Impl::getLaneMarkingByID(unsigned long id) const {
  auto& markings = detail::collection(*this, m_LaneMarkings);
  for (MarkingBase const& marking : markings) {
    if (marking && !marking.impl()->isProxy() && marking->getID() == id) {
      return marking;
    }
  }
  return MarkingBase();
}

}  // namespace driving::roadnetwork
