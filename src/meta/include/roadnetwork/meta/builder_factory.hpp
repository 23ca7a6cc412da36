// The builder factory of a model class: what the framework calls, through the registration of
// the metamodel build, for a new empty builder of the class.
#pragma once

#include <memory>
#include <tq/kelv/builder.hpp>
#include <tq/kelv/model.hpp>

namespace tq::kelv {

// A new builder of X bound to `model`, with no property set; the caller owns it. A failing
// constructor frees the allocation and passes its error on.
template <class X>
std::unique_ptr<ModelElement::Builder> createBuilder(Model const& model) {
  return std::make_unique<typename X::Builder>(model);
}

}  // namespace tq::kelv
