// What every slot of the meta handle table must hold after a build, as generated from the
// schema (metamodel_expected.inc), and the checks that compare a built table with it.
#pragma once

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>
#include <cstddef>
#include <iterator>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/meta/meta_package_zorvani.hpp>
#include <roadnetwork/meta/uris.hpp>
#include <string>
#include <thread>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/value.hpp>

namespace meta_test {

enum class SlotKind { Package, Class, Property, Operation, Argument, Primitive, Enum, Literal };
enum class DefaultSetting { NotSet, Empty, Text };

inline constexpr int kNoSlot = -1;
// The superclass of a root class: the framework's tq::kelv::ModelElement::metaClass().
inline constexpr int kFrameworkRoot = -2;

// One row per slot. `owner` is the parent package of a package, the owning package of a class
// or enumeration, the owning class of a property or operation, the operation of an argument
// and the enumeration of a literal. Type, bounds and `ordered` describe a property, an
// argument or an operation's result.
struct ExpectedSlot {
  unsigned slot;
  SlotKind kind;
  char16_t const* name;
  char const* qualifiedName;
  char const* uuid;  // nullptr: the element has no fixed uuid
  int owner = kNoSlot;
  char16_t const* uriPath = nullptr;
  int superclass = kNoSlot;
  char16_t const* typeName = nullptr;  // nullptr: no type (an operation without result)
  int typeSlot = kNoSlot;              // the class or enumeration; kNoSlot for a primitive type
  unsigned lower = 1;
  unsigned upper = 1;
  bool ordered = false;
  int propertyKind = 0;
  bool containment = false;
  bool unique = false;
  bool readOnly = false;
  bool transient = false;
  bool publicAccessor = true;
  bool publicMutator = true;
  DefaultSetting defaultSetting = DefaultSetting::NotSet;
  char16_t const* defaultText = nullptr;
  int index = -1;
  int opposite = kNoSlot;
  int key = kNoSlot;
  bool isStatic = false;
  bool isPublic = true;
  int argumentCount = 0;
  bool input = true;
  int literalCount = 0;
  int value = 0;
};

inline constexpr ExpectedSlot kExpected[] = {
#include "metamodel_expected.inc"
};
inline constexpr std::size_t kSlotCount = std::size(kExpected);
static_assert(kSlotCount == driving::roadnetwork::slots::count);

// Elements that the build creates through the construction interface (every slot but the root
// package, made by Package::create, and the primitive type, looked up in the registry).
inline constexpr int kCreatedThroughInterface = static_cast<int>(kSlotCount) - 2;

inline std::string uuidText(tq::kelv::ModelElement const& element) {
  return boost::uuids::to_string(element.impl()->getUuid());
}

// The uuid of every slot with a fixed one is that of the table.
inline void expectFixedUuids(driving::roadnetwork::MetaPackageZorvani const& table) {
  for (auto const& row : kExpected) {
    if (row.uuid != nullptr) {
      SCOPED_TRACE(row.qualifiedName);
      ASSERT_NE(table.slot(row.slot).impl(), nullptr);
      EXPECT_EQ(uuidText(table.slot(row.slot)), row.uuid);
    }
  }
}

// ASCII text as UTF-16.
inline std::u16string utf16(char const* text) {
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

inline bool isType(ExpectedSlot const& row) {
  return row.kind == SlotKind::Class || row.kind == SlotKind::Enum;
}

// "driving::roadnetwork::Road" for "driving.roadnetwork.Road".
inline std::string nativeName(ExpectedSlot const& row) {
  std::string native;
  for (char const* c = row.qualifiedName; *c != '\0'; ++c) {
    native += *c == '.' ? std::string("::") : std::string(1, *c);
  }
  return native;
}

// Every class and enumeration of the table is the registry's type of its qualified name and
// is registered with its native name, its qualified name and an empty third name.
inline void expectTypeNames(driving::roadnetwork::MetaPackageZorvani const& table) {
  auto& registry = tq::kelv::meta::MetaRegistry::getInstance();
  int types = 0;
  for (auto const& row : kExpected) {
    if (!isType(row)) {
      continue;
    }
    ++types;
    SCOPED_TRACE(row.qualifiedName);
    tq::kelv::meta::Type const type = tq::kelv::meta::Type::of(table.slot(row.slot));
    ASSERT_TRUE(type);
    EXPECT_TRUE(registry.getType(utf16(row.qualifiedName)) == type);
    auto const names = registry.getTypeNames(type);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->nativeName, nativeName(row));
    EXPECT_EQ(names->qualifiedName, row.qualifiedName);
    EXPECT_EQ(names->thirdName, "");
  }
  EXPECT_EQ(types, 44);
}

// No class or enumeration of the package is known by its qualified name.
inline void expectNoTypeNames() {
  auto& registry = tq::kelv::meta::MetaRegistry::getInstance();
  for (auto const& row : kExpected) {
    if (isType(row)) {
      EXPECT_FALSE(registry.getType(utf16(row.qualifiedName))) << row.qualifiedName;
    }
  }
}

inline std::u16string rootUri() {
  return driving::roadnetwork::uris::full(driving::roadnetwork::identity::rootUriPath);
}

// A root package of the package's uuid and URI, committed and registered before any build, as
// an earlier build would have left it.
inline tq::kelv::meta::Package seedRootPackage() {
  auto& registry = tq::kelv::meta::MetaRegistry::getInstance();
  auto const lock = registry.lock();
  auto const thawed = registry.getFreezer().thaw();
  auto seeding = registry.getModel()->beginTransaction(true);
  tq::kelv::meta::Package stale = tq::kelv::meta::Package::create(
      registry.getModel(), driving::roadnetwork::identity::rootUuid);
  stale->setUri(rootUri());
  seeding.commit(tq::kelv::optional<tq::kelv::Value>());
  registry.registerRootPackage(stale);
  return stale;
}

// Nothing of a failed build is left: no meta element beyond the baseline, no element of the
// root uuid in the registry's model, no root package and no type name registered, and the
// registry's lock is free for another thread.
inline void expectNothingLeft(std::size_t liveBaseline) {
  auto& registry = tq::kelv::meta::MetaRegistry::getInstance();
  EXPECT_EQ(platform::probe::liveMetaElements(), liveBaseline);
  expectNoTypeNames();
  EXPECT_EQ(
      registry.getModel()
          ->findElement(driving::roadnetwork::identity::rootUuid, tq::kelv::FIND_INCLUDING_INVALID)
          .impl(),
      nullptr);
  EXPECT_FALSE(registry.getRootPackage(rootUri()));
  bool locked = false;
  std::thread([&] {
    locked = registry.getMutex().try_lock();
    if (locked) {
      registry.getMutex().unlock();
    }
  }).join();
  EXPECT_TRUE(locked);
}

}  // namespace meta_test
