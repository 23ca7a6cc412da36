// Creation by type: a factory's table of create functions indexed by the code of its
// enumeration, and the look-up over it. The tables themselves are generated from the schema
// into the factory classes' headers; the factories' written operations look a code up here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <roadnetwork/model/detail/pattern.hpp>
#include <tq/kelv/model.hpp>

namespace driving::roadnetwork::detail {

// A class's create, its handle moved into the family root's handle.
template <class Root>
using CreateAs = Root (*)(tq::kelv::Model const&, uuids::uuid const&);

template <class X, class Root>
Root createAs(tq::kelv::Model const& model, uuids::uuid const& id) {
  return X::create(model, id);
}

// One create function per code from 0 up; every other code takes the fallback.
template <class Root, std::size_t N>
struct FactoryTable {
  std::array<CreateAs<Root>, N> rows;
  CreateAs<Root> fallback;

  // The code is read as an unsigned 32-bit number, so a negative one lies past the end.
  constexpr CreateAs<Root> operator[](std::uint32_t code) const noexcept {
    return code < N ? rows[code] : fallback;
  }
};

// A new element of the class that `code` selects, with its class's defaults, in the class's
// own creation transaction, made with the nil uuid.
template <class Root, std::size_t N, class E>
Root createByType(FactoryTable<Root, N> const& table, tq::kelv::Model const& model, E code) {
  return table[static_cast<std::uint32_t>(code)](model, nilUuid);
}

}  // namespace driving::roadnetwork::detail
