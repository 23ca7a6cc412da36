// Names of unresolved references (proxies): the identity of the element a proxy stands for,
// and the model it lies in when that is another model.
#pragma once

#include <boost/functional/hash.hpp>
#include <cstddef>
#include <functional>
#include <string>

#include "tq/kelv/core.hpp"

namespace tq::kelv {

struct ElementId {
  std::u16string first;
  std::u16string second;
  friend bool operator==(ElementId const&, ElementId const&) = default;
};

struct ProxyId {
  ElementId id;
  // Present when the proxy refers into another model; a proxy without it is local.
  optional<std::u16string> external;
  friend bool operator==(ProxyId const& a, ProxyId const& b) {
    return a.id == b.id && a.external == b.external;
  }
  bool isLocal() const { return !external; }
};

}  // namespace tq::kelv

// The external part is not hashed: ids that differ only there share a bucket and are told
// apart by equality.
template <>
struct std::hash<tq::kelv::ProxyId> {
  std::size_t operator()(tq::kelv::ProxyId const& p) const {
    std::size_t seed = std::hash<std::u16string>{}(p.id.first);
    boost::hash_combine(seed, boost::hash_range(p.id.second.begin(), p.id.second.end()));
    return seed;
  }
};
