// The stand-in's registrations: type factories, operation invokers and property serializers,
// each journaled and failing at its own fault point without changing anything; invokers that
// end with their operation; the enumerations' look-up by public identifier.
#include <gtest/gtest.h>

#include <memory>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/test_meta_package.hpp>
#include <platform/probe/tqk.hpp>
#include <stdexcept>
#include <string>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/meta/package.hpp>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/meta/serializer.hpp>
#include <tq/kelv/model_impl.hpp>
#include <vector>

namespace {

using namespace tq::kelv;
using platform::probe::Ev;
using platform::probe::journal;
using platform::probe::Point;
using platform::probe::ScopedFault;

meta::MetaRegistry& registry() {
  return meta::MetaRegistry::getInstance();
}

// An invoker that counts its operation, as the library's do, and its own destructions.
struct CountingInvoker : meta::AbstractMethodInvoker {
  explicit CountingInvoker(meta::Operation operation) : operation(std::move(operation)) {}
  ~CountingInvoker() override { ++destroyed; }
  void invoke(optional<Value>&, ModelElement const&, std::vector<Value> const&) override {}
  meta::Operation operation;
  static inline int destroyed = 0;
};

struct CountingSerializer : meta::PropertySerializer {
  ~CountingSerializer() override { ++destroyed; }
  std::u16string serializeValue(Value const&) const override { return u"x"; }
  Value parseValue(std::u16string const&, meta::Type const&) const override { return {}; }
  Value parseOptionalValue(std::u16string const&, meta::Type const&) const override { return {}; }
  Value createEmptyOptionalValue(meta::Type const&) const override { return {}; }
  Value createDefaultValue(meta::Type const&) const override { return {}; }
  Value combineAsUnmanagedSequenceValue(meta::Type const&,
                                        std::vector<Value> const&) const override {
    return {};
  }
  Value combineAsUnmanagedSetValue(meta::Type const&, std::vector<Value> const&) const override {
    return {};
  }
  static inline int destroyed = 0;
};

AbstractOwnedCollection* firstFactory(ModelElement const&, meta::Property const&) {
  return nullptr;
}
AbstractOwnedCollection* secondFactory(ModelElement const&, meta::Property const&) {
  return nullptr;
}

class Registrations : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry's own elements exist before any count of live elements is taken.
    registry();
    CountingInvoker::destroyed = 0;
    CountingSerializer::destroyed = 0;
  }
  meta::Operation makeOperation(char16_t const* name) const {
    auto const lock = registry().lock();
    auto const thawed = registry().getFreezer().thaw();
    return package.createOperation(name, {});
  }
  void attach(meta::Operation const& operation) const {
    auto const lock = registry().lock();
    auto const thawed = registry().getFreezer().thaw();
    package.setInvoker(operation, std::make_unique<CountingInvoker>(operation));
  }
  platform::probe::TestMetaPackage package;
};

TEST_F(Registrations, ATypesFactoriesAreJournaledAndAFailureKeepsTheEarlierOnes) {
  meta::Class const cls = package.makeClass("test.registrations.Factored");
  {
    platform::probe::JournalScope scope;
    registry().registerType(cls, &firstFactory, nullptr);
    auto const events = journal().events();
    ASSERT_EQ(journal().count(Ev::RegistryType), 1u);
    for (auto const& event : events) {
      if (event.kind == Ev::RegistryType) {
        EXPECT_EQ(event.text, "Factored");
        EXPECT_EQ(event.number, 0);
      }
    }
  }
  {
    ScopedFault fault(Point::RegistryType, 1);
    EXPECT_THROW(registry().registerType(cls, &secondFactory, nullptr), std::runtime_error);
  }
  EXPECT_EQ(registry().getCollectionFactory(cls), &firstFactory);
  registry().registerType(cls, &secondFactory, nullptr);
  EXPECT_EQ(registry().getCollectionFactory(cls), &secondFactory);
}

