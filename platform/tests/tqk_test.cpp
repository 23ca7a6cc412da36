// The model framework stand-in: element identity and counts, transactions with rollback,
// the registry and its meta elements.
#include <gtest/gtest.h>

#include <boost/uuid/string_generator.hpp>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/test_meta_package.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <stdexcept>
#include <tq/kelv/meta/package.hpp>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/value.hpp>

namespace {

using namespace tq::kelv;
using platform::probe::Ev;
using platform::probe::journal;

// An element with one undoable property, number 1.
class Counter : public ModelElement::Impl {
 public:
  using Impl::Impl;
  void set(double v) {
    notifyModifying(1);
    value = v;
  }
  double value = 0;

 private:
  struct Snapshot : Storage {
    using Storage::Storage;
    double old = 0;
  };
  Storage* createStorage() const override {
    return new Snapshot(getUuid(), getModel(), getMetaClass(), 2);
  }
  void copyValue(Storage* s, unsigned long i) const override {
    if (i == 1) {
      static_cast<Snapshot*>(s)->old = value;
    }
  }
  void copyStateFromStorage(Storage* s) override {
    if (s->changedBits().test(1)) {
      value = static_cast<Snapshot*>(s)->old;
    }
  }
};

ModelElement makeCounter(Model const& model, uuids::uuid const& id = {}) {
  return ModelElement(new Counter(model, id));
}

Counter& counter(ModelElement const& e) {
  return *static_cast<Counter*>(e.impl());
}

uuids::uuid const kId = boost::uuids::string_generator()("0b0b2a3c-7a1e-4a7e-9d59-3b5f3cde0001");

TEST(Elements, IdentityCountsAndCreationOrder) {
  Model model = Model::create();
  std::size_t const live = platform::probe::liveElements();
  {
    ModelElement const a = makeCounter(model);
    ModelElement const b = makeCounter(model);
    ModelElement const c = makeCounter(model, kId);
    EXPECT_FALSE(a.impl()->getUuid().is_nil());
    EXPECT_NE(a.impl()->getUuid(), b.impl()->getUuid()) << "a nil uuid gets a fresh one";
    EXPECT_EQ(c.impl()->getUuid(), kId) << "a given uuid is kept";
    EXPECT_EQ(model->getElements(), (std::vector<ModelElement>{a, b, c}));
    EXPECT_EQ(model->findElement(kId, FIND_VALID_ONLY), c);

    ModelElement copy = a;
    EXPECT_EQ(a.impl()->useCount(), 2u);
    ModelElement moved = std::move(copy);
    EXPECT_EQ(a.impl()->useCount(), 2u) << "a move changes no count";
  }
  EXPECT_EQ(platform::probe::liveElements(), live) << "the last handle destroys the element";
  EXPECT_EQ(model->size(), 0u);
}

// The index by uuid is built at the first look-up: what came and went before it and what
// comes and goes after it are found alike, and a newer element of a uuid (one made after an
// invalid holder was left in place) holds it.
TEST(Elements, LookUpsByUuidSeeEveryElementWhenItEnteredAndLeft) {
  Model model = Model::create();
  uuids::uuid const other =
      boost::uuids::string_generator()("0b0b2a3c-7a1e-4a7e-9d59-3b5f3cde0002");
  ModelElement const older = makeCounter(model, kId);
  platform::probe::invalidate(older);
  ModelElement const newer = makeCounter(model, kId);
  makeCounter(model, other);  // gone at once: nobody holds it
  EXPECT_EQ(model->findElement(kId, FIND_VALID_ONLY), newer);
  EXPECT_EQ(model->findElement(other, FIND_INCLUDING_INVALID), ModelElement());
  ModelElement const later = makeCounter(model, other);
  EXPECT_EQ(model->findElement(other, FIND_VALID_ONLY), later);
  newer.impl()->destroy();
  EXPECT_EQ(model->findElement(kId, FIND_INCLUDING_INVALID), ModelElement())
      << "the element that held the uuid left, and the older one had lost it";
}

using NoModelError = foundation::core::except::Exception<tqk::messages::CannotCreateWithoutModel,
                                                         std::exception, void>;
using UniquenessError =
    foundation::core::except::Exception<tqk::messages::UniquenessConstraint, std::exception, void>;

// A uuid given at creation names one valid element of its model: a second one is refused
// before it enters the model, whether the first was given its uuid or drew it, and whether the
// model had looked up a uuid before or not. The first keeps it; once it is destroyed, or in
// another model, the uuid can be given again.
TEST(Elements, AGivenUuidThatAValidElementHoldsIsRefused) {
  for (bool const drawn : {false, true}) {
    SCOPED_TRACE(drawn ? "the holder drew its uuid" : "the holder was given it");
    Model model = Model::create();
    ModelElement const holder = makeCounter(model, drawn ? uuids::uuid{} : kId);
    uuids::uuid const id = holder.impl()->getUuid();
    std::size_t const live = platform::probe::liveElements();
    ModelElement twin;
    EXPECT_THROW(twin = makeCounter(model, id), UniquenessError);
    EXPECT_EQ(platform::probe::liveElements(), live);
    EXPECT_EQ(model->getElements(), std::vector<ModelElement>{holder});
    EXPECT_EQ(model->findElement(id, FIND_VALID_ONLY), holder);
    ModelElement const fresh = makeCounter(model);
    EXPECT_NE(fresh.impl()->getUuid(), id) << "the nil uuid still draws a fresh one";
    Model other = Model::create();
    EXPECT_EQ(makeCounter(other, id).impl()->getUuid(), id);
    holder.impl()->destroy();
    ModelElement const successor = makeCounter(model, id);
    EXPECT_EQ(model->findElement(id, FIND_VALID_ONLY), successor);
  }
}

TEST(Elements, CreationWithoutAValidModelIsRefused) {
  std::size_t const live = platform::probe::liveElements();
  EXPECT_THROW(makeCounter(Model()), NoModelError);
  EXPECT_EQ(platform::probe::liveElements(), live);
}

class Transactions : public ::testing::Test {
 protected:
  Model model = Model::create();
  platform::probe::JournalScope journal_;
};

TEST_F(Transactions, AnAbandonedTransactionInvalidatesWhatItCreated) {
  std::size_t const live = platform::probe::liveElements();
  ModelElement kept;
  {
    Transaction tx = model->beginTransaction(false);
    kept = makeCounter(model, kId);
    makeCounter(model);
  }
  EXPECT_FALSE(kept) << "a handle held across the rollback sees an invalid element";
  EXPECT_EQ(model->findElement(kId, FIND_INCLUDING_INVALID), ModelElement());
  EXPECT_EQ(model->size(), 0u);
  kept = {};
  EXPECT_EQ(platform::probe::liveElements(), live);
  EXPECT_EQ(journal().count(Ev::TxAbort), 1u);
}

TEST_F(Transactions, ARollbackRestoresChangedElementsAndACommitKeepsThem) {
  ModelElement const e = makeCounter(model);
  counter(e).set(1);  // outside any transaction: nothing to undo
  {
    Transaction tx = model->beginTransaction(false);
    counter(e).set(2);
    counter(e).set(3);
  }
  EXPECT_EQ(counter(e).value, 1);
  EXPECT_EQ(journal().count(Ev::CopyValue, e.impl()), 1u) << "only the first change is copied";
  {
    Transaction tx = model->beginTransaction(false);
    counter(e).set(4);
    tx.commit({});
  }
  EXPECT_EQ(counter(e).value, 4);
}

TEST_F(Transactions, InnerTransactionsJoinTheOutermost) {
  ModelElement const e = makeCounter(model);
  {
    Transaction outer = model->beginTransaction(false);
    {
      Transaction inner = model->beginTransaction(false);
      counter(e).set(5);
    }  // an inner end without commit decides nothing
    EXPECT_EQ(journal().count(Ev::TxInnerAbort), 1u);
    {
      Transaction inner = model->beginTransaction(false);
      counter(e).set(6);
      inner.commit({});
    }
    EXPECT_TRUE(model->inTransaction());
  }
  EXPECT_EQ(counter(e).value, 0) << "the outermost rollback undoes the inner commit";
  EXPECT_FALSE(model->inTransaction());
}

TEST_F(Transactions, AFailedCommitRollsBack) {
  ModelElement const e = makeCounter(model);
  ModelElement born;
  {
    Transaction tx = model->beginTransaction(false);
    counter(e).set(7);
    born = makeCounter(model);
    platform::probe::ScopedFault fault(platform::probe::Point::TxCommit, 1);
    EXPECT_THROW(tx.commit({}), std::runtime_error);
  }
  EXPECT_EQ(counter(e).value, 0);
  EXPECT_FALSE(born);
}

TEST_F(Transactions, ElementsBornInsideAreNotSnapshotAndUnknownIndexesAreReported) {
  Transaction tx = model->beginTransaction(false);
  ModelElement const e = makeCounter(model);
  counter(e).set(1);
  EXPECT_EQ(journal().count(Ev::CopyValue), 0u);
  ModelElement const old = [&] {
    tx.commit({});
    return makeCounter(model);
  }();
  Transaction second = model->beginTransaction(false);
  old.impl()->notifyModifying(9);
  EXPECT_EQ(journal().count(Ev::BitOutOfRange, old.impl()), 1u);
}

class Registry : public ::testing::Test {
 protected:
  meta::MetaRegistry& registry = meta::MetaRegistry::getInstance();
  struct Package : meta::AbstractMetaPackage {};
  Package package;
};

TEST_F(Registry, KnowsItsPrimitiveTypesFromTheStart) {
  for (char16_t const* name : {u"Real", u"UInteger64", u"String", u"Boolean", u"Integer"}) {
    meta::PrimitiveType const type = registry.getPrimitiveType(name);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->getQualifiedName(), name);
    EXPECT_EQ(registry.getType(name), type) << "the same element by either look-up";
  }
  EXPECT_EQ(registry.getType(u"Model"), registry.bootstrap().model);
  EXPECT_FALSE(registry.getType(u"driving.roadnetwork.Nothing"));
}

