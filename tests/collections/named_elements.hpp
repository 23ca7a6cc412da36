// Names for the elements of a test world, so that contents read as short texts.
#pragma once

#include <map>
#include <string>
#include <tq/kelv/element_impl.hpp>
#include <vector>

namespace collections_test {

struct NamedElements {
  std::map<tq::kelv::ModelElement::Impl const*, std::string> names;
  std::vector<tq::kelv::ModelElement> all;  // keeps every named element alive

  template <class H>
  H named(H handle, std::string const& name) {
    names[handle.impl()] = name;
    all.push_back(handle);
    return handle;
  }
  // "-" for no element, "?" for one without a name.
  std::string name(tq::kelv::ModelElement::Impl const* e) const {
    if (e == nullptr) {
      return "-";
    }
    auto const found = names.find(e);
    return found == names.end() ? "?" : found->second;
  }
};

}  // namespace collections_test
