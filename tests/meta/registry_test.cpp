// The metamodel registry's type names and the property serializer registry, over test
// doubles: what a rollback of the registry's model forgets, what a failed registration leaves,
// and the one lock that both registries take.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/test_meta_package.hpp>
#include <platform/probe/tqk.hpp>
#include <stdexcept>
#include <thread>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/meta/serializer.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/value.hpp>

namespace {

namespace kelv = tq::kelv;
namespace meta = tq::kelv::meta;
using platform::probe::Ev;
using platform::probe::journal;

// Counts its destructions; it is never asked for a text or a value.
struct CountedSerializer : meta::PropertySerializer {
  static inline int destroyed = 0;
  ~CountedSerializer() override { ++destroyed; }
  std::u16string serializeValue(tq::kelv::Value const&) const override { return {}; }
  tq::kelv::Value parseValue(std::u16string const&, meta::Type const&) const override { return {}; }
  tq::kelv::Value parseOptionalValue(std::u16string const&, meta::Type const&) const override {
    return {};
  }
  tq::kelv::Value createEmptyOptionalValue(meta::Type const&) const override { return {}; }
  tq::kelv::Value createDefaultValue(meta::Type const&) const override { return {}; }
  tq::kelv::Value combineAsUnmanagedSequenceValue(
      meta::Type const&, std::vector<tq::kelv::Value> const&) const override {
    return {};
  }
  tq::kelv::Value combineAsUnmanagedSetValue(meta::Type const&,
                                             std::vector<tq::kelv::Value> const&) const override {
    return {};
  }
};

meta::MetaRegistry& registry() {
  return meta::MetaRegistry::getInstance();
}
meta::PropertySerializerRegistry& serializers() {
  return meta::PropertySerializerRegistry::getInstance();
}

void addSerializer(meta::Type const& type, char const* key) {
  serializers().registerPropertySerializer(type, std::make_unique<CountedSerializer>(), key);
}

TEST(RegistryRollback, ForgetsTheNamesAndSerializersOfTheTypesItInvalidates) {
  platform::probe::TestMetaPackage const doubles;
  meta::Enum const kept = doubles.makeEnum("test.Kept", {{u"One", 1}});
  addSerializer(kept, "");
  std::size_t const baseline = platform::probe::liveMetaElements();
  CountedSerializer::destroyed = 0;

  meta::Enum rolledEnum;  // outlives the transaction
  {
    auto const lock = registry().lock();
    auto const thawed = registry().getFreezer().thaw();
    auto const transaction = registry().getModel()->beginTransaction(true);
    rolledEnum = doubles.makeEnum("test.RolledEnum", {{u"One", 1}});
    meta::Class const rolledClass = doubles.makeClass("test.RolledClass");
    addSerializer(rolledEnum, "");
    addSerializer(rolledEnum, "ID");
    ASSERT_TRUE(registry().getType(u"test.RolledEnum") == rolledEnum);
    ASSERT_TRUE(registry().getType(u"test.RolledClass") == rolledClass);
  }
  // Forgotten by the rollback itself, before any look-up.
  EXPECT_EQ(CountedSerializer::destroyed, 2);
  EXPECT_FALSE(registry().getType(u"test.RolledEnum"));
  EXPECT_FALSE(registry().getType(u"test.RolledClass"));
  EXPECT_FALSE(registry().getTypeNames(rolledEnum));
  EXPECT_FALSE(registry().getRegisteredName(rolledEnum));
  EXPECT_EQ(serializers().getPropertySerializer(rolledEnum, ""), nullptr);
  // The registry holds none of them: the handle kept here is the last.
  rolledEnum = meta::Enum();
  EXPECT_EQ(platform::probe::liveMetaElements(), baseline);

  // What the transaction did not make keeps its registrations.
  EXPECT_TRUE(registry().getType(u"test.Kept") == kept);
  EXPECT_NE(serializers().getPropertySerializer(kept, ""), nullptr);
  EXPECT_EQ(registry().getTypeNames(kept)->qualifiedName, "test.Kept");
}

TEST(RegistryRollback, ATypeDestroyedOutsideARollbackIsNotServed) {
  platform::probe::TestMetaPackage const doubles;
  meta::Enum const gone = doubles.makeEnum("test.Gone", {{u"One", 1}});
  addSerializer(gone, "PublicID");
  ASSERT_NE(serializers().getPropertySerializer(gone, "PublicID"), nullptr);
  platform::probe::invalidate(gone);
  EXPECT_EQ(serializers().getPropertySerializer(gone, "PublicID"), nullptr);
  EXPECT_FALSE(registry().getTypeNames(gone));
  EXPECT_FALSE(registry().getType(u"test.Gone"));
}

TEST(RegistryNames, AFailedRegistrationLeavesTheEarlierOne) {
  platform::probe::TestMetaPackage const doubles;
  meta::Enum const first = doubles.makeEnum("test.Twice", {{u"One", 1}});
  meta::Enum const second = doubles.makeEnum("test.Other", {{u"One", 1}});
  platform::probe::JournalScope const scope;
  {
    platform::probe::ScopedFault fault(platform::probe::Point::RegistryTypeNames, 1);
    EXPECT_THROW(registry().registerTypeNames(second, "test::Twice", "test.Twice", ""),
                 std::runtime_error);
  }
  ASSERT_EQ(journal().count(Ev::RegistryTypeNames), 1u);
  EXPECT_EQ(journal().events().back().text, "test.Twice");
  EXPECT_TRUE(registry().getType(u"test.Twice") == first);
  EXPECT_EQ(registry().getTypeNames(second)->qualifiedName, "test.Other");

  // Registered again under a name that another type holds: the name moves, and the type
  // that lost it no longer answers it.
  registry().registerTypeNames(second, "test::Twice", "test.Twice", "");
  EXPECT_TRUE(registry().getType(u"test.Twice") == second);
  EXPECT_EQ(registry().getTypeNames(second)->nativeName, "test::Twice");
  EXPECT_FALSE(registry().getTypeNames(first));
  EXPECT_FALSE(registry().getRegisteredName(first));
}

// Each access of the serializer registry waits while another thread holds the metamodel
// registry's lock.
TEST(SerializerRegistry, EveryAccessTakesTheMetaRegistrysLock) {
  platform::probe::TestMetaPackage const doubles;
  meta::Enum const type = doubles.makeEnum("test.Locked", {{u"One", 1}});
  struct Access {
    char const* name;
    std::function<void()> run;
  };
  Access const accesses[] = {
      {"register", [&] { addSerializer(type, "ID"); }},
      {"look up", [&] { serializers().getPropertySerializer(type, "ID"); }},
  };
  for (auto const& access : accesses) {
    SCOPED_TRACE(access.name);
    std::atomic<bool> done{false};
    std::thread other;
    {
      auto const lock = registry().lock();
      other = std::thread([&] {
        access.run();
        done = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(done) << "ran while another thread held the lock";
    }
    other.join();
    EXPECT_TRUE(done);
  }
}

}  // namespace
