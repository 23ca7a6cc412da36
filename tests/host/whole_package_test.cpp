// The whole package as the host meets it: every description the package registers
// initialises, names only classes the host finds, and answers its static methods.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tq/kelv/meta/elements.hpp>
#include <vector>
#include <vobj/classes.hpp>

#include "host_fixture.hpp"

namespace {

namespace host = platform::probe::host;
using matrix::from_veltra;
using vobj::internal::makeInterned;

using WholePackage = HostModelTest;

// The specs that name no class.
bool isValueSpec(std::string const& spec) {
  // Built once, on the first call. The match is on the complete text: "double scalar" is a value
  // spec, while a bare "double" would go on to the class lookup.
  static std::set<std::string> const values = {"void",
                                               "double scalar",
                                               "double vector",
                                               "uint64 scalar",
                                               "uint64 vector",
                                               "logical scalar",
                                               "int32 scalar",
                                               "VobjFactoryString scalar",
                                               "VobjFactoryString vector",
                                               "any",
                                               "char"};
  return values.contains(spec);
}

// Takes the names from the package itself, so a newly registered class is tested without being
// listed here; only the expected counts need changing. The package must be registered before the
// call, since the result of getPackage is dereferenced at once.
std::vector<std::string> registeredNames() {
  std::vector<std::string> names;
  vobj::KLSPackage* package = vobj::KLSPackage::getPackage(makeInterned("driving.roadnetwork"));
  for (auto const& entry : package->classes()) {
    names.emplace_back(entry.info->getFullName());
  }
  return names;
}

TEST_F(WholePackage, EveryDescriptionNamesOnlyClassesTheHostFinds) {
  std::vector<std::string> const names = registeredNames();
  // Classes and enumerations together. Without this check an empty package would pass, as the loop
  // below would have nothing to test.
  ASSERT_EQ(names.size(), 44u);
  // The host refuses to look up a name it has no class for.
  auto found = [](std::string const& name) {
    // Turning the exception into false lets a failed lookup be reported with its member's name,
    // and the loop goes on to the next spec.
    try {
      return vobj::KLSClass::getClass(makeInterned(name)) != nullptr;
    } catch (vobj::HostError const&) {
      return false;
    }
  };
  for (std::string const& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(found(name));
    host::ClassDecl const d = session->classDecl(name);
    // Must hold before front() is called below, which is undefined on an empty vector.
    ASSERT_EQ(d.superclassNames.size(), 1u);
    EXPECT_TRUE(found(d.superclassNames.front())) << d.superclassNames.front();
    for (host::PropertyDecl const& p : d.properties) {
      // The value specs are tried first, so the host is asked only about specs that have to be
      // class names.
      EXPECT_TRUE(isValueSpec(p.typeSpec) || found(p.typeSpec)) << p.name << ": " << p.typeSpec;
    }
    for (host::MethodDecl const& m : d.methods) {
      // Pointers to the two lists let one loop body check inputs and outputs without copying
      // either.
      for (std::vector<std::string> const* specs : {&m.inputs, &m.outputs}) {
        for (std::string const& spec : *specs) {
          EXPECT_TRUE(isValueSpec(spec) || found(spec)) << m.name << ": " << spec;
        }
      }
    }
  }
}

// "StaticMetaClass" of each handle class answers the meta class that carries the class's
// host name; the two factories add one static method each.
TEST_F(WholePackage, TheStaticMethodsOfEveryClassAnswer) {
  std::size_t handles = 0;
  std::vector<std::string> factories;
  for (std::string const& name : registeredNames()) {
    vobj::KLSClass const* cls = vobj::KLSClass::getClass(makeInterned(name));
    // Skipped before the count: of the 44 registered names 6 are enumerations, which leaves the 38
    // handles expected below.
    if (cls->info()->isEnumeration()) {
      continue;
    }
    ++handles;
    host::Outcome const got = session->callStatic(name, "StaticMetaClass", {});
    ASSERT_EQ(got.errorId(), "ok") << name;
    // The casts go down to the model element's implementation unchecked; the const_cast is needed
    // because the handle is built from a non-const pointer. Whether the element really is a meta
    // class shows in the test of `type` below.
    auto const* element = static_cast<tq::kelv::ElementImpl const*>(host::elementOf(got.out()));
    ASSERT_NE(element, nullptr) << name;
    tq::kelv::meta::Class const type =
        tq::kelv::meta::Class::of(tq::kelv::ModelElement(const_cast<tq::kelv::ModelElement::Impl*>(
            static_cast<tq::kelv::ModelElement::Impl const*>(element))));
    ASSERT_TRUE(type) << name;
    EXPECT_EQ(type->getQualifiedNameText(), name);
    for (host::MethodDecl const& m : session->classDecl(name).methods) {
      if (m.isStatic && m.name != "StaticMetaClass") {
        factories.push_back(name + "." + m.name);
      }
    }
  }
  EXPECT_EQ(handles, 38u);
  // Compared as a whole, so a missing factory method, an extra static method or a changed
  // registration order fails.
  EXPECT_EQ(factories,
            (std::vector<std::string>{"driving.roadnetwork.LaneFactory.createLane",
                                      "driving.roadnetwork.MarkingFactory.createMarking"}));
}

}  // namespace
