// The library unloads at dlclose: its enumeration marshalers are withdrawn then and the
// framework's registry forgets the package's types, and a later dlopen of the same file builds
// the metamodel again, registers the package again and works as the first load did. The program
// links only the platform, so the last dlclose unmaps it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <matrix/from_veltra.hpp>
#include <platform/probe/host.hpp>
#include <platform/probe/host_session.hpp>
#include <string>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/vi/marshaler.hpp>
#include <vector>
#include <vobj/classes.hpp>
#include "enumeration_names.hpp"

namespace {

namespace host = platform::probe::host;
using tq::kelv::vi::MetaMarshalerRegistry;

using host_names::kEnumerations;

tq::kelv::meta::Type typeNamed(std::string const& name) {
  return tq::kelv::meta::MetaRegistry::getInstance().getType(
      std::u16string(name.begin(), name.end()));
}

// Whether the library is still mapped into the process.
bool mapped() {
  void* const handle = dlopen(ROADNETWORK_PRODUCT, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) {
    dlclose(handle);
  }
  return handle != nullptr;
}

// What one load leaves to check after the unload: the enumerations' meta types, which outlive
// the library, and the host names of the package's classes.
struct Loaded {
  std::vector<tq::kelv::meta::Type> types;
  std::vector<std::string> classes;
};

// One load: the package registered and initialised, every class of it found in the framework's
// registry, a GeoReference made in a model and read, everything released.
Loaded useTheLibrary() {
  Loaded loaded;
  std::vector<tq::kelv::meta::Type>& types = loaded.types;
  host::HostSession session(ROADNETWORK_PRODUCT);
  EXPECT_TRUE(mapped());
  EXPECT_EQ(session.initialize().errorId(), "ok");
  vobj::KLSPackage* driving = vobj::KLSPackage::getPackage(vobj::internal::makeInterned("driving"));
  EXPECT_NE(driving, nullptr);
  if (driving != nullptr) {
    EXPECT_EQ(driving->subPackages().size(), 1u);
  }
  EXPECT_EQ(session.initializePackage("driving.roadnetwork").errorId(), "ok");
  if (vobj::KLSPackage const* package =
          vobj::KLSPackage::getPackage(vobj::internal::makeInterned("driving.roadnetwork"))) {
    for (vobj::KLSPackage::ClassEntry const& entry : package->classes()) {
      loaded.classes.emplace_back(entry.info->getFullName());
      EXPECT_TRUE(typeNamed(loaded.classes.back())) << loaded.classes.back();
    }
  }
  EXPECT_EQ(loaded.classes.size(), 38u + kEnumerations.size());
  for (char const* name : kEnumerations) {
    types.push_back(typeNamed(name));
    tq::kelv::vi::ValueMarshaler* m =
        MetaMarshalerRegistry::getInstance().getPropertyMarshaler(types.back());
    EXPECT_NE(m, nullptr) << name;
    if (m != nullptr) {
      EXPECT_EQ(std::string(m->getMarshaledClassName()), name);
    }
  }
  host::Outcome const model = session.construct("tq.kelv.Model", {});
  EXPECT_EQ(model.errorId(), "ok");
  host::Outcome const geo = session.construct("driving.roadnetwork.GeoReference", {model.out()});
  EXPECT_EQ(geo.errorId(), "ok");
  host::Outcome const latitude = session.getProperty(geo.out(), "LatitudeOrigin");
  EXPECT_EQ(latitude.errorId(), "ok");
  EXPECT_EQ(host::doubles(latitude.out()), std::vector<double>{0.0});
  EXPECT_TRUE(session.release(geo.out()).ok());
  EXPECT_TRUE(session.release(model.out()).ok());
  return loaded;
}

// After the unload the framework's registry knows no type of the package: neither the six
// enumerations nor any class, whose meta elements were the library's.
TEST(Unload, DlcloseWithdrawsTheMarshalersAndTheNextLoadWorksAsTheFirst) {
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE("load " + std::to_string(load));
    Loaded const loaded = useTheLibrary();
    ASSERT_EQ(loaded.types.size(), kEnumerations.size());
    ASSERT_FALSE(mapped());
    for (tq::kelv::meta::Type const& type : loaded.types) {
      EXPECT_EQ(MetaMarshalerRegistry::getInstance().getPropertyMarshaler(type), nullptr);
    }
    for (char const* name : kEnumerations) {
      EXPECT_FALSE(typeNamed(name)) << name;
    }
    for (std::string const& name : loaded.classes) {
      EXPECT_FALSE(typeNamed(name)) << name;
    }
    EXPECT_EQ(MetaMarshalerRegistry::getInstance().size(), 0u);
    EXPECT_EQ(host::bindings(), 0u);
    EXPECT_EQ(host::liveHostObjects(), 0u);
  }
}

}  // namespace
