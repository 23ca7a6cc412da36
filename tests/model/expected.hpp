// What the model tests check every class against: rows emitted by the model generator from
// the schema (model_expected.inc). The literal figures that pin the schema itself are in
// tests/meta/test_schema.py and in the spot checks of model_test.cpp.
#pragma once

#include <functional>
#include <roadnetwork/model.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace model_expected {

using namespace driving::roadnetwork;

// An untyped handle as a handle of class H, without a test.
template <class H>
H as(tq::kelv::ModelElement const& element) {
  return H(static_cast<typename H::Impl*>(element.impl()));
}

struct ClassRow {
  char const* name;
  unsigned slot;
  unsigned long propertyCount;  // inherited ones included
  std::function<tq::kelv::ModelElement(tq::kelv::Model const&)> create;
  std::function<tq::kelv::meta::Class const&()> metaClass;
};

enum class Kind { Scalar, Primitives, Reference, Elements };

using Check = std::function<bool(tq::kelv::ModelElement const&)>;
using Action = std::function<void(tq::kelv::ModelElement const&)>;

struct PropertyRow {
  char const* cls;
  char const* name;
  unsigned long number;
  Kind kind;
  bool readOnly;
  Check fresh;  // holds the schema default, or is empty
  // A settable scalar: sets a value other than the default; a collection: reads it.
  Action setOther;
  Check holdsOther;
  Action setSame;  // sets the value the element holds
};

#include "model_expected.inc"

}  // namespace model_expected
