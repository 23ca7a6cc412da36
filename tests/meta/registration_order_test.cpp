// The registrations of the first build, read from the journal in the order they were made:
// each class after the invokers of its own operations, the enumerations after the classes,
// each followed by its three serializers.
#include <gtest/gtest.h>

#include <iostream>
#include <platform/probe/journal.hpp>
#include <string>
#include <vector>

#include "expected_registrations.hpp"

namespace {

using driving::roadnetwork::MetaPackageZorvani;
using platform::probe::Ev;
using platform::probe::journal;

// One registration as the journal tells it: its kind and text, and for a type whether a
// builder factory came with it.
std::string describe(platform::probe::Event const& event) {
  switch (event.kind) {
    case Ev::SetInvoker:
      return "invoker " + event.text;
    case Ev::RegistryType:
      return "type " + event.text + (event.number == 1 ? " with builders" : " without builders");
    case Ev::RegistryTypeNames:
      return "names " + event.text;
    case Ev::RegistrySerializer:
      return "serializer '" + event.text + "'";
    default:
      return {};
  }
}

TEST(RegistrationOrder, FollowsTheWeaveTypeByType) {
  std::vector<std::string> seen;
  {
    platform::probe::JournalScope scope;
    MetaPackageZorvani::getInstance();
    for (auto const& event : journal().events()) {
      if (std::string text = describe(event); !text.empty()) {
        seen.push_back(std::move(text));
      }
    }
    EXPECT_EQ(journal().count(Ev::RegistryType), 44u);
    EXPECT_EQ(journal().count(Ev::RegistryTypeNames), 44u);
    EXPECT_EQ(journal().count(Ev::RegistrySerializer), 18u);
    EXPECT_EQ(journal().count(Ev::SetInvoker), meta_test::attachedInvokers());
  }

  std::vector<std::string> expected;
  for (auto const& type : meta_test::kExpectedTypes) {
    std::string const name = type.name;
    for (auto const& row : meta_test::kExpectedInvokers) {
      if (row.attached && name == row.className) {
        expected.push_back(std::string("invoker ") + row.operation);
      }
    }
    expected.push_back("type " + name + (type.isEnum ? " without builders" : " with builders"));
    expected.push_back("names driving.roadnetwork." + name);
    if (type.isEnum) {
      for (char const* key : meta_test::kSerializerKeys) {
        expected.push_back(std::string("serializer '") + key + "'");
      }
    }
  }
  EXPECT_EQ(seen, expected);
  // The operations of a class without written operations have no invoker in this build.
  std::cout << "invokers attached in this build: " << meta_test::attachedInvokers() << " of "
            << std::size(meta_test::kExpectedInvokers) << "\n";
}

}  // namespace
