// The built metamodel of driving.roadnetwork: every slot of the handle table against the table
// generated from the schema, then the package's reference identity and figures, checked
// through the framework's getters with links compared by handle identity. The MetaTable tests
// compare the build with a table that the same generator emits from the same schema, so they
// see a fault of the build but not one of the schema or of the generator's reading of it:
// tests/meta/test_schema.py holds the independent figures of the schema, and the Metamodel and
// Enumerations tests below state figures of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <platform/probe/journal.hpp>
#include <roadnetwork/meta/enumerations.hpp>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "expected_slots.hpp"

namespace {

using driving::roadnetwork::MetaPackageZorvani;
using meta_test::DefaultSetting;
using meta_test::ExpectedSlot;
using meta_test::kExpected;
using meta_test::kFrameworkRoot;
using meta_test::kNoSlot;
using meta_test::kSlotCount;
using meta_test::SlotKind;
namespace meta = tq::kelv::meta;
namespace uris = driving::roadnetwork::uris;

// Has to stay negative and differ from the other two special results of slotOf: a result of zero
// or more is taken to be a real slot, and 0 is the root package.
constexpr int kElsewhere = -3;  // an element outside the table

// The first call builds and registers the package, so tests that look up its types in the registry
// call this beforehand.
MetaPackageZorvani const& table() {
  return MetaPackageZorvani::getInstance();
}
meta::MetaRegistry& registry() {
  return meta::MetaRegistry::getInstance();
}

// Widens byte by byte without decoding, which is right only for ASCII text such as the qualified
// names it is used on.
std::u16string wide(char const* text) {
  return std::u16string(text, text + std::strlen(text));
}

// The slot holding `element`: kNoSlot for an empty handle, kFrameworkRoot for the framework's
// root class, kElsewhere for an element that is not in the table.
int slotOf(tq::kelv::ModelElement const& element) {
  // The empty handle and the framework's root class are settled before the search, since neither
  // is in the table. The search then compares handles by identity, so an equal-looking copy of an
  // element would come out as kElsewhere.
  if (element.impl() == nullptr) {
    return kNoSlot;
  }
  if (element == tq::kelv::ModelElement::metaClass()) {
    return kFrameworkRoot;
  }
  for (unsigned n = 0; n < kSlotCount; ++n) {
    if (table().slot(n) == element) {
      return static_cast<int>(n);
    }
  }
  return kElsewhere;
}

// Keeps order and length: an element outside the table appears as kElsewhere and is not dropped.
// Comparing the result with ownedSlots therefore checks membership, order and the absence of extra
// elements at once.
template <class Handle>
std::vector<int> slotsOf(std::vector<Handle> const& handles) {
  std::vector<int> result;
  for (auto const& handle : handles) {
    result.push_back(slotOf(handle));
  }
  return result;
}

std::vector<ExpectedSlot> rowsOf(SlotKind kind) {
  std::vector<ExpectedSlot> rows;
  for (auto const& row : kExpected) {
    if (row.kind == kind) {
      rows.push_back(row);
    }
  }
  return rows;
}

// Slots of the rows of `kind` owned by `owner`, in slot order.
std::vector<int> ownedSlots(SlotKind kind, unsigned owner) {
  // The kind is needed besides the owner because a class owns both properties and operations. The
  // owner is converted to int since rows without an owner in the table hold a negative number
  // there.
  std::vector<int> result;
  for (auto const& row : kExpected) {
    if (row.kind == kind && row.owner == static_cast<int>(owner)) {
      result.push_back(static_cast<int>(row.slot));
    }
  }
  return result;
}

// Gives an empty handle when the slot holds an element of another kind, so callers test the handle
// before using it. A slot number past the end raises out_of_range.
template <class Handle>
Handle at(unsigned slot) {
  return Handle::of(table().slot(slot));
}

std::string trace(ExpectedSlot const& row) {
  return "slot " + std::to_string(row.slot) + " " + row.qualifiedName;
}

// Gives the framework's own class for each kind of element, to be compared with what an element
// reports as its metaclass. The return after the switch is reached only by a value that is no
// enumerator.
meta::Class const& kindClass(SlotKind kind) {
  auto const& b = registry().bootstrap();
  switch (kind) {
    case SlotKind::Package:
      return b.metaPackage;
    case SlotKind::Class:
      return b.metaClass;
    case SlotKind::Property:
      return b.metaProperty;
    case SlotKind::Operation:
      return b.metaOperation;
    case SlotKind::Argument:
      return b.metaArgument;
    case SlotKind::Primitive:
      return b.metaPrimitiveType;
    case SlotKind::Enum:
      return b.metaEnum;
    case SlotKind::Literal:
      return b.metaEnumLiteral;
  }
  return b.modelElement;
}

// Asks through the typed handles whether the element converts to its kind. Together with kindClass
// it checks the kind in two independent ways: by conversion and by metaclass.
bool handleOfKind(tq::kelv::ModelElement const& element, SlotKind kind) {
  switch (kind) {
    case SlotKind::Package:
      return static_cast<bool>(meta::Package::of(element));
    case SlotKind::Class:
      return static_cast<bool>(meta::Class::of(element));
    case SlotKind::Property:
      return static_cast<bool>(meta::Property::of(element));
    case SlotKind::Operation:
      return static_cast<bool>(meta::Operation::of(element));
    case SlotKind::Argument:
      return static_cast<bool>(meta::Argument::of(element));
    case SlotKind::Primitive:
      return static_cast<bool>(meta::PrimitiveType::of(element));
    case SlotKind::Enum:
      return static_cast<bool>(meta::Enum::of(element));
    case SlotKind::Literal:
      return static_cast<bool>(meta::EnumLiteral::of(element));
  }
  return false;
}

// The declared type of a typed element: a class or enumeration of the table, the registry's
// type of the primitive name, or none.
void expectType(meta::Type const& type, ExpectedSlot const& row) {
  // A row without a type name is an operation without a result; such an element must have no type
  // at all.
  if (row.typeName == nullptr) {
    EXPECT_FALSE(type);
    return;
  }
  // A failed assertion leaves only this function, so the caller goes on with its other checks.
  ASSERT_TRUE(type);
  EXPECT_EQ(type->getName(), row.typeName);
  // A type with a slot must be that very element. Other types, such as Real or String, belong to
  // the framework, so they are looked up by name in the registry and compared by identity.
  if (row.typeSlot != kNoSlot) {
    EXPECT_EQ(slotOf(type), row.typeSlot);
  } else {
    EXPECT_TRUE(type == registry().getType(row.typeName));
  }
}

// --- every slot against the generated table

TEST(MetaTable, EverySlotHoldsADistinctElementOfItsKindInTheRegistryModel) {
  // Every element must be in this one model, including the shared primitive type that the package
  // did not build itself.
  auto const& model = registry().getModel();
  std::set<tq::kelv::ModelElement::Impl const*> seen;
  for (auto const& row : kExpected) {
    SCOPED_TRACE(trace(row));
    tq::kelv::ModelElement const& element = table().slot(row.slot);
    ASSERT_NE(element.impl(), nullptr);
    EXPECT_TRUE(element.impl()->isValid());
    EXPECT_TRUE(handleOfKind(element, row.kind));
    EXPECT_TRUE(element.impl()->getMetaClass() == kindClass(row.kind));
    EXPECT_TRUE(element.impl()->getModel() == model);
    // Looking the element up by its own identifier must lead back to it, so no other element can
    // have taken the same identifier in the model.
    EXPECT_TRUE(model->findElement(element.impl()->getUuid(), tq::kelv::FIND_VALID_ONLY) ==
                element);
    // Only some rows state a fixed identifier; the others have null here and their identifier is
    // not compared.
    if (row.uuid != nullptr) {
      EXPECT_EQ(meta_test::uuidText(element), row.uuid);
    }
    seen.insert(element.impl());
  }
  // Counts distinct addresses, so two slots holding the same element, or a missing row, would make
  // the set too small.
  EXPECT_EQ(seen.size(), kSlotCount);
  // The slot number one past the last is the smallest invalid one, so this pins the upper bound
  // exactly.
  EXPECT_THROW(table().slot(static_cast<unsigned>(kSlotCount)), std::out_of_range);
}

TEST(MetaTable, PackagesHaveTheirNamesUrisAndParents) {
  for (auto const& row : rowsOf(SlotKind::Package)) {
    SCOPED_TRACE(trace(row));
    auto const package = at<meta::Package>(row.slot);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->getName(), row.name);
    EXPECT_EQ(package->getQualifiedName(), wide(row.qualifiedName));
    EXPECT_EQ(uris::path(package->getUri()), row.uriPath);
    // The root package has no parent, for which slotOf gives kNoSlot, the same number its row
    // holds as owner.
    EXPECT_EQ(slotOf(package->getParentPackage()), row.owner);
  }
}

