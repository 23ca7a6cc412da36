// The lane and marking kinds as the package's reference class tables give them (typed in by
// hand apart from the schema), and what the tests of the kinds, their written operations and
// their factories share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <foundation/core/except/except.hpp>
#include <functional>
#include <memory>
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "support.hpp"

namespace kinds_test {

using namespace model_test;
using BuilderPtr = std::unique_ptr<kelv::ModelElement::Builder>;
using Tag = kelv::ModelElement::Impl::ReflectionPrivateTag;

// What a kind inherits: the shared class it derives from decides its other properties.
enum class Family {
  KnownLane,     // LaneKnown: Direction, Width, Strength, Color
  PlainLane,     // the lane root only
  Dashed,        // MarkingWithDashes: MarkingLinear's six and Length, Space
  Solid,         // MarkingLinear: SegmentRange, Width, Strength and four sequences
  PlainMarking,  // MarkingAggregatable: SegmentRange
  Aggregated,    // MarkingBase and the Markings containment
};

struct Kind {
  char const* name;
  unsigned slot;             // the class; its Type is at slot + 1
  unsigned long count;       // N: properties, inherited ones included
  unsigned long typeNumber;  // Type's property number
  std::uint32_t type;        // Type's default
  Family family;
  std::size_t terms;  // static query terms of the handle
  std::function<kelv::ModelElement(kelv::Model const&)> create;
  std::function<BuilderPtr(kelv::Model const&)> builder;
  std::function<std::uint32_t(kelv::ModelElement const&)> typeOf;
};

template <class X>
Kind kind(char const* name, unsigned slot, unsigned long count, unsigned long typeNumber,
          std::uint32_t type, Family family, std::size_t terms) {
  return {
      name,
      slot,
      count,
      typeNumber,
      type,
      family,
      terms,
      [](kelv::Model const& m) -> kelv::ModelElement { return X::create(m, {}); },
      [](kelv::Model const& m) -> BuilderPtr { return std::make_unique<typename X::Builder>(m); },
      [](kelv::ModelElement const& e) { return static_cast<std::uint32_t>(as<X>(e)->getType()); }};
}

// The ten lane and ten marking kinds.
inline std::vector<Kind> const& kinds() {
  using F = Family;
  static std::vector<Kind> const rows = {
      kind<LaneBicycle>("LaneBicycle", 60, 8, 8, 5, F::KnownLane, 7),
      kind<LaneBorder>("LaneBorder", 62, 8, 8, 10, F::KnownLane, 7),
      kind<LaneDriving>("LaneDriving", 64, 8, 8, 3, F::KnownLane, 7),
      kind<LaneExpress>("LaneExpress", 66, 8, 8, 9, F::KnownLane, 7),
      kind<LaneHOV>("LaneHOV", 72, 8, 8, 7, F::KnownLane, 7),
      kind<LaneParking>("LaneParking", 81, 8, 8, 6, F::KnownLane, 7),
      kind<LaneRestricted>("LaneRestricted", 83, 8, 8, 11, F::KnownLane, 7),
      kind<LaneShoulder>("LaneShoulder", 85, 8, 8, 4, F::KnownLane, 7),
      kind<LaneUnknown>("LaneUnknown", 87, 4, 4, 1, F::PlainLane, 4),
      kind<LaneUnsupported>("LaneUnsupported", 89, 4, 4, 2, F::PlainLane, 4),
      kind<MarkingDashed>("MarkingDashed", 133, 11, 11, 5, F::Dashed, 7),
      kind<MarkingDashedSolid>("MarkingDashedSolid", 135, 11, 11, 9, F::Dashed, 7),
      kind<MarkingDoubleDashed>("MarkingDoubleDashed", 137, 11, 11, 7, F::Dashed, 7),
      kind<MarkingSolidDashed>("MarkingSolidDashed", 160, 11, 11, 8, F::Dashed, 7),
      kind<MarkingSolid>("MarkingSolid", 158, 9, 9, 4, F::Solid, 5),
      kind<MarkingDoubleSolid>("MarkingDoubleSolid", 139, 9, 9, 6, F::Solid, 5),
      kind<MarkingUnknown>("MarkingUnknown", 162, 3, 3, 1, F::PlainMarking, 3),
      kind<MarkingUnmarked>("MarkingUnmarked", 164, 3, 3, 3, F::PlainMarking, 3),
      kind<MarkingUnsupported>("MarkingUnsupported", 166, 3, 3, 2, F::PlainMarking, 3),
      kind<MarkingAggregated>("MarkingAggregated", 128, 3, 2, 10, F::Aggregated, 3),
  };
  return rows;
}

inline bool isLane(Kind const& k) {
  return k.family == Family::KnownLane || k.family == Family::PlainLane;
}

inline std::vector<double> values(kelv::PrimitiveSequence<double> const& s) {
  return {s.begin(), s.end()};
}

// The meta property in a slot of the package's table.
inline kelv::meta::Property propertyAt(unsigned slot) {
  auto* const impl = dynamic_cast<kelv::meta::Property::Impl*>(M().slot(slot).impl());
  if (impl == nullptr) {
    throw std::logic_error("no property in slot " + std::to_string(slot));
  }
  return kelv::meta::Property(impl);
}

// The defaults an element of the family inherits, its own Type aside, as the shared classes'
// tables give them.
inline void expectInherited(Family family, kelv::ModelElement const& e) {
  Tag const& tag = Tag::PUBLIC_ACCESS;
  switch (family) {
    case Family::KnownLane: {
      LaneKnown const lane = as<LaneKnown>(e);
      EXPECT_EQ(lane->getDirection(), DirectionOfTravel::Forward);
      EXPECT_EQ(lane->getWidth(), 3.6);
      EXPECT_EQ(lane->getStrength(), 1.0);
      EXPECT_FALSE(lane->hasColor());
      EXPECT_FALSE(lane->hasPropertyValue(M().p_LaneKnown_Color, tag));
      [[fallthrough]];
    }
    case Family::PlainLane: {
      LaneBase const lane = as<LaneBase>(e);
      EXPECT_EQ(lane->getID(), 0u);
      EXPECT_EQ(lane->getLeftMarkingID(), 0u);
      EXPECT_EQ(lane->getRightMarkingID(), 0u);
      return;
    }
    case Family::Dashed: {
      MarkingWithDashes const dashes = as<MarkingWithDashes>(e);
      EXPECT_EQ(dashes->getLength(), 3.0);
      EXPECT_EQ(dashes->getSpace(), 9.0);
      [[fallthrough]];
    }
    case Family::Solid: {
      MarkingLinear const line = as<MarkingLinear>(e);
      EXPECT_EQ(line->getWidth(), 0.15);
      EXPECT_EQ(line->getStrength(), 1.0);
      for (kelv::meta::Property const* p :
           {&M().p_MarkingLinear_Color, &M().p_MarkingLinear_PositionX,
            &M().p_MarkingLinear_PositionY, &M().p_MarkingLinear_PositionZ}) {
        EXPECT_FALSE(line->hasPropertyValue(*p, tag));
      }
      EXPECT_FALSE(line->hasColor() || line->hasPositionX() || line->hasPositionY() ||
                   line->hasPositionZ());
      [[fallthrough]];
    }
    case Family::PlainMarking: {
      MarkingAggregatable const marking = as<MarkingAggregatable>(e);
      EXPECT_EQ(marking->getID(), 0u);
      EXPECT_EQ(marking->getSegmentRange(), 1.0);
      return;
    }
    case Family::Aggregated: {
      MarkingAggregated const aggregated = as<MarkingAggregated>(e);
      EXPECT_EQ(aggregated->getID(), 0u);
      EXPECT_FALSE(aggregated->hasMarkings());
      EXPECT_FALSE(aggregated->hasPropertyValue(M().p_MarkingAggregated_Markings, tag));
      EXPECT_EQ(aggregated->getPropertyByIndex(3), M().slot(130));
      return;
    }
  }
}

// The kind of the class of that name.
inline Kind const& kindNamed(std::string const& name) {
  for (Kind const& k : kinds()) {
    if (name == k.name) {
      return k;
    }
  }
  throw std::logic_error("no kind " + name);
}

// "driving.roadnetwork.<cls>.<property>" as the read-only error's argument holds it.
inline std::vector<resource_core::MessageArgument> readOnly(std::string const& cls,
                                                            std::string const& property) {
  std::string const name = "driving.roadnetwork." + cls + "." + property;
  return {std::u16string(name.begin(), name.end())};
}

// One value of a property's type.
template <class T>
kelv::Value boxed(kelv::meta::Property const& property, T const& v) {
  if constexpr (roadnetwork::runtime::ModelEnum<T>) {
    return roadnetwork::runtime::detail::box<T>(property->getType(), v);
  } else {
    return kelv::Value::createPrimitiveValue(property, v);
  }
}

// A single value of the property's type that carries no payload.
inline kelv::Value withoutPayload(kelv::meta::Property const& property) {
  kelv::Value v;
  v.meta.type = property->getType();
  v.meta.flags = kelv::VALUE_SINGLE;
  return v;
}

// The arguments of the error of class Tag that `f` raises; a test failure when it raises
// nothing or something else.
template <class Tag, class F>
std::vector<resource_core::MessageArgument> argumentsOf(F&& f) {
  try {
    f();
  } catch (ErrorOf<Tag> const& error) {
    return error.GetBaseMsgIDObj().arguments;
  }
  ADD_FAILURE() << "no error of the expected class";
  return {};
}

// The transactions begun since the journal was cleared, inner ones included.
inline std::size_t transactions() {
  return journal().count(Ev::TxBegin);
}

// The outermost transactions begun since the journal was cleared.
inline std::size_t outermost() {
  std::size_t n = 0;
  for (auto const& event : journal().events()) {
    n += event.kind == Ev::TxBegin && event.number == 1 ? 1 : 0;
  }
  return n;
}

// What a factory made for `code`, with the journal cleared before the call: an element of the
// class `made`, with its defaults, its Type the code asked for (2, Unsupported, when `made` is
// the family's fallback, which has no code of its own), in no container, made in one committed
// transaction in `model`.
inline void expectFactoryMade(kelv::ModelElement const& element, std::string const& made,
                              bool fallback, std::uint32_t code, kelv::Model const& model) {
  Kind const& k = kindNamed(made);
  ASSERT_TRUE(element);
  EXPECT_EQ(element.impl()->getMetaClass(), M().slot(k.slot));
  EXPECT_EQ(k.typeOf(element), k.type);
  EXPECT_EQ(k.typeOf(element), fallback ? 2u : code);
  expectInherited(k.family, element);
  EXPECT_FALSE(element.impl()->container()) << "in no container";
  EXPECT_EQ(transactions(), 1u);
  EXPECT_EQ(journal().count(Ev::TxCommit), 1u);
  EXPECT_EQ(element.impl()->getModel(), model);
}

}  // namespace kinds_test
