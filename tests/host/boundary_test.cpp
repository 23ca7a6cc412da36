// The host's own paths around the library's calls: the interfaces a property's getter
// answers, and the invoke boundary, which turns whatever a call throws into the outcome's
// error.
#include <gtest/gtest.h>

#include <matrix/from_veltra.hpp>
#include <platform/probe/faults.hpp>
#include <platform/probe/host.hpp>
#include <string>
#include <utility>
#include <vector>
#include <vobj/classes.hpp>
#include <vobj/factory.hpp>

#include "host_fixture.hpp"

namespace {

namespace host = platform::probe::host;
using matrix::from_veltra;

char const kNetwork[] = "driving.roadnetwork.RoadNetwork";
char const kGeo[] = "driving.roadnetwork.GeoReference";

class Boundary : public HostModelTest {};

// The getter's interfaces query reads the property and keeps nothing of what it read: an
// empty reference (a new unbound object each read), a bound one, one whose element no host
// object is bound to (reading it must bind nothing) and a number.
TEST_F(Boundary, TheGettersInterfacesLeaveNoHostArrayNorObject) {
  from_veltra const bare = make(kNetwork);
  from_veltra const placed = make(kNetwork);
  // A latitude whose word is no address: the bits of 12.5.
  std::vector<std::pair<std::string, from_veltra>> fields;
  fields.emplace_back("LatitudeOrigin", host::num({12.5}));
  from_veltra const values = host::structOf(std::move(fields));
  host::Outcome const geo = session->call("createIntoGeoReference", {placed.get(), values.get()});
  ASSERT_EQ(geo.errorId(), "ok");
  from_veltra const unbound = make(kNetwork);
  host::Outcome const released = session->call("createIntoGeoReference", {unbound.get()});
  ASSERT_EQ(released.errorId(), "ok");
  ASSERT_TRUE(session->release(released.out()).ok());
  struct Row {
    char const* label;
    vxArray_tag const* object;
    char const* cls;
    char const* property;
  } const rows[] = {
      {"no GeoReference", bare.get(), kNetwork, "GeoReference"},
      {"a bound GeoReference", placed.get(), kNetwork, "GeoReference"},
      {"an unbound GeoReference", unbound.get(), kNetwork, "GeoReference"},
      {"a double", geo.out(), kGeo, "LatitudeOrigin"},
  };
  for (Row const& row : rows) {
    auto* property = dynamic_cast<vobj::factory::impl::PropertyImplBase*>(
        vobj::KLSClass::getClass(vobj::internal::makeInterned(row.cls))
            ->findProperty(row.property));
    ASSERT_NE(property, nullptr) << row.label;
    vobj::KLSInterfacePtr const object = qbGetArrayElement(row.object, 0);
    std::size_t const arrays = host::liveHostArrays();
    std::size_t const objects = host::liveHostObjects();
    std::size_t const bindings = host::bindings();
    for (int i = 0; i < 3; ++i) {
      property->getInterfaces(object.get());
    }
    EXPECT_EQ(host::liveHostArrays(), arrays) << row.label;
    EXPECT_EQ(host::liveHostObjects(), objects) << row.label;
    EXPECT_EQ(host::bindings(), bindings) << row.label;
  }
  EXPECT_TRUE(session->release(geo.out()).ok());
}

// A value that is no exception, thrown below a constructor's call, comes back as the host's
// error, and the next call works.
TEST_F(Boundary, AThrownValueThatIsNoExceptionIsTheHostsUnknownError) {
  {
    platform::probe::ScopedFault const fault(platform::probe::Point::EnterModel, 1,
                                             [] { throw 42; });
    host::Outcome const failed = session->construct(kGeo, {model.get()});
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(failed.error->id, "host:Unknown");
    EXPECT_TRUE(failed.error->arguments.empty());
  }
  host::Outcome const made = session->construct(kGeo, {model.get()});
  EXPECT_EQ(made.errorId(), "ok");
  EXPECT_TRUE(session->release(made.out()).ok());
}

}  // namespace