TEST(MetaTable, ClassesHaveTheirNamesPackageSuperclassAndMembersInSlotOrder) {
  for (auto const& row : rowsOf(SlotKind::Class)) {
    SCOPED_TRACE(trace(row));
    auto const cls = at<meta::Class>(row.slot);
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->getName(), row.name);
    EXPECT_EQ(cls->getQualifiedNameText(), row.qualifiedName);
    EXPECT_EQ(cls->getQualifiedName(), wide(row.qualifiedName));
    EXPECT_EQ(slotOf(cls->getOwningPackage()), row.owner);
    // A class without a superclass in the table derives from the framework's root class, which
    // slotOf reports as kFrameworkRoot and not as an empty link.
    EXPECT_EQ(slotOf(cls->getSuperclass()), row.superclass);
    // A class lists only the members it declares: an inherited property is owned by another slot
    // and would make the lists differ.
    EXPECT_EQ(slotsOf(cls->getProperties()), ownedSlots(SlotKind::Property, row.slot));
    EXPECT_EQ(slotsOf(cls->getOperations()), ownedSlots(SlotKind::Operation, row.slot));
  }
}

TEST(MetaTable, PropertiesHaveTheirAttributesTypesAndRelations) {
  for (auto const& row : rowsOf(SlotKind::Property)) {
    SCOPED_TRACE(trace(row));
    auto const property = at<meta::Property>(row.slot);
    ASSERT_TRUE(property);
    EXPECT_EQ(property->getName(), row.name);
    EXPECT_EQ(property->getQualifiedName(), wide(row.qualifiedName));
    EXPECT_EQ(property->getKind(), row.propertyKind);
    EXPECT_EQ(property->isComposite(), row.containment);
    EXPECT_EQ(property->isOrdered(), row.ordered);
    EXPECT_EQ(property->isUnique(), row.unique);
    EXPECT_EQ(property->isReadOnly(), row.readOnly);
    EXPECT_EQ(property->isTransient(), row.transient);
    EXPECT_EQ(property->isPublicAccessor(), row.publicAccessor);
    EXPECT_EQ(property->isPublicMutator(), row.publicMutator);
    // The default has three states. Text is a setting with a value, as Width with 3.6; Empty is a
    // setting without a value, as TaperLength; NotSet is no setting, as StartNode. Both of the
    // last two have no value, so the flag and the value have to be checked separately.
    EXPECT_EQ(property->hasDefaultSetting(), row.defaultSetting != DefaultSetting::NotSet);
    if (row.defaultSetting == DefaultSetting::Text) {
      ASSERT_TRUE(property->getDefaultValue().has_value());
      EXPECT_EQ(*property->getDefaultValue(), row.defaultText);
    } else {
      EXPECT_FALSE(property->getDefaultValue().has_value());
    }
    EXPECT_EQ(property->getIndex(), row.index);
    EXPECT_EQ(slotOf(property->getOwningType()), row.owner);
    expectType(property->getType(), row);
    // A property without an opposite or without a key gives an empty handle, which becomes kNoSlot
    // and must match the row as well; an unwanted link fails just as a missing one does.
    EXPECT_EQ(slotOf(property->getOpposite()), row.opposite);
    EXPECT_EQ(slotOf(property->getQualifiedBy()), row.key);
    // Holds for each property, including those that have no key.
    EXPECT_TRUE(property->isQualificationUnique());
  }
}

