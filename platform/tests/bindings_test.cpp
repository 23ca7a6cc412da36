// The host's bindings of native objects under many insertions and removals: every native
// keeps answering its own host object until its binding is removed, whatever the order and
// however their slots collide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <matrix/from_veltra.hpp>
#include <platform/probe/host.hpp>
#include <random>
#include <unordered_map>
#include <vector>
#include <vobj/interned.hpp>
#include <vobj/objects.hpp>

namespace {

using vobj::factory::basic::BindingRegistry;

vobj::KLSInterface* objectOf(void const* native, bool& fresh) {
  auto const [value, isNew] =
      BindingRegistry::announce(native, vobj::internal::makeInterned("tq.kelv.ModelElement"));
  matrix::from_veltra const array(value);
  fresh = isNew;
  return qbGetArrayElement(array.get(), 0).get();
}

TEST(Bindings, EachNativeAnswersItsObjectUntilRemoved) {
  // Natives at the strides of small and of page-aligned objects, so that slots collide and
  // runs of probes wrap.
  std::vector<char> memory(1 << 22);
  std::vector<void const*> natives;
  for (std::size_t i = 0; i < 3000; ++i) {
    natives.push_back(memory.data() + 16 * i);
  }
  for (std::size_t i = 0; i < 500; ++i) {
    natives.push_back(memory.data() + 48000 + 4096 * i + 8);
  }
  std::size_t const before = platform::probe::host::bindings();
  std::unordered_map<void const*, vobj::KLSInterface*> expected;
  std::mt19937 random(7);
  for (int round = 0; round < 4; ++round) {
    std::shuffle(natives.begin(), natives.end(), random);
    for (std::size_t i = 0; i < natives.size(); ++i) {
      void const* n = natives[i];
      if ((i + static_cast<std::size_t>(round)) % 3 == 0) {
        EXPECT_EQ(BindingRegistry::remove(n), expected.erase(n) == 1) << round;
        continue;
      }
      bool fresh = false;
      vobj::KLSInterface* object = objectOf(n, fresh);
      auto const [it, inserted] = expected.emplace(n, object);
      EXPECT_EQ(fresh, inserted) << round;
      EXPECT_EQ(it->second, object) << round;
    }
    ASSERT_EQ(platform::probe::host::bindings(), before + expected.size()) << round;
    for (auto const& [n, object] : expected) {
      bool fresh = true;
      EXPECT_EQ(objectOf(n, fresh), object) << round;
      EXPECT_FALSE(fresh) << round;
    }
  }
  for (void const* n : natives) {
    BindingRegistry::remove(n);
  }
  EXPECT_EQ(platform::probe::host::bindings(), before);
}


// The null native is bound to nothing: removing it removes no one else's binding.
TEST(Bindings, RemovingTheNullNativeLeavesEveryBinding) {
  int natives[3];
  std::size_t const before = platform::probe::host::bindings();
  bool fresh = false;
  std::vector<vobj::KLSInterface*> objects;
  for (int& native : natives) {
    objects.push_back(objectOf(&native, fresh));
  }
  EXPECT_FALSE(BindingRegistry::remove(nullptr));
  EXPECT_EQ(platform::probe::host::bindings(), before + 3);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(objectOf(&natives[i], fresh), objects[i]);
    EXPECT_FALSE(fresh);
    EXPECT_TRUE(BindingRegistry::remove(&natives[i]));
  }
  EXPECT_EQ(platform::probe::host::bindings(), before);
}

}  // namespace