TEST_F(Registrations, AnInvokerReplacesTheFormerAndAFailedAttachmentDestroysOnlyTheNewOne) {
  meta::Operation const operation = makeOperation(u"op");
  auto const alone = operation.impl()->useCount();
  {
    platform::probe::JournalScope scope;
    attach(operation);
    EXPECT_EQ(journal().count(Ev::SetInvoker, operation.impl()), 1u);
  }
  meta::AbstractMethodInvoker* const first = operation->getInvoker();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(operation.impl()->useCount(), alone + 1);
  {
    ScopedFault fault(Point::SetInvoker, 1);
    EXPECT_THROW(attach(operation), std::runtime_error);
  }
  EXPECT_EQ(CountingInvoker::destroyed, 1);
  EXPECT_EQ(operation->getInvoker(), first);
  attach(operation);
  EXPECT_EQ(CountingInvoker::destroyed, 2);
  EXPECT_NE(operation->getInvoker(), nullptr);
  EXPECT_EQ(operation.impl()->useCount(), alone + 1);
  auto const lock = registry().lock();
  auto const thawed = registry().getFreezer().thaw();
  operation->destroy();
}

// The invoker counts its operation: unless destroying or rolling back the operation ends the
// invoker, neither would ever be freed.
TEST_F(Registrations, AnOperationsInvokerEndsWithTheOperation) {
  std::size_t const baseline = platform::probe::liveMetaElements();
  {
    meta::Operation const destroyed = makeOperation(u"destroyed");
    attach(destroyed);
    auto const lock = registry().lock();
    auto const thawed = registry().getFreezer().thaw();
    destroyed->destroy();
    EXPECT_EQ(destroyed->getInvoker(), nullptr);
  }
  EXPECT_EQ(CountingInvoker::destroyed, 1);
  {
    auto const lock = registry().lock();
    auto const thawed = registry().getFreezer().thaw();
    auto const transaction = registry().getModel()->beginTransaction(true);
    meta::Operation const rolledBack = package.createOperation(u"rolledBack", {});
    package.setInvoker(rolledBack, std::make_unique<CountingInvoker>(rolledBack));
  }
  EXPECT_EQ(CountingInvoker::destroyed, 2);
  EXPECT_EQ(platform::probe::liveMetaElements(), baseline);
}

// A class whose registration a failed root registration forgets takes its operations'
// invokers with it, though its elements stay committed.
TEST_F(Registrations, ForgettingAClassDropsTheInvokersOfItsOperations) {
  std::size_t const baseline = platform::probe::liveMetaElements();
  {
    meta::Package root;
    {
      auto const lock = registry().lock();
      auto const thawed = registry().getFreezer().thaw();
      root = package.createPackage(u"", u"test://registrations/forgotten");
      meta::Class const cls = package.makeClass("test.registrations.Forgotten");
      cls->setOwningPackage(root);
      meta::Operation const operation = package.createOperation(u"op", {});
      operation->setOwningType(meta::StructuredType(cls));
      package.setInvoker(operation, std::make_unique<CountingInvoker>(operation));
      registry().registerType(cls, &firstFactory, nullptr);
      ScopedFault fault(Point::RegistryRootPackage, 1);
      EXPECT_THROW(package.registerRootPackage(root), std::runtime_error);
      EXPECT_EQ(operation->getInvoker(), nullptr);
      EXPECT_EQ(registry().getCollectionFactory(cls), nullptr);
    }
    EXPECT_EQ(CountingInvoker::destroyed, 1);
    auto const lock = registry().lock();
    auto const thawed = registry().getFreezer().thaw();
    root->destroy();
  }
  EXPECT_EQ(platform::probe::liveMetaElements(), baseline);
}