TEST_F(Registry, MetaElementsChangeOnlyWhileThawed) {
  auto const lock = registry.lock();
  EXPECT_THROW(package.createClass(u"A", "test.A", false, "0b0b2a3c-7a1e-4a7e-9d59-3b5f3cde0002"),
               std::logic_error);
  meta::Class c;
  {
    auto const thawed = registry.getFreezer().thaw();
    c = package.createClass(u"A", "test.A", false, "0b0b2a3c-7a1e-4a7e-9d59-3b5f3cde0002");
  }
  EXPECT_THROW(c->setSuperclass(ModelElement::metaClass()), std::logic_error);
  auto const thawed = registry.getFreezer().thaw();
  c->destroy();
}

TEST_F(Registry, NamesRegisteredInARolledBackBuildAreForgotten) {
  auto const lock = registry.lock();
  auto const thawed = registry.getFreezer().thaw();
  std::size_t const live = platform::probe::liveMetaElements();
  {
    Transaction tx = registry.getModel()->beginTransaction(true);
    meta::Class const c =
        package.createClass(u"B", "test.B", false, "0b0b2a3c-7a1e-4a7e-9d59-3b5f3cde0003");
    EXPECT_FALSE(registry.getType(u"test.B"));
    registry.registerTypeNames(c, "B", "test.B", "");
    EXPECT_EQ(registry.getType(u"test.B"), c);
  }
  EXPECT_FALSE(registry.getType(u"test.B"));
  EXPECT_EQ(platform::probe::liveMetaElements(), live);
}

