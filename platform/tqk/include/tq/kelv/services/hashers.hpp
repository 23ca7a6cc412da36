// Hash functions of the framework's identities.
#pragma once

#include <boost/functional/hash.hpp>
#include <boost/uuid/uuid.hpp>
#include <cstdint>

namespace tq::kelv::services::hashers {

template <class T, class Enable = void>
struct TQKHasher;

// Equal uuids hash equally; the value depends on the 16 bytes only.
template <>
struct TQKHasher<uuids::uuid, void> {
  std::uint64_t operator()(uuids::uuid const& id) const noexcept {
    return boost::hash_range(id.begin(), id.end());
  }
};

}  // namespace tq::kelv::services::hashers