TEST(MetaTable, OperationsHaveTheirFlagsResultsAndArgumentsInOrder) {
  for (auto const& row : rowsOf(SlotKind::Operation)) {
    SCOPED_TRACE(trace(row));
    auto const operation = at<meta::Operation>(row.slot);
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->getName(), row.name);
    ASSERT_TRUE(operation->getOwningType());
    // The expected qualified name is compared with one put together from the owner's qualified
    // name and the operation's own name, so it checks the owner link too.
    EXPECT_EQ(operation->getOwningType()->getQualifiedName() + u"." + operation->getName(),
              wide(row.qualifiedName));
    EXPECT_EQ(slotOf(operation->getOwningType()), row.owner);
    EXPECT_FALSE(operation->isAbstract());
    EXPECT_EQ(operation->isStatic(), row.isStatic);
    EXPECT_EQ(operation->isPublic(), row.isPublic);
    EXPECT_FALSE(operation->isEvent());
    expectType(operation->getType(), row);
    // The bounds describe the result, so they are compared only when there is one.
    if (row.typeName != nullptr) {
      EXPECT_EQ(operation->getLower(), row.lower);
      EXPECT_EQ(operation->getUpper(), row.upper);
    }
    EXPECT_EQ(operation->isOrdered(), row.ordered);
    // The number comes from the operation's own row and the list below from the argument rows, so
    // a lost argument row cannot hide a lost argument.
    EXPECT_EQ(operation->getArguments().size(), static_cast<std::size_t>(row.argumentCount));
    EXPECT_EQ(slotsOf(operation->getArguments()), ownedSlots(SlotKind::Argument, row.slot));
  }
}

TEST(MetaTable, ArgumentsHaveTheirDirectionTypeAndBounds) {
  for (auto const& row : rowsOf(SlotKind::Argument)) {
    SCOPED_TRACE(trace(row));
    auto const argument = at<meta::Argument>(row.slot);
    ASSERT_TRUE(argument);
    EXPECT_EQ(argument->getName(), row.name);
    auto const operation = argument->getOperation();
    EXPECT_EQ(slotOf(operation), row.owner);
    // The owner's name is read through two links, argument to operation and operation to class.
    // Each is asserted first because a call through an empty handle would end the run instead of
    // reporting this row.
    ASSERT_TRUE(operation);
    ASSERT_TRUE(operation->getOwningType());
    EXPECT_EQ(operation->getOwningType()->getQualifiedName() + u"." + operation->getName() + u"." +
                  argument->getName(),
              wide(row.qualifiedName));
    EXPECT_EQ(argument->isInput(), row.input);
    expectType(argument->getType(), row);
    // Bounds are compared for each argument without a condition, unlike those of operations, since
    // an argument has a type in every case.
    EXPECT_EQ(argument->getLower(), row.lower);
    EXPECT_EQ(argument->getUpper(), row.upper);
    EXPECT_EQ(argument->isOrdered(), row.ordered);
  }
}

TEST(MetaTable, EnumerationsHoldTheirLiteralsInValueOrder) {
  for (auto const& row : rowsOf(SlotKind::Enum)) {
    SCOPED_TRACE(trace(row));
    auto const enumeration = at<meta::Enum>(row.slot);
    ASSERT_TRUE(enumeration);
    EXPECT_EQ(enumeration->getName(), row.name);
    EXPECT_EQ(enumeration->getQualifiedName(), wide(row.qualifiedName));
    EXPECT_EQ(slotOf(enumeration->getOwningPackage()), row.owner);
    EXPECT_EQ(enumeration->getLiterals().size(), static_cast<std::size_t>(row.literalCount));
    // Literals have two views: getLiterals is looked up by name and gives the number here, while
    // getLiteralsByValue gives the order. Slots are handed out in value order, so the second must
    // equal the slot list.
    EXPECT_EQ(slotsOf(enumeration->getLiteralsByValue()), ownedSlots(SlotKind::Literal, row.slot));
  }
  for (auto const& row : rowsOf(SlotKind::Literal)) {
    SCOPED_TRACE(trace(row));
    auto const literal = at<meta::EnumLiteral>(row.slot);
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->getName(), row.name);
    EXPECT_EQ(literal->getValue(), row.value);
    EXPECT_FALSE(literal->hasPublicIdentifier());
    EXPECT_EQ(slotOf(literal->getParentEnum()), row.owner);
    ASSERT_TRUE(literal->getParentEnum());
    // Built from the enumeration's qualified name and the literal's name, as in LaneType's Bus, so
    // a literal hung under the wrong enumeration fails here.
    EXPECT_EQ(literal->getParentEnum()->getQualifiedName() + u"." + literal->getName(),
              wide(row.qualifiedName));
  }
}

