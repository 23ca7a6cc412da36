// The first two users of the standard types in a process start together, before anything
// has made the registry: both get the registry's own primitive types, and the shared handles
// are filled once. The process must be fresh, so this scenario has an executable of its own.
#include <gtest/gtest.h>

#include <array>
#include <barrier>
#include <roadnetwork/runtime/value.hpp>
#include <thread>
#include <tq/kelv/meta/registry.hpp>

namespace {

namespace meta = tq::kelv::meta;
namespace detail = roadnetwork::runtime::detail;

using Standard = std::array<meta::PrimitiveType, 4>;

Standard standardTypes() {
  return {detail::standardType<double>(), detail::standardType<unsigned long>(),
          detail::standardType<std::u16string>(), detail::standardType<bool>()};
}

TEST(StandardTypesFirstUse, TwoFirstUsersGetTheRegistrysTypes) {
  std::barrier start(2);
  std::array<Standard, 2> seen;
  auto use = [&](std::size_t i) {
    start.arrive_and_wait();
    seen[i] = standardTypes();
  };
  std::thread first(use, 0);
  std::thread second(use, 1);
  first.join();
  second.join();

  auto const& registry = meta::MetaRegistry::getInstance();
  char16_t const* const names[] = {u"Real", u"UInteger64", u"String", u"Boolean"};
  meta::PrimitiveType const* const shared[] = {
      &meta::StandardTypes::realMeta, &meta::StandardTypes::uinteger64Meta,
      &meta::StandardTypes::stringMeta, &meta::StandardTypes::booleanMeta};
  for (std::size_t t = 0; t < 4; ++t) {
    meta::PrimitiveType const own = registry.getPrimitiveType(names[t]);
    ASSERT_TRUE(own);
    EXPECT_TRUE(*shared[t] == own);
    for (Standard const& types : seen) {
      EXPECT_TRUE(types[t] == own);
    }
  }
}

}  // namespace