TEST_F(Registry, ClassesAreKindsOfTheirSuperclassesOnly) {
  auto const lock = registry.lock();
  auto const thawed = registry.getFreezer().thaw();
  Transaction tx = registry.getModel()->beginTransaction(true);
  auto make = [&](char16_t const* name, char const* qualified, char const* id) {
    return package.createClass(name, qualified, false, id);
  };
  meta::Class const base = make(u"Base", "test.Base", "0b0b2a3c-7a1e-4a7e-9d59-3b5f3cde0004");
  meta::Class const mid = make(u"Mid", "test.Mid", "0b0b2a3c-7a1e-4a7e-9d59-3b5f3cde0005");
  meta::Class const leaf = make(u"Leaf", "test.Leaf", "0b0b2a3c-7a1e-4a7e-9d59-3b5f3cde0006");
  meta::Class const sibling = make(u"Sib", "test.Sib", "0b0b2a3c-7a1e-4a7e-9d59-3b5f3cde0007");
  base->setSuperclass(ModelElement::metaClass());
  mid->setSuperclass(base);
  leaf->setSuperclass(mid);
  sibling->setSuperclass(base);
  EXPECT_TRUE(leaf->isKindOf(leaf));
  EXPECT_TRUE(leaf->isKindOf(base));
  EXPECT_TRUE(leaf->isKindOf(ModelElement::metaClass()));
  EXPECT_FALSE(leaf->isKindOf(sibling));
  EXPECT_FALSE(base->isKindOf(leaf));
  EXPECT_EQ(leaf->getQualifiedName(), u"test.Leaf");
}