// --- the package's reference identity

TEST(Metamodel, RootPackageHasItsFixedIdentityAndIsRegisteredUnderItsUri) {
  // The figures in this test are written out by hand and do not come from the generated table, so
  // an error shared by the build and that table would still be found.
  auto const& root = table().pkg_root;
  ASSERT_TRUE(root);
  EXPECT_EQ(driving::roadnetwork::slots::pkg_root, 0u);
  EXPECT_EQ(meta_test::uuidText(root), "54d6a5c8-f0fd-38bc-8c51-a5cc7a02e12d");
  EXPECT_EQ(root->getName(), u"");
  EXPECT_EQ(uris::path(root->getUri()), u"/tqk/zorvani/K7731q");
  // Asserted before the element is read, since index 0 of an empty list would be undefined
  // behaviour.
  ASSERT_EQ(root->getImportedPackageURIs().size(), 1u);
  EXPECT_EQ(uris::path(root->getImportedPackageURIs()[0]), u"/tqk/meta/19700101");
  EXPECT_FALSE(root->getParentPackage());
  // The look-up uses the URI that the package itself reports, so registration and identity have to
  // agree.
  EXPECT_TRUE(registry().getRootPackage(root->getUri()) == root);
}

TEST(Metamodel, NestedPackagesHaveTheirPathsAndParents) {
  struct Case {
    unsigned slot;
    char16_t const* name;
    char16_t const* path;
    int parent;
  };
  // The inner package's path ends in the dotted name driving.roadnetwork, directly under the
  // root's path; it does not add a further segment to the path of driving. The parents are slots 0
  // and 1, one level each.
  for (auto const& c : {Case{1, u"driving", u"/tqk/zorvani/K7731q/driving", 0},
                        Case{2, u"roadnetwork", u"/tqk/zorvani/K7731q/driving.roadnetwork", 1}}) {
    SCOPED_TRACE(c.slot);
    auto const package = at<meta::Package>(c.slot);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->getName(), c.name);
    EXPECT_EQ(uris::path(package->getUri()), c.path);
    EXPECT_EQ(slotOf(package->getParentPackage()), c.parent);
    EXPECT_TRUE(package->getImportedPackageURIs().empty());
  }
}

TEST(Metamodel, RoadIsSlot207WithItsKeyedContainmentsInTheNetwork) {
  auto const road = at<meta::Class>(207);
  ASSERT_TRUE(road);
  // The slot number and the named member of the table must be two ways to the same element.
  EXPECT_TRUE(road == table().c_Road);
  EXPECT_EQ(road->getName(), u"Road");
  EXPECT_EQ(road->getQualifiedNameText(), "driving.roadnetwork.Road");
  EXPECT_EQ(meta_test::uuidText(road), "b956f36c-2db2-3732-a335-40bda7171569");
  struct Case {
    unsigned slot;
    char16_t const* name;
  };
  for (auto const& c : {Case{237, u"Roads"}, Case{238, u"Nodes"}, Case{239, u"Objects"}}) {
    auto const property = at<meta::Property>(c.slot);
    ASSERT_TRUE(property);
    EXPECT_EQ(property->getName(), c.name);
    // All three containments belong to slot 234, so the road network, and not the road, owns these
    // collections.
    EXPECT_EQ(slotOf(property->getOwningType()), 234);  // RoadNetwork
  }
}

TEST(Metamodel, LaneTypeHasTheLiteralBus) {
  // The literal with value 8 sits eight slots after its enumeration: 318 + 8 = 326. A literal
  // added before it or a changed value order would move it.
  auto const bus = at<meta::EnumLiteral>(326);
  ASSERT_TRUE(bus);
  EXPECT_EQ(bus->getName(), u"Bus");
  EXPECT_EQ(bus->getValue(), 8);
  EXPECT_EQ(slotOf(bus->getParentEnum()), 318);
  EXPECT_EQ(at<meta::Enum>(318)->getName(), u"LaneType");
  EXPECT_EQ(at<meta::Enum>(318)->getLiteralsByValue().size(), 11u);
}

TEST(Metamodel, Slot308IsTheRegistrysOwnUInteger64) {
  auto const& uinteger64 = table().t_UInteger64;
  ASSERT_TRUE(uinteger64);
  // The primitive type is the registry's own object and not a copy made by the package. This is
  // why a build adds one element less than the table has slots.
  EXPECT_TRUE(uinteger64 == registry().getPrimitiveType(u"UInteger64"));
  EXPECT_TRUE(table().slot(308) == registry().getType(u"UInteger64"));
}

TEST(Metamodel, FourOppositePairsAreLinkedBothWaysAndNoOther) {
  std::map<int, int> const pairs = {{177, 215}, {178, 216}, {280, 294}, {281, 295}};
  std::map<int, int> found;
  for (auto const& row : rowsOf(SlotKind::Property)) {
    int const opposite = slotOf(at<meta::Property>(row.slot)->getOpposite());
    if (opposite != kNoSlot) {
      found.emplace(static_cast<int>(row.slot), opposite);
    }
  }
  // The pairs are listed in one direction, but each end must name the other. Adding the reverse of
  // each, such as 215 to 177 for 177 to 215, gives eight entries, and equality then rules out
  // one-sided links and extra ones.
  std::map<int, int> expected = pairs;
  for (auto const& [first, second] : pairs) {
    expected.emplace(second, first);
  }
  EXPECT_EQ(found, expected);
}

