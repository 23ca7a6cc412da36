// The registry after the build: every type with its factories and names. Builders made from a
// meta class alone, and the collections the factories make for properties of the package.
#include <gtest/gtest.h>

#include <memory>
#include <roadnetwork/collections/element_sequence.hpp>
#include <roadnetwork/collections/unordered_element_set.hpp>
#include <roadnetwork/runtime/primitive_collections.hpp>
#include <set>
#include <string>
#include <tq/kelv/meta/registry.hpp>

#include "expected_registrations.hpp"
#include "expected_slots.hpp"

namespace {

namespace rn = driving::roadnetwork;
namespace meta = tq::kelv::meta;
using rn::MetaPackageZorvani;

meta::MetaRegistry& registry() {
  return meta::MetaRegistry::getInstance();
}

// Walks the expected type rows once, checking each type's factories and collecting them in two
// sets. A set drops duplicates, so its final size equals the number of types only if no factory
// was registered for two of them.
TEST(Registration, EveryClassHasABuilderFactoryOfItsOwnAndNoEnumerationHasOne) {
  auto const& table = MetaPackageZorvani::getInstance();
  std::set<meta::MetaRegistry::CollectionFactory> collectionFactories;
  std::set<meta::MetaRegistry::BuilderFactory> builderFactories;
  for (auto const& row : meta_test::kExpectedTypes) {
    SCOPED_TRACE(row.name);
    // The slot is narrowed to a type first; a row pointing at something else stops the test here,
    // before the handle is used for the lookups below.
    meta::Type const type = meta::Type::of(table.slot(row.slot));
    ASSERT_TRUE(type);
    EXPECT_EQ(type.impl<meta::standin::MetaElementImpl>()->getName(), meta_test::utf16(row.name));
    EXPECT_NE(registry().getCollectionFactory(type), nullptr);
    collectionFactories.insert(registry().getCollectionFactory(type));
    if (row.isEnum) {
      EXPECT_EQ(registry().getBuilderFactory(type), nullptr);
    } else {
      EXPECT_NE(registry().getBuilderFactory(type), nullptr);
      builderFactories.insert(registry().getBuilderFactory(type));
    }
  }
  // The table size is pinned too, so a row dropped from the expected list cannot shrink the check
  // unnoticed.
  EXPECT_EQ(std::size(meta_test::kExpectedTypes), 44u);
  // One factory per type: no two types share one.
  EXPECT_EQ(collectionFactories.size(), 44u);
  // Of the 44 types 6 are enumerations, which add nothing to this set: 44 - 6 = 38.
  EXPECT_EQ(builderFactories.size(), 38u);
}

TEST(Registration, NamesAreTheNativeAndQualifiedNamesAndAnEmptyThird) {
  auto const& table = MetaPackageZorvani::getInstance();
  meta_test::expectTypeNames(table);
  // One type is also spelled out literally: the native name joins its parts with "::", the
  // qualified name with dots.
  auto const names = registry().getTypeNames(table.c_LaneHOV);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->nativeName, "driving::roadnetwork::LaneHOV");
  EXPECT_EQ(names->qualifiedName, "driving.roadnetwork.LaneHOV");
  EXPECT_EQ(names->thirdName, "");
}

TEST(Registration, AMetaClassGivesAnEmptyBuilderOfExactlyItsClassEachTime) {
  auto const& table = MetaPackageZorvani::getInstance();
  tq::kelv::Model const model = tq::kelv::Model::create(u"builders");
  for (auto const& row : meta_test::kExpectedTypes) {
    // Enumerations have no builder factory, so there is nothing to instantiate for them.
    if (row.isEnum) {
      continue;
    }
    SCOPED_TRACE(row.name);
    meta::Class const cls = meta::Class::of(table.slot(row.slot));
    ASSERT_TRUE(cls);
    // Both builders stay alive until the end of the iteration. If the first were freed before the
    // second was made, the second could reuse its address and the pointer comparison would prove
    // nothing.
    std::unique_ptr<tq::kelv::ModelElement::Builder> const first = cls->instantiateBuilder(model);
    std::unique_ptr<tq::kelv::ModelElement::Builder> const second = cls->instantiateBuilder(model);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(first->getMetaClass() == cls);
    EXPECT_TRUE(first->getModel() == model);
    // No property counts as set on a fresh builder.
    EXPECT_TRUE(first->getSetMask().none());
    EXPECT_TRUE(second->getMetaClass() == cls);
  }
  // Not the builder of a subclass.
  EXPECT_TRUE(table.c_LaneKnown->instantiateBuilder(model)->getMetaClass() == table.c_LaneKnown);
}

// Calls the factories directly with an owner and a property, then uses dynamic_cast to see which
// concrete collection came back; a null result means another kind was made.
TEST(Registration, CollectionFactoriesMakeTheCollectionThePropertyAsksFor) {
  auto const& table = MetaPackageZorvani::getInstance();
  tq::kelv::Model const model = tq::kelv::Model::create(u"collections");
  rn::RoadNetwork const network = rn::RoadNetwork::create(model, uuids::uuid{});
  rn::Node const node = rn::Node::create(model, uuids::uuid{});

  auto const roads = registry().getCollectionFactory(table.c_Road);
  ASSERT_NE(roads, nullptr);
  // The network's keyed containment is not ordered: a set.
  std::unique_ptr<tq::kelv::AbstractOwnedCollection> const set(
      roads(network, table.p_RoadNetwork_Roads));
  EXPECT_NE(dynamic_cast<tq::kelv::UnorderedElementSet<rn::Road>*>(set.get()), nullptr);
  // The node's outgoing roads are ordered and unique: a unique sequence, with no opposite.
  std::unique_ptr<tq::kelv::AbstractOwnedCollection> const sequence(
      roads(node, table.p_Node_OutgoingRoads));
  // A borrowed view for the two queries below; the unique_ptr keeps ownership.
  auto const* const roadSequence =
      dynamic_cast<tq::kelv::ElementSequence<rn::Road>*>(sequence.get());
  ASSERT_NE(roadSequence, nullptr);
  EXPECT_TRUE(roadSequence->isUnique());
  EXPECT_FALSE(roadSequence->hasOpposite());

  // The same two properties go to an enumeration's factory, although they hold roads. The factory
  // fixes the element type and the property fixes the shape: the ordered one gives a
  // PrimitiveSequence of LaneType, the unordered one a PrimitiveSet.
  auto const laneTypes = registry().getCollectionFactory(table.e_LaneType);
  ASSERT_NE(laneTypes, nullptr);
  std::unique_ptr<tq::kelv::AbstractOwnedCollection> const ordered(
      laneTypes(node, table.p_Node_OutgoingRoads));
  EXPECT_NE(dynamic_cast<tq::kelv::PrimitiveSequence<rn::LaneType>*>(ordered.get()), nullptr);
  std::unique_ptr<tq::kelv::AbstractOwnedCollection> const unordered(
      laneTypes(network, table.p_RoadNetwork_Roads));
  EXPECT_NE(dynamic_cast<tq::kelv::PrimitiveSet<rn::LaneType>*>(unordered.get()), nullptr);

  // The elements are destroyed only after the last factory call that takes them as owner.
  network->destroy();
  node->destroy();
}

}  // namespace