TEST_F(Registry, DestroyingAPackageInvalidatesEverythingItOwns) {
  auto const lock = registry.lock();
  auto const thawed = registry.getFreezer().thaw();
  Transaction tx = registry.getModel()->beginTransaction(true);
  meta::Package const root = package.createPackage(u"", u"test:/root");
  meta::Package const child = package.createPackage(u"child", u"test:/root/child");
  meta::Class const c =
      package.createClass(u"C", "child.C", false, "0b0b2a3c-7a1e-4a7e-9d59-3b5f3cde0008");
  meta::Property const p =
      package.createProperty(u"P", VALUE_SINGLE, false, "0b0b2a3c-7a1e-4a7e-9d59-3b5f3cde0009");
  child->setParentPackage(root);
  c->setOwningPackage(child);
  p->setOwningType(meta::StructuredType(c));
  EXPECT_EQ(p->getQualifiedName(), u"child.C.P");
  EXPECT_EQ(c->getProperties(), std::vector<meta::Property>{p});
  root->destroy();
  for (ModelElement const* e : std::initializer_list<ModelElement const*>{&root, &child, &c, &p}) {
    EXPECT_FALSE(e->impl()->isValid());
  }
}

TEST_F(Registry, TestDoublesAreFoundByTheirQualifiedNames) {
  platform::probe::TestMetaPackage const test;
  EXPECT_FALSE(registry.getType(u"test.Colour"));
  meta::Enum const colour = test.makeEnum("test.Colour", {{u"Red", 1}, {u"Green", 2}});
  EXPECT_EQ(registry.getType(u"test.Colour"), colour);
  EXPECT_EQ(colour->getQualifiedName(), u"test.Colour");
  EXPECT_EQ(colour->getLiteralByValue(2)->getName(), u"Green");
  EXPECT_FALSE(colour->getLiteralByValue(3));
  meta::Class const node = test.makeClass("test.Node");
  meta::Property const x = test.makeProperty(node, u"X", registry.getType(u"Real"), 1);
  EXPECT_EQ(x->getQualifiedName(), u"test.Node.X");
  EXPECT_EQ(x->getIndex(), 1);
  EXPECT_TRUE(node->isKindOf(ModelElement::metaClass()));
}

template <class Tag>
using ErrorOf = foundation::core::except::Exception<Tag, std::exception, void>;

// A reflective write that no class takes never passes silently: a read-only property is
// refused by name, anything else as an invalid value.
TEST_F(Registry, TheBaseReflectionRefusesWhatNoClassHandles) {
  platform::probe::TestMetaPackage const test;
  meta::Class const road = test.makeClass("test.Road");
  meta::Property const centers =
      test.makeProperty(road, u"CentersX", registry.getType(u"Real"), 1, VALUE_SEQUENCE);
  meta::Property const name = test.makeProperty(road, u"Name", registry.getType(u"String"), 2);
  {
    auto const lock = registry.lock();
    auto const thawed = registry.getFreezer().thaw();
    centers->setIsReadOnly(true);
  }
  Model model = Model::create();
  ModelElement const e = makeCounter(model);
  auto const& tag = ModelElement::Impl::ReflectionPrivateTag::PUBLIC_ACCESS;
  try {
    e.impl()->setPropertyValue(centers, Value(), tag);
    ADD_FAILURE() << "a read-only property was written";
  } catch (ErrorOf<tqk::messages::CannotSetReadOnlyProperty> const& error) {
    EXPECT_EQ(error.GetBaseMsgIDObj().arguments,
              std::vector<resource_core::MessageArgument>{std::u16string(u"test.Road.CentersX")});
  }
  EXPECT_THROW(e.impl()->setPropertyValue(name, Value(), tag),
               ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_THROW(e.impl()->getPropertyValue(name, tag), ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_FALSE(e.impl()->hasPropertyValue(name, tag));
}

TEST(Values, ACopyWithoutClonerSharesThePayloadWithoutOwningIt) {
  static int deletions = 0;
  int payload = 4;
  {
    Value v;
    v.data = &payload;
    v.deleter = [](void*) { ++deletions; };
    Value const copy(v);
    EXPECT_EQ(copy.data, &payload);
    v.deleter = nullptr;
  }
  EXPECT_EQ(deletions, 0);
}

}  // namespace