TEST(Metamodel, KeyedContainmentsAreQualifiedByTheChildsIdAndNoOther) {
  std::map<int, int> const expected = {{237, 208}, {238, 172}, {239, 188}};
  std::map<int, int> found;
  for (auto const& row : rowsOf(SlotKind::Property)) {
    auto const property = at<meta::Property>(row.slot);
    // Collects each property that has a key. Slot 237, the network's Roads, must point to 208, the
    // ID of Road, so the key is a property of the contained class and not of the owner.
    if (int const key = slotOf(property->getQualifiedBy()); key != kNoSlot) {
      found.emplace(static_cast<int>(row.slot), key);
      // A property with a key must also be of the keyed kind, because the key alone does not make
      // its collection a keyed one.
      EXPECT_EQ(property->getKind(), tq::kelv::VALUE_KEYED);
    }
  }
  EXPECT_EQ(found, expected);
}

TEST(Metamodel, SuperclassChainsEndInTheFrameworkRootClass) {
  // LaneBicycle -> LaneKnown -> LaneBase -> root
  EXPECT_EQ(slotOf(at<meta::Class>(60)->getSuperclass()), 74);
  EXPECT_EQ(slotOf(at<meta::Class>(74)->getSuperclass()), 52);
  EXPECT_EQ(slotOf(at<meta::Class>(52)->getSuperclass()), kFrameworkRoot);

  // Of the 38 classes these 14 derive directly from the framework's root, so the other 24 must
  // have a superclass elsewhere. A class that lost its superclass would appear here as an extra
  // name.
  std::set<std::u16string> const roots = {u"BackingStoreManager",
                                          u"Center",
                                          u"GeoReference",
                                          u"LaneBase",
                                          u"LaneFactory",
                                          u"MapMatching",
                                          u"MarkingBase",
                                          u"MarkingFactory",
                                          u"Node",
                                          u"Object",
                                          u"Road",
                                          u"RoadNetwork",
                                          u"RoadSegment",
                                          u"RoadSegmentNode"};
  std::set<std::u16string> found;
  for (auto const& row : rowsOf(SlotKind::Class)) {
    auto const cls = at<meta::Class>(row.slot);
    if (cls->getSuperclass() == tq::kelv::ModelElement::metaClass()) {
      found.insert(cls->getName());
    }
  }
  EXPECT_EQ(found, roots);
}

// Counts of the types the weave gives, by package type (a class or enumeration) or primitive
// name.
TEST(Metamodel, TypeCountsOfPropertiesArgumentsAndResults) {
  using Counts = std::map<std::u16string, int>;
  // Sorts a type into one of three groups: none, a class or enumeration of the package, or a
  // primitive counted under its own name.
  auto classify = [](meta::Type const& type) -> std::u16string {
    if (!type) {
      return u"-";
    }
    // The second condition is needed because UInteger64 has a slot of its own and would otherwise
    // be counted as a type of the package.
    if (slotOf(type) >= 0 && !meta::PrimitiveType::of(type)) {
      return u"package";
    }
    // A non-fatal check, since a fatal one returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(type == registry().getType(type->getName()));
    return type->getName();
  };
  Counts properties, arguments, results;
  for (unsigned n = 0; n < kSlotCount; ++n) {
    auto const& element = table().slot(n);
    // Each slot is tried as one kind after another; elements of other kinds fall through and are
    // not counted.
    if (auto const property = meta::Property::of(element)) {
      ++properties[classify(property->getType())];
    } else if (auto const argument = meta::Argument::of(element)) {
      ++arguments[classify(argument->getType())];
    } else if (auto const operation = meta::Operation::of(element)) {
      ++results[classify(operation->getType())];
    }
  }
  // The groups add up to 46 + 44 + 14 + 7 + 4 = 115 properties. A property whose type was not set
  // would appear as a further group and fail the comparison.
  EXPECT_EQ(
      properties,
      (Counts{
          {u"package", 46}, {u"Real", 44}, {u"UInteger64", 14}, {u"Boolean", 7}, {u"String", 4}}));
  // The sum is 10 + 55 + 28 + 4 + 2 = 99 arguments. The two of type Model are those of the
  // factories' operations.
  EXPECT_EQ(
      arguments,
      (Counts{
          {u"package", 10}, {u"Real", 55}, {u"UInteger64", 28}, {u"String", 4}, {u"Model", 2}}));
  // The sum is 31 + 12 + 5 + 3 + 2 = 53 operations, of which 31 have no result.
  EXPECT_EQ(
      results,
      (Counts{{u"-", 31}, {u"package", 12}, {u"UInteger64", 5}, {u"Real", 3}, {u"Boolean", 2}}));
}

