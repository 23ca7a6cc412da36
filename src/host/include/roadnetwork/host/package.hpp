// The host package "driving.roadnetwork" under its parent "driving", its registration and
// the registrations its initialisation makes.
#pragma once

#include <exception>
#include <span>
#include <string>
#include <vobj/classes.hpp>

namespace tq::kelv::vi {
namespace detail {
struct MarshalerRegistrar;
}

// A package whose missing parents are created empty. Objects are allocated zero-filled and
// released with zrFree; once handed to the host, the host owns them.
class EmptyParentPackage : public vobj::KLSPackageInfo {
 public:
  using Registrar = detail::MarshalerRegistrar;

  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void* p) noexcept;

  // "a.b.c": name "c", parent "a.b"; without a dot the whole text, no parent.
  explicit EmptyParentPackage(std::string const& qualifiedName);
  ~EmptyParentPackage() override;

  char const* getName() const override { return name_.c_str(); }
  void initializePackage(vobj::KLSPackage*) override {}
  std::string const& parentName() const { return parentName_; }

  // Hands the object to the host under its parent, creating missing parents first (top-level
  // first). False when the host did not take it (the caller still owns it then); a throw
  // also leaves it with the caller.
  bool registerPackage();

 private:
  std::string name_;
  std::string parentName_;
};

}  // namespace tq::kelv::vi

namespace roadnetwork::host {

// One registration of the package's initialisation: a class description added to the
// package.
using Registration = void (*)(vobj::KLSPackage* package);

// The registrations in the package's order: the classes, then the enumerations (generated with
// the class wrappers).
std::span<Registration const> packageRegistrations();

// The package "driving.roadnetwork".
class RoadNetworkPackage : public tq::kelv::vi::EmptyParentPackage {
 public:
  RoadNetworkPackage() : EmptyParentPackage("driving.roadnetwork") {}
  // Each registration in order with the package; a failure passes, those before it stay.
  void initializePackage(vobj::KLSPackage* package) override;
};

// Creates the package object and registers it; whether the host took it.
bool registerHostPackage();

// What the load-time registration of the enumeration marshalers raised; null when it
// succeeded.
std::exception_ptr loadError();

}  // namespace roadnetwork::host

extern "C" {
void VLInitialize_zorvani();
void VLTerminate_zorvani();
}