// Unregistering a root package forgets its tree's types at once: their names, factories,
// serializers and invokers end then, not when a later build destroys the elements. A library
// that unloads relies on it, since those objects' code goes with it.
TEST_F(Registrations, UnregisteringARootPackageForgetsTheTypesOfItsTree) {
  // A type of no root's tree, which stays registered.
  meta::Class const other = package.makeClass("test.registrations.OtherRoot");
  std::size_t const baseline = platform::probe::liveMetaElements();
  int const invokers = CountingInvoker::destroyed;
  int const serializers = CountingSerializer::destroyed;
  {
    auto const lock = registry().lock();
    auto const thawed = registry().getFreezer().thaw();
    meta::Package const root = package.createPackage(u"", u"test://registrations/unregistered");
    meta::Package const nested = package.createPackage(u"nested", u"test://registrations/nested");
    nested->setParentPackage(root);
    meta::Class const cls = package.makeClass("test.registrations.Unregistered");
    cls->setOwningPackage(nested);
    meta::Operation const operation = package.createOperation(u"op", {});
    operation->setOwningType(meta::StructuredType(cls));
    package.setInvoker(operation, std::make_unique<CountingInvoker>(operation));
    registry().registerType(cls, &firstFactory, nullptr);
    meta::PropertySerializerRegistry::getInstance().registerPropertySerializer(
        cls, std::make_unique<CountingSerializer>(), "ID");
    package.registerRootPackage(root);

    package.unregisterRootPackage(u"test://registrations/unregistered");
    EXPECT_FALSE(registry().getRootPackage(u"test://registrations/unregistered"));
    EXPECT_EQ(operation->getInvoker(), nullptr);
    EXPECT_EQ(CountingInvoker::destroyed, invokers + 1);
    EXPECT_EQ(CountingSerializer::destroyed, serializers + 1);
    EXPECT_EQ(registry().getCollectionFactory(cls), nullptr);
    EXPECT_FALSE(registry().getRegisteredName(cls));
    EXPECT_FALSE(registry().getType(u"test.registrations.Unregistered"));
    EXPECT_TRUE(registry().getRegisteredName(other));
    // An URI no root is registered under changes nothing.
    package.unregisterRootPackage(u"test://registrations/unregistered");
    root->destroy();
  }
  EXPECT_EQ(platform::probe::liveMetaElements(), baseline);
}

TEST_F(Registrations, ASerializerIsJournaledAndAFailureKeepsTheEarlierOne) {
  meta::Enum const e = package.makeEnum("test.registrations.Serialized", {{u"One", 1}});
  auto& serializers = meta::PropertySerializerRegistry::getInstance();
  {
    platform::probe::JournalScope scope;
    serializers.registerPropertySerializer(e, std::make_unique<CountingSerializer>(), "ID");
    EXPECT_EQ(journal().count(Ev::RegistrySerializer, e.impl()), 1u);
  }
  meta::PropertySerializer* const first = serializers.getPropertySerializer(e, "ID");
  ASSERT_NE(first, nullptr);
  {
    ScopedFault fault(Point::RegistrySerializer, 1);
    EXPECT_THROW(
        serializers.registerPropertySerializer(e, std::make_unique<CountingSerializer>(), "ID"),
        std::runtime_error);
  }
  EXPECT_EQ(CountingSerializer::destroyed, 1);
  EXPECT_EQ(serializers.getPropertySerializer(e, "ID"), first);
  // The framework's defaults of a serializer.
  Value value;
  value.meta.flags = VALUE_SINGLE;
  EXPECT_FALSE(first->serializeOptionalValue(value));
  EXPECT_EQ(first->toOptionalValue(value).meta.flags, VALUE_SINGLE);
  first->releaseValue(std::move(value), e);
}

TEST_F(Registrations, ALiteralIsFoundByItsPublicIdentifierElseWithoutOneByItsName) {
  meta::Enum const e =
      package.makeEnum("test.registrations.Coded", {{u"One", 1}, {u"Two", 2}, {u"Three", 3}});
  {
    auto const lock = registry().lock();
    auto const thawed = registry().getFreezer().thaw();
    e->getLiterals().at(u"One")->setPublicIdentifier(u"I");
  }
  struct Case {
    char16_t const* text;
    int value;  // 0: none
  };
  Case const cases[] = {{u"I", 1}, {u"One", 0}, {u"Two", 2}, {u"two", 0}, {u"", 0}, {u"II", 0}};
  for (auto const& c : cases) {
    SCOPED_TRACE(std::u16string(c.text).size());
    meta::EnumLiteral const found = e->getLiteralByPublicId(c.text);
    EXPECT_EQ(found ? found->getValue() : 0, c.value);
  }
}

}  // namespace