// The package's reference figures, counted on the built elements.
TEST(Metamodel, FiguresOfTheBuiltElements) {
  // A new key starts at 0 and a flag adds 0 or 1. The whole map is compared at the end, so a
  // figure that is missing or one too many fails as well as a wrong one.
  std::map<std::string, int> counts;
  for (unsigned n = 0; n < kSlotCount; ++n) {
    auto const& element = table().slot(n);
    if (auto const property = meta::Property::of(element)) {
      ++counts["properties"];
      counts["containments"] += property->isComposite();
      counts["transient"] += property->isTransient();
      counts["default settings"] += property->hasDefaultSetting();
      // Single-valued properties are left out here, so that this figure counts only collections
      // that must not hold duplicates.
      counts["many-valued unique"] +=
          property->getKind() != tq::kelv::VALUE_SINGLE && property->isUnique();
      counts["qualification-unique"] += property->isQualificationUnique();
    } else if (auto const operation = meta::Operation::of(element)) {
      ++counts["operations"];
      counts["static"] += operation->isStatic();
      counts["not public"] += !operation->isPublic();
      // Only operations with a declared type are divided by their bound: 7 single and 15 many make
      // 22, which is 53 less the 31 without a result.
      if (operation->getType()) {
        ++counts[operation->getUpper() == 1 ? "single results" : "many results"];
      }
    } else if (auto const argument = meta::Argument::of(element)) {
      ++counts["arguments"];
      counts["outputs"] += !argument->isInput();
      // The bound is either 1 or something else, so the two figures cover every argument: 58 + 41
      // = 99.
      ++counts[argument->getUpper() == 1 ? "single arguments" : "many arguments"];
    } else if (meta::Class::of(element)) {
      ++counts["classes"];
    } else if (meta::Enum::of(element)) {
      ++counts["enumerations"];
    } else if (meta::EnumLiteral::of(element)) {
      ++counts["literals"];
    }
  }
  EXPECT_EQ(counts, (std::map<std::string, int>{{"classes", 38},
                                                {"properties", 115},
                                                {"containments", 11},
                                                {"transient", 31},
                                                {"default settings", 71},
                                                {"many-valued unique", 4},
                                                {"qualification-unique", 115},
                                                {"operations", 53},
                                                {"static", 2},
                                                {"not public", 3},
                                                {"single results", 7},
                                                {"many results", 15},
                                                {"arguments", 99},
                                                {"outputs", 2},
                                                {"single arguments", 58},
                                                {"many arguments", 41},
                                                {"enumerations", 6},
                                                {"literals", 40}}));
}

// Cases the package's reference names one by one.
TEST(Metamodel, PropertyNumbersAndDefaults) {
  // The text is null for both Empty and NotSet; the setting tells these two apart. The number is
  // compared with the property's index, which is counted apart from the slot.
  struct Case {
    unsigned slot;
    char16_t const* name;
    int number;
    DefaultSetting setting;
    char16_t const* text;
  };
  // Defaults are kept as text whatever the property's type: a number is written as 3.6 and an
  // enumeration by its literal's name. Four of the cases are all called Type and differ in default
  // and number, so the slot, not the name, identifies a case.
  Case const cases[] = {
      {140, u"Type", 9, DefaultSetting::Text, u"DoubleSolid"},  // MarkingDoubleSolid
      {134, u"Type", 11, DefaultSetting::Text, u"Dashed"},      // MarkingDashed
      {88, u"Type", 4, DefaultSetting::Text, u"Unknown"},       // LaneUnknown
      {76, u"Width", 5, DefaultSetting::Text, u"3.6"},          // LaneKnown
      {94, u"TrimThreshold", 3, DefaultSetting::Text, u"1"},
      {190, u"Type", 3, DefaultSetting::Text, u"Unknown"},  // Object
      {298, u"TaperShape", 6, DefaultSetting::Text, u"NONE"},
      {236, u"AxesOrientation", 2, DefaultSetting::Text, u"ISO8855"},
      {212, u"Direction", 5, DefaultSetting::Text, u"Both"},  // Road
      {75, u"Direction", 4, DefaultSetting::Text, u"Forward"},
      {299, u"TaperLength", 7, DefaultSetting::Empty, nullptr},
      {208, u"ID", 1, DefaultSetting::Empty, nullptr},  // Road
      {215, u"StartNode", 8, DefaultSetting::NotSet, nullptr},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.slot);
    auto const property = at<meta::Property>(c.slot);
    ASSERT_TRUE(property);
    EXPECT_EQ(property->getName(), c.name);
    EXPECT_EQ(property->getIndex(), c.number);
    EXPECT_EQ(property->hasDefaultSetting(), c.setting != DefaultSetting::NotSet);
    if (c.text != nullptr) {
      ASSERT_TRUE(property->getDefaultValue().has_value());
      EXPECT_EQ(*property->getDefaultValue(), c.text);
    } else {
      EXPECT_FALSE(property->getDefaultValue().has_value());
    }
  }
  // The one property checked here for hidden access: neither its reader nor its writer is public.
  auto const indicator = table().p_Node_hasPositionIndicator;
  EXPECT_FALSE(indicator->isPublicAccessor());
  EXPECT_FALSE(indicator->isPublicMutator());
}

TEST(Metamodel, OperationAndArgumentSpotChecks) {
  // The largest 32-bit unsigned number stands for no upper limit, so code that tells single from
  // many must compare the bound with 1 and not treat it as a size.
  constexpr unsigned unbounded = 0xFFFFFFFFu;
  auto const& t = table();
  // A many-valued argument is 0..unbounded and ordered.
  EXPECT_EQ(t.a_RoadNetwork_createAllRoads_ids->getLower(), 0u);
  EXPECT_EQ(t.a_RoadNetwork_createAllRoads_ids->getUpper(), unbounded);
  EXPECT_TRUE(t.a_RoadNetwork_createAllRoads_ids->isOrdered());
  // A many-valued result is 0..unbounded, its ordered flag left as the framework makes it.
  EXPECT_EQ(t.o_RoadNetwork_predecessors->getLower(), 0u);
  EXPECT_EQ(t.o_RoadNetwork_predecessors->getUpper(), unbounded);
  // Differs from the argument above: a many-valued argument is ordered, while a many-valued result
  // is not flagged so even though it has the same bounds.
  EXPECT_FALSE(t.o_RoadNetwork_predecessors->isOrdered());
  EXPECT_TRUE(t.o_MapMatching_approxNorm->getType() == registry().getType(u"Real"));
  EXPECT_EQ(t.o_MapMatching_approxNorm->getLower(), 1u);
  EXPECT_EQ(t.o_MapMatching_approxNorm->getUpper(), 1u);
  // The table describes this operation with neither a result nor arguments, so nothing about its
  // data can be learned from the metamodel.
  EXPECT_FALSE(t.o_RoadNetwork_getDigraph->getType());
  EXPECT_TRUE(t.o_RoadNetwork_getDigraph->getArguments().empty());
  // The output arguments.
  auto const compute = t.o_RoadNetwork_computePredecessorSuccessor;
  // The output argument comes first among these four, while in findIntersectionNode below it is
  // the last of three. Code has to ask isInput and cannot go by position.
  ASSERT_EQ(compute->getArguments().size(), 4u);
  EXPECT_FALSE(compute->getArguments()[0]->isInput());
  EXPECT_EQ(compute->getArguments()[0]->getName(), u"result");
  EXPECT_FALSE(compute->isPublic());
  EXPECT_FALSE(compute->getType());
  auto const intersection = t.o_RoadNetwork_findIntersectionNode;
  ASSERT_EQ(intersection->getArguments().size(), 3u);
  EXPECT_FALSE(intersection->getArguments()[2]->isInput());
  // This operation has both a result and an output argument, so a declared type does not mean that
  // the result is its only output.
  EXPECT_TRUE(intersection->getType() == registry().getType(u"Boolean"));
  // The model argument of the factories.
  EXPECT_TRUE(t.a_LaneFactory_createLane_mdl->getType() == registry().getType(u"Model"));
  EXPECT_TRUE(t.a_MarkingFactory_createMarking_mdl->getType() == registry().getType(u"Model"));
  EXPECT_TRUE(t.o_LaneFactory_createLane->isStatic());
}

TEST(Metamodel, EnumerationsUseTheSharedStandardInteger) {
  // Called for its effect alone: the package has to be built before the shared integer type is
  // read.
  table();
  auto const& integer = meta::StandardTypes::integerMeta;
  ASSERT_TRUE(integer);
  EXPECT_TRUE(integer == registry().getPrimitiveType(u"Integer"));
  for (auto const& row : rowsOf(SlotKind::Enum)) {
    SCOPED_TRACE(trace(row));
    // Compared by identity: every enumeration must use the one shared type and not an equal one of
    // its own.
    EXPECT_TRUE(at<meta::Enum>(row.slot)->getUnderlyingType() == integer);
  }
}

TEST(Metamodel, EveryTypeIsRegisteredUnderItsNames) {
  // Built first: the operands of == below may be evaluated in either order.
  table();
  // Types are found under their full dotted name, and the registry must return the very element
  // that the table holds.
  EXPECT_TRUE(registry().getType(u"driving.roadnetwork.LaneType") == at<meta::Enum>(318));
  EXPECT_TRUE(registry().getType(u"driving.roadnetwork.Road") == at<meta::Class>(207));
  meta_test::expectTypeNames(table());
  // The third name is registered empty for every type, and no type is found under it.
  EXPECT_FALSE(registry().getType(u""));
}

// --- the generated enumerations

// One row per literal: the enumerator of the generated header and the value it must have.
struct LiteralRow {
  // Three values meet through this row: the generated enumerator, the number written out by hand,
  // and the literal in the built metamodel found by slot and name.
  unsigned enumSlot;
  char const* name;
  std::int32_t generated;
  std::int32_t value;
};
// Takes the slot, the name text and the enumerator from the same two words, so they cannot drift
// apart. RN_LITERAL(LaneType, Bus, 8) gives the slot e_LaneType, the text Bus, the number of
// LaneType::Bus and 8. A literal that the header does not have fails to compile.
#define RN_LITERAL(E, L, value)                                                                    \
  LiteralRow {                                                                                     \
    driving::roadnetwork::slots::e_##E, #L, static_cast<std::int32_t>(driving::roadnetwork::E::L), \
        value                                                                                      \
  }

TEST(Enumerations, TheGeneratedEnumerationsHoldEveryLiteralWithItsValue) {
  // The numbering of each enumeration starts at 1 and has no gaps, so 0 is not a literal of any of
  // them. The rows number 2 + 5 + 11 + 10 + 10 + 2 = 40, the metamodel's count of literals.
  LiteralRow const rows[] = {
      RN_LITERAL(AxesOrientationType, ISO8855, 1),
      RN_LITERAL(AxesOrientationType, SAEJ670E, 2),
      RN_LITERAL(DirectionOfTravel, Forward, 1),
      RN_LITERAL(DirectionOfTravel, Backward, 2),
      RN_LITERAL(DirectionOfTravel, Both, 3),
      RN_LITERAL(DirectionOfTravel, None, 4),
      RN_LITERAL(DirectionOfTravel, Unknown, 5),
      RN_LITERAL(LaneType, Unknown, 1),
      RN_LITERAL(LaneType, Unsupported, 2),
      RN_LITERAL(LaneType, Driving, 3),
      RN_LITERAL(LaneType, Shoulder, 4),
      RN_LITERAL(LaneType, Bicycle, 5),
      RN_LITERAL(LaneType, Parking, 6),
      RN_LITERAL(LaneType, HOV, 7),
      RN_LITERAL(LaneType, Bus, 8),
      RN_LITERAL(LaneType, Express, 9),
      RN_LITERAL(LaneType, Border, 10),
      RN_LITERAL(LaneType, Restricted, 11),
      RN_LITERAL(MarkingType, Unknown, 1),
      RN_LITERAL(MarkingType, Unsupported, 2),
      RN_LITERAL(MarkingType, Unmarked, 3),
      RN_LITERAL(MarkingType, Solid, 4),
      RN_LITERAL(MarkingType, Dashed, 5),
      RN_LITERAL(MarkingType, DoubleSolid, 6),
      RN_LITERAL(MarkingType, DoubleDashed, 7),
      RN_LITERAL(MarkingType, SolidDashed, 8),
      RN_LITERAL(MarkingType, DashedSolid, 9),
      RN_LITERAL(MarkingType, Aggregated, 10),
      RN_LITERAL(ObjectType, Unknown, 1),
      RN_LITERAL(ObjectType, Car, 2),
      RN_LITERAL(ObjectType, Truck, 3),
      RN_LITERAL(ObjectType, Bicycle, 4),
      RN_LITERAL(ObjectType, Pedestrian, 5),
      RN_LITERAL(ObjectType, Motorcycle, 6),
      RN_LITERAL(ObjectType, Barrier, 7),
      RN_LITERAL(ObjectType, Pole, 8),
      RN_LITERAL(ObjectType, Tree, 9),
      RN_LITERAL(ObjectType, Building, 10),
      RN_LITERAL(TaperType, NONE, 1),
      RN_LITERAL(TaperType, LINEAR, 2),
  };
  // Counts the rows by enumeration, so that the loop at the end can find a literal which the
  // metamodel has and the rows lack.
  std::map<unsigned, std::size_t> perEnumeration;
  for (auto const& row : rows) {
    auto const enumeration = at<meta::Enum>(row.enumSlot);
    ASSERT_TRUE(enumeration);
    SCOPED_TRACE(std::to_string(row.enumSlot) + " " + row.name);
    EXPECT_EQ(row.generated, row.value);
    // The built literal of that name has the same value.
    auto const& literals = enumeration->getLiterals();
    auto const found = literals.find(meta_test::utf16(row.name));
    // A fatal check, because the line below reads through the iterator.
    ASSERT_NE(found, literals.end());
    EXPECT_EQ(found->second->getValue(), row.value);
    ++perEnumeration[row.enumSlot];
  }
  // No literal of the metamodel is missing from the rows.
  for (auto const& row : rowsOf(SlotKind::Enum)) {
    // An enumeration without any row gets the count 0 from the map and fails here, so a whole
    // enumeration cannot be forgotten either.
    EXPECT_EQ(perEnumeration[row.slot], at<meta::Enum>(row.slot)->getLiterals().size())
        << trace(row);
  }
}
#undef RN_LITERAL

TEST(Enumerations, EachNamesTheQualifiedNameOfItsMetaType) {
  namespace rn = driving::roadnetwork;
  using roadnetwork::runtime::EnumInfo;
  struct Row {
    unsigned slot;
    std::u16string_view qualifiedName;
  };
  // Each name is a constant of the generated code, known without the metamodel. Code that goes
  // from an enumeration to its metatype relies on it being equal to the registered name.
  Row const rows[] = {
      {rn::slots::e_AxesOrientationType, EnumInfo<rn::AxesOrientationType>::qualifiedName},
      {rn::slots::e_DirectionOfTravel, EnumInfo<rn::DirectionOfTravel>::qualifiedName},
      {rn::slots::e_LaneType, EnumInfo<rn::LaneType>::qualifiedName},
      {rn::slots::e_MarkingType, EnumInfo<rn::MarkingType>::qualifiedName},
      {rn::slots::e_ObjectType, EnumInfo<rn::ObjectType>::qualifiedName},
      {rn::slots::e_TaperType, EnumInfo<rn::TaperType>::qualifiedName},
  };
  // Makes sure that a new enumeration also gets a row here, since the loop below visits only the
  // rows.
  ASSERT_EQ(std::size(rows), rowsOf(SlotKind::Enum).size());
  for (auto const& row : rows) {
    SCOPED_TRACE(row.slot);
    EXPECT_EQ(row.qualifiedName, at<meta::Enum>(row.slot)->getQualifiedName());
    // The name must not only read the same but also lead through the registry to the element in
    // the table.
    EXPECT_TRUE(registry().getType(std::u16string(row.qualifiedName)) == at<meta::Enum>(row.slot));
  }
  EXPECT_EQ(EnumInfo<rn::LaneType>::qualifiedName, u"driving.roadnetwork.LaneType");
}

TEST(Metamodel, LaterCallsReturnTheSameTableWithoutLocking) {
  // Must come before the journal starts: if this test runs first or alone, this call is the one
  // that builds, and its locks and transaction would be counted.
  auto const* first = &table();
  platform::probe::JournalScope journal;
  EXPECT_EQ(&MetaPackageZorvani::getInstance(), first);
  // No lock at all is allowed on later calls. This also lets a thread that already holds the
  // registry's lock ask for the table without waiting.
  EXPECT_EQ(platform::probe::journal().count(platform::probe::Ev::RegistryLock), 0u);
  EXPECT_EQ(platform::probe::journal().count(platform::probe::Ev::TxBegin), 0u);
}

}  // namespace
