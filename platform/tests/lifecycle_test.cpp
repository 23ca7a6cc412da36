// The stand-in's element life cycle: creation notice, the common hooks and their base
// behaviour, destruction order, change records and snapshots, the element hook, the
// resolution counter, and the rollback of container changes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/proxies.hpp>
#include <platform/probe/test_meta_package.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <stdexcept>
#include <string>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/meta/package.hpp>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/owned_collection.hpp>
#include <vector>

namespace {

using namespace tq::kelv;
using platform::probe::Ev;
using platform::probe::journal;
using platform::probe::Point;
using platform::probe::ScopedFault;

// The alias also keeps the commas of the template's argument list out of EXPECT_THROW, where the
// preprocessor would split them into separate macro arguments.
template <class Tag>
using ErrorOf = foundation::core::except::Exception<Tag, std::exception, void>;

// The metadata shared by the tests. Members are initialised in the order of declaration, so
// package must stay before box, and box before the properties it owns. Items and Spares are two
// containment features of the same class, which lets a test tell a change of feature from a change
// of container.
struct Meta {
  platform::probe::TestMetaPackage package;
  meta::Class box = package.makeClass("test.lifecycle.Box");
  meta::Property items = package.makeProperty(box, u"Items", box, 1, VALUE_SEQUENCE, true, false,
                                              /*containment=*/true);
  meta::Property spares = package.makeProperty(box, u"Spares", box, 2, VALUE_SEQUENCE, true, false,
                                               /*containment=*/true);
  meta::Property weight =
      package.makeProperty(box, u"Weight", meta::MetaRegistry::getInstance().getType(u"Real"), 3);
};

// Built on the first call and then kept for the whole run, so the names under "test.lifecycle" are
// registered once however many tests use them.
Meta const& M() {
  static Meta const meta;
  return meta;
}

// Makes an element without a transaction or a creation notice, unlike create below. The returned
// handle is the sole owner, so the element is deleted when the last copy of that handle goes.
ModelElement makeElement(Model const& model) {
  return ModelElement(new ModelElement::Impl(model, {}));
}

// Counts the handle passed in as well: an element that nothing else holds answers 1.
std::size_t useCount(ModelElement const& e) {
  return e.impl()->useCount();
}

// What a model class's create does: one transaction, the creation notice, the commit.
ModelElement create(Model const& model) {
  // The transaction is opened before the element is made, so the element counts as born inside it.
  // If the notice or the commit throws, the element's handle is released first and then the
  // uncommitted transaction rolls back.
  Transaction tx = model->beginTransaction(false);
  ModelElement element = makeElement(model);
  element.impl()->notifyCreated();
  tx.commit({});
  return element;
}

// Reduces the journal to its kinds of event, in order, so that a test can compare a whole sequence
// at once.
std::vector<Ev> kinds() {
  std::vector<Ev> result;
  for (auto const& e : journal().events()) {
    result.push_back(e.kind);
  }
  return result;
}

// The fixture gives each test a fresh model. The journal scope is declared after the model, so it
// ends before the model is destroyed.
class Lifecycle : public ::testing::Test {
 protected:
  Model model = Model::create();
  platform::probe::JournalScope journal_;
};

TEST_F(Lifecycle, CreationIsAnnouncedInsideItsTransaction) {
  ModelElement const e = create(model);
  // Born comes from the element's constructor and Created from the notice; both must lie between
  // the begin and the commit.
  EXPECT_EQ(kinds(), (std::vector<Ev>{Ev::TxBegin, Ev::Born, Ev::Created, Ev::TxCommit}));
  EXPECT_EQ(journal().count(Ev::Created, e.impl()), 1u);
  EXPECT_TRUE(e);
  EXPECT_EQ(useCount(e), 1u) << "the committed transaction let go of its element";
}

// A create whose notice or commit fails leaves nothing behind: no element in the model, none
// alive, and the transaction closed.
TEST_F(Lifecycle, AFailedCreationLeavesNoElement) {
  // The two points fail at different stages: during the notice, while the transaction is still
  // open for work, and during the commit itself. Both must end in the same clean-up.
  for (Point const point : {Point::NotifyCreated, Point::TxCommit}) {
    SCOPED_TRACE(platform::probe::name(point));
    std::size_t const live = platform::probe::liveElements();
    {
      // The fault is confined to this block, so the checks after it run undisturbed.
      ScopedFault const fault(point, 1);
      EXPECT_THROW(create(model), std::runtime_error);
    }
    EXPECT_EQ(platform::probe::liveElements(), live);
    EXPECT_EQ(model->size(), 0u);
    EXPECT_FALSE(model->inTransaction());
    EXPECT_EQ(journal().count(Ev::TxAbort), 1u);
    // Without this the second round would find two aborts in the journal instead of one.
    journal().clear();
  }
}

TEST_F(Lifecycle, TheResolutionHoldIsRaisedForAGuardsLifetime) {
  EXPECT_EQ(model->getResolutionHold(), 0);
  {
    // Guards add their amount and take it off again when they end: 1, then 1 + 2 = 3, back to 1,
    // then 1 - 4 = -3, and 0 once the block has closed both remaining guards.
    platform::probe::ResolutionHold const outer(model, 1);
    EXPECT_EQ(model->getResolutionHold(), 1);
    {
      platform::probe::ResolutionHold const inner(model, 2);
      EXPECT_EQ(model->getResolutionHold(), 3);
    }
    EXPECT_EQ(model->getResolutionHold(), 1);
    platform::probe::ResolutionHold const negative(model, -4);
    EXPECT_EQ(model->getResolutionHold(), -3) << "the counter is signed";
  }
  EXPECT_EQ(model->getResolutionHold(), 0);
  Model other = Model::create();
  platform::probe::ResolutionHold const elsewhere(other, 5);
  EXPECT_EQ(model->getResolutionHold(), 0) << "each model has its own counter";
  // A guard on an empty model handle must be harmless, both when it starts and when it ends.
  platform::probe::ResolutionHold const none(Model(), 1);
}

// The base of every common hook is harmless: on a plain element, and on a proxy, it changes
// nothing, opens no transaction and announces no change.
TEST_F(Lifecycle, TheBaseHooksAreHarmless) {
  // One hook to call, with the name that a failure reports. The call gets the element under test
  // and a second, unrelated element for the hooks that take one.
  struct Case {
    char const* name;
    std::function<void(ModelElement::Impl&, ModelElement const& other)> call;
  };
  meta::Property const& items = M().items;
  std::vector<Case> const cases{
      {"doDestroy", [](auto& e, auto&) { e.doDestroy(true, true); }},
      {"inverseAdd", [&](auto& e, auto& o) { e.inverseAdd(o, items); }},
      {"inverseRemove", [&](auto& e, auto& o) { e.inverseRemove(o, items); }},
      {"inverseContainsProxyTo",
       [&](auto& e, auto& o) { EXPECT_FALSE(e.inverseContainsProxyTo(o, items)); }},
      {"notifyDestroying", [](auto& e, auto&) { e.notifyDestroying(); }},
      {"disassociateIncoming", [](auto& e, auto&) { e.disassociateIncoming(); }},
      {"convertReferencesToProxies",
       [](auto& e, auto&) {
         // The optional is made anew for each flag, so an identifier computed in the first pass
         // cannot be mistaken for one from the second.
         for (bool const flag : {false, true}) {
           optional<ProxyId> id;
           e.convertReferencesToProxies(flag, id);
           EXPECT_FALSE(id) << "no reference, so no identifier is computed";
         }
       }},
      {"aboutToDestroy", [](auto& e, auto&) { e.aboutToDestroy(); }},
      {"didCreate", [](auto& e, auto&) { e.didCreate(); }},
      {"basicDisassociateAll", [](auto& e, auto&) { e.basicDisassociateAll(); }},
      {"identifier", [](auto& e, auto&) { EXPECT_EQ(e.identifier(), e.getUuid()); }},
      {"getPropertyByIndex",
       [](auto& e, auto&) {
         // The base has no property, so every index must answer null, including 0 and the largest
         // unsigned long.
         for (unsigned long i : {0UL, 1UL, 3UL, ~0UL}) {
           EXPECT_FALSE(e.getPropertyByIndex(i));
         }
       }},
      {"copyValue",
       [](auto& e, auto&) {
         // The base's snapshot has one bit, yet index 7 must be accepted as quietly as 0: no value
         // is copied and no bit is set. The snapshot is returned as a raw pointer that the caller
         // has to delete.
         std::unique_ptr<ModelElement::Impl::Storage> const s(e.createStorage());
         e.copyValue(s.get(), 0);
         e.copyValue(s.get(), 7);
         e.copyStateFromStorage(s.get());
         s->revertUnchanged(&e);
         EXPECT_TRUE(s->changedBits().none());
       }},
  };
  ModelElement const other = makeElement(model);
  ModelElement const proxy = makeElement(model);
  // The proxy gets the identifier of other, a live element of the same model, so it refers to
  // something that exists while the hooks run.
  platform::probe::turnIntoProxy(proxy, platform::probe::localProxyIdFor(other));
  ModelElement const container = makeElement(model);
  // The temporary element lives in the initializer list until the loop ends. Together with other,
  // proxy and container it makes up the four elements that the size check expects in both rounds.
  for (ModelElement const& e : {makeElement(model), proxy}) {
    // With a container in place, a hook that wrongly released the element from it would show in
    // the container checks.
    container.impl()->_setContainedByThis(e, items);
    for (Case const& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (e.impl()->isProxy() ? " on a proxy" : ""));
      // Clearing here drops the events of setting up the container and of the previous case, so
      // that whatever is counted below comes from this hook alone.
      journal().clear();
      std::size_t const live = platform::probe::liveElements();
      // Taken for each case right before the call, so a handle that a hook keeps or drops shows up
      // against that hook's name.
      std::size_t const counts[] = {useCount(e), useCount(other), useCount(container)};
      c.call(*e.impl(), other);
      EXPECT_TRUE(e);
      EXPECT_TRUE(other);
      EXPECT_EQ(e.impl()->container(), container);
      EXPECT_EQ(e.impl()->containmentFeature(), items);
      EXPECT_EQ(e.impl()->isProxy(), e == proxy);
      EXPECT_EQ(model->size(), 4u);
      EXPECT_EQ(platform::probe::liveElements(), live);
      EXPECT_EQ(useCount(e), counts[0]);
      EXPECT_EQ(useCount(other), counts[1]);
      EXPECT_EQ(useCount(container), counts[2]);
      EXPECT_FALSE(model->inTransaction());
      for (Ev const kind : {Ev::TxBegin, Ev::Modifying, Ev::Invalidated, Ev::Uncontained,
                            Ev::ContainerSet, Ev::ConvertToProxy}) {
        EXPECT_EQ(journal().count(kind), 0u) << static_cast<int>(kind);
      }
    }
  }
}

TEST_F(Lifecycle, TheBaseRecordAndSnapshotCarryTheElementsIdentity) {
  ModelElement const e = makeElement(model);
  // createChanges and createStorage hand over ownership, hence the unique_ptr around each result.
  std::unique_ptr<ModelElement::Impl::Changes> const changes(e.impl()->createChanges());
  EXPECT_EQ(changes->elementUuid(), e.impl()->getUuid());
  EXPECT_EQ(changes->model(), model);
  EXPECT_EQ(changes->metaClass(), ModelElement::metaClass());
  EXPECT_EQ(changes->propertyCount(), 0u);
  std::unique_ptr<ModelElement::Impl::Storage> const storage(e.impl()->createStorage());
  EXPECT_EQ(storage->elementUuid(), e.impl()->getUuid());
  EXPECT_EQ(storage->model(), model);
  EXPECT_EQ(storage->metaClass(), ModelElement::metaClass());
  EXPECT_EQ(storage->changedBits().size(), 1u) << "bit 0 only: the base has no property";
  EXPECT_EQ(storage->propertyCount(), 0u);
  EXPECT_FALSE(storage->oldContainer());
}

TEST_F(Lifecycle, ASnapshotHoldsItsOldContainerUntilItEnds) {
  ModelElement const a = makeElement(model);
  ModelElement const b = makeElement(model);
  meta::Property const& items = M().items;
  meta::Property const& spares = M().spares;
  // The properties are shared by all tests and held elsewhere too, so their counts are compared
  // with this starting point and not with fixed numbers.
  std::size_t const itemsCount = items.impl()->useCount();
  std::size_t const sparesCount = spares.impl()->useCount();
  {
    // Four bits stand for three properties, because bit 0 belongs to none of them.
    ModelElement::Impl::Storage storage(uuids::uuid{}, model, M().box, 4);
    EXPECT_EQ(storage.changedBits().size(), 4u);
    EXPECT_EQ(storage.propertyCount(), 3u);
    EXPECT_EQ(storage.metaClass(), M().box);
    storage.setOldContainer(a, items);
    EXPECT_EQ(storage.oldContainer(), a);
    EXPECT_EQ(storage.oldContainmentFeature(), items);
    // One count is the test's own handle, the other is the snapshot's.
    EXPECT_EQ(useCount(a), 2u);
    EXPECT_EQ(items.impl()->useCount(), itemsCount + 1);
    // Replacing the pair must release both halves of the old one, the container and the feature. A
    // snapshot that forgot either would keep a or Items alive beyond its use.
    storage.setOldContainer(b, spares);
    EXPECT_EQ(useCount(a), 1u) << "a second call releases the first pair";
    EXPECT_EQ(items.impl()->useCount(), itemsCount);
    EXPECT_EQ(useCount(b), 2u);
    EXPECT_EQ(spares.impl()->useCount(), sparesCount + 1);
  }
  EXPECT_EQ(useCount(b), 1u);
  EXPECT_EQ(spares.impl()->useCount(), sparesCount);
}

// A snapshot without values of its own still tells the property's type, but the value has no flags
// and no data. A null property gives a value without even a type.
TEST_F(Lifecycle, TheBaseOldValueIsAnEmptyValueOfThePropertysType) {
  ModelElement::Impl::Storage const storage(uuids::uuid{}, model, M().box, 4);
  auto const& tag = ModelElement::Impl::ReflectionPrivateTag::PUBLIC_ACCESS;
  Value const value = storage.getOldValue(M().weight, tag);
  EXPECT_EQ(value.meta.type, meta::MetaRegistry::getInstance().getType(u"Real"));
  EXPECT_EQ(value.meta.flags, VALUE_NONE);
  EXPECT_EQ(value.data, nullptr);
  EXPECT_FALSE(storage.getOldValue(meta::Property(), tag).meta.type);
}

// The transaction gives a snapshot its element's container at the first capture, before the
// first old value is copied, and holds it until the transaction ends.
class Captured : public ModelElement::Impl {
 public:
  using Impl::Impl;
  // copyValue is const, so the fields it records into are mutable. The two handles hold what they
  // refer to: seenContainer adds one to the container's use count until it is reset.
  mutable ModelElement seenContainer;
  mutable meta::Property seenFeature;
  mutable int copies = 0;

 private:
  Storage* createStorage() const override {
    // Three bits: bit 0 and one for each of the two property indexes that the test reports as
    // modified.
    return new Storage(getUuid(), getModel(), getMetaClass(), 3);
  }
  // Copies no value. It notes what the snapshot already knew when the copy was requested, which
  // shows whether the old container was set beforehand.
  void copyValue(Storage* s, unsigned long) const override {
    ++copies;
    seenContainer = s->oldContainer();
    seenFeature = s->oldContainmentFeature();
  }
};

TEST_F(Lifecycle, TheFirstCaptureGivesTheSnapshotTheOldContainer) {
  ModelElement const a = makeElement(model);
  ModelElement const b = makeElement(model);
  // The plain pointer gives access to the recording fields; the handle e made from it is what owns
  // the element.
  auto* const captured = new Captured(model, {});
  ModelElement const e(captured);
  a.impl()->_setContainedByThis(e, M().items);
  {
    Transaction tx = model->beginTransaction(false);
    // The container changes inside the transaction but before the first capture, so the snapshot
    // must name b and Spares, not the a and Items from before the transaction.
    b.impl()->_setContainedByThis(e, M().spares);
    captured->notifyModifying(1);
    EXPECT_EQ(captured->seenContainer, b);
    EXPECT_EQ(captured->seenFeature, M().spares);
    // Drops the recorder's own handle on b, so that the count of 2 is made up of the test's handle
    // and the snapshot's.
    captured->seenContainer = {};
    EXPECT_EQ(useCount(b), 2u) << "the snapshot holds the container";
    // A second property of the same element triggers another copy, into the snapshot that already
    // exists.
    captured->notifyModifying(2);
    EXPECT_EQ(captured->copies, 2);
    // The second copy recorded b again. Left in place, that handle would raise the count after the
    // commit to 2.
    captured->seenContainer = {};
    tx.commit({});
  }
  EXPECT_EQ(useCount(b), 1u) << "released with the snapshot";
  EXPECT_EQ(e.impl()->container(), b) << "a commit keeps the change";
}

TEST_F(Lifecycle, TheElementHookIsUnsetUntilARecorderInstallsIt) {
  EXPECT_EQ(ElementImpl::m_callback, nullptr);
  ModelElement const e = makeElement(model);
  int marker = 0;
  // There is no collection behind this pointer. It serves as a distinct address that the recorder
  // must report unchanged, so it must not be dereferenced.
  auto* const collection = reinterpret_cast<AbstractOwnedCollection*>(&marker);
  {
    platform::probe::CallbackRecorder const recorder;
    ASSERT_NE(ElementImpl::m_callback, nullptr);
    // Invalidating a plain element must not reach the hook; the direct call after it proves that
    // the recorder would have noticed.
    e.impl()->invalidate();
    EXPECT_TRUE(recorder.calls().empty()) << "the base owns no collection";
    ElementImpl::m_callback(e.impl(), collection);
    EXPECT_EQ(recorder.calls(),
              (std::vector<platform::probe::CallbackRecorder::Call>{{e.impl(), collection}}));
  }
  EXPECT_EQ(ElementImpl::m_callback, nullptr);
}

// An element whose hooks write their names into a shared list.
class Traced : public ModelElement::Impl {
 public:
  // The list is held by reference and must outlive the element, so tests declare it before the
  // elements that write to it.
  Traced(Model const& model, std::string name, std::vector<std::string>& trace)
      : Impl(model, {}), name_(std::move(name)), trace_(trace) {}
  // The one hook that also calls the base, because the element must really become invalid for the
  // checks that follow a destruction.
  void invalidate() override {
    note("invalidate");
    Impl::invalidate();
  }
  // From here on the hooks just write their names. The base versions have no effect on a plain
  // element, so leaving them out does not change the course of a destruction.
  void doDestroy(bool, bool) override { note("doDestroy"); }
  void inverseRemove(ModelElement const&, meta::Property const&) override { note("inverseRemove"); }
  void notifyDestroying() override { note("notifyDestroying"); }
  void disassociateIncoming() override { note("disassociateIncoming"); }
  void aboutToDestroy() override { note("aboutToDestroy"); }
  void didCreate() override { note("didCreate"); }
  void basicDisassociateAll() override { note("basicDisassociateAll"); }

 private:
  void note(char const* hook) { trace_.push_back(name_ + "." + hook); }
  std::string name_;
  std::vector<std::string>& trace_;
};

TEST_F(Lifecycle, DestructionRunsTheHooksInOrder) {
  std::vector<std::string> trace;
  ModelElement const owner(new Traced(model, "owner", trace));
  ModelElement const child(new Traced(model, "child", trace));
  owner.impl()->_setContainedByThis(child, M().items);
  child.impl()->destroy();
  // The container is told once the child's incoming links are gone and before the child announces
  // its destruction. Invalidation comes last, so every earlier hook still sees a valid element.
  EXPECT_EQ(trace, (std::vector<std::string>{"child.aboutToDestroy", "child.doDestroy",
                                             "child.disassociateIncoming", "owner.inverseRemove",
                                             "child.notifyDestroying", "child.basicDisassociateAll",
                                             "child.invalidate"}));
  EXPECT_FALSE(child);
  EXPECT_EQ(journal().count(Ev::Destroyed, child.impl()), 1u);
  trace.clear();
  // The handle is false by now but still keeps the object in memory, which is why impl() can be
  // used for the second call.
  child.impl()->destroy();
  EXPECT_TRUE(trace.empty()) << "an invalid element is not destroyed again";
  ModelElement const free(new Traced(model, "free", trace));
  // The recursive form runs the same hooks for an element without a container: the seven names
  // above less owner.inverseRemove make six.
  free.impl()->destroyRecursively(true, true, true);
  EXPECT_EQ(trace.size(), 6u) << "no container to leave";
}

TEST_F(Lifecycle, TheBaseInvokeReachesTheOperationsInvokerOrRefuses) {
  // Records what it was called with, and fills the result with an empty Value so that the caller
  // can tell a completed call from one that gave nothing.
  struct Invoker : meta::AbstractMethodInvoker {
    void invoke(optional<Value>& result, ModelElement const& target,
                std::vector<Value> const& arguments) override {
      seenTarget = target;
      seenArguments = arguments.size();
      result = Value();
    }
    ModelElement seenTarget;
    std::size_t seenArguments = 0;
  };
  platform::probe::TestMetaPackage const package;
  meta::MetaRegistry& registry = meta::MetaRegistry::getInstance();
  meta::Operation bare;
  meta::Operation called;
  // Ownership moves to the package's setInvoker below, so this plain pointer is the test's way to
  // read the records afterwards. It must not be used once the operation has been destroyed.
  Invoker* invoker = nullptr;
  {
    // Creating operations changes metadata, so the registry is locked first and thawed second. The
    // block ends both before any operation is invoked.
    auto const lock = registry.lock();
    auto const thawed = registry.getFreezer().thaw();
    bare = package.createOperation(u"bare", {});
    called = package.createOperation(u"called", {});
    auto owned = std::make_unique<Invoker>();
    invoker = owned.get();
    package.setInvoker(called, std::move(owned));
  }
  ModelElement const e = makeElement(model);
  // An operation without an invoker and a null operation are refused with the same error.
  EXPECT_THROW(e.impl()->invoke(bare, {}), ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_THROW(e.impl()->invoke(meta::Operation(), {}), ErrorOf<tqk::messages::InvalidValue>);
  optional<Value> const result = e.impl()->invoke(called, std::vector<Value>(2));
  EXPECT_TRUE(result);
  EXPECT_EQ(invoker->seenTarget, e);
  EXPECT_EQ(invoker->seenArguments, 2u);
  // The invoker outlives this statement and holds the element by a handle; resetting it lets the
  // element go independently of the operation.
  invoker->seenTarget = {};
  // Destroying the operations changes metadata again and needs the lock and the thaw once more, in
  // the same order.
  auto const lock = registry.lock();
  auto const thawed = registry.getFreezer().thaw();
  bare->destroy();
  called->destroy();
}

TEST_F(Lifecycle, TopLevelElementsAreTheLiveUncontainedOnesInCreationOrder) {
  ModelElement const a = makeElement(model);
  ModelElement const contained = makeElement(model);
  ModelElement const invalid = makeElement(model);
  ModelElement const proxy = makeElement(model);
  ModelElement const b = makeElement(model);
  // Three of the five elements now have a reason to be left out: one is contained, one invalid and
  // one a proxy. The latter two have no container, so it is their state alone that excludes them.
  a.impl()->_setContainedByThis(contained, M().items);
  platform::probe::invalidate(invalid);
  platform::probe::turnIntoProxy(proxy, platform::probe::localProxyIdFor(a));
  EXPECT_EQ(model->getTopLevelElements(), (std::vector<ModelElement>{a, b}));
  a.impl()->_basicSetUncontained(contained);
  // The released element returns to its place by creation, between a and b, and is not appended at
  // the end.
  EXPECT_EQ(model->getTopLevelElements(), (std::vector<ModelElement>{a, contained, b}));
}

// A child whose container ends without taking it along is top-level again; one that leaves
// the model is not listed, contained or not.
TEST_F(Lifecycle, TopLevelElementsFollowContainersThatEndAndElementsThatLeave) {
  ModelElement const first = makeElement(model);
  ModelElement child = makeElement(model);
  ModelElement const gone = makeElement(model);
  {
    // This local handle is the container's sole owner, so the container is deleted at the end of
    // the block while both children live on.
    ModelElement container = makeElement(model);
    container.impl()->_setContainedByThis(child, M().items);
    container.impl()->_setContainedByThis(gone, M().spares);
    EXPECT_EQ(model->getTopLevelElements(), (std::vector<ModelElement>{first, container}));
    platform::probe::invalidate(gone);
    // Having no container is not enough to be listed: gone is released here, but it was
    // invalidated before and stays out.
    container.impl()->_basicSetUncontained(gone);
    EXPECT_EQ(model->getTopLevelElements(), (std::vector<ModelElement>{first, container}));
  }  // the raw containment does not hold the container
  // The child's link to its container is a plain pointer, so the dying container must clear it or
  // it would dangle.
  EXPECT_EQ(child.impl()->basicContainer(), nullptr);
  EXPECT_EQ(model->getTopLevelElements(), (std::vector<ModelElement>{first, child}));
}

TEST_F(Lifecycle, CreationSerialsGrowAndStayWhenTheElementLeaves) {
  ModelElement const a = makeElement(model);
  ModelElement const b = makeElement(model);
  std::uint64_t const serial = a.impl()->getCreationSerial();
  // Serials start above zero and increase with each creation. They must outlast a destruction,
  // since a later look at the element still asks for its serial.
  EXPECT_GT(serial, 0u);
  EXPECT_GT(b.impl()->getCreationSerial(), serial);
  a.impl()->destroy();
  EXPECT_EQ(a.impl()->getCreationSerial(), serial);
}

// Every element goes, containers first with what they hold; handles keep them alive, invalid.
TEST_F(Lifecycle, DestroyAllContentsLeavesTheModelEmpty) {
  ModelElement const container = makeElement(model);
  ModelElement const child = makeElement(model);
  ModelElement const loose = makeElement(model);
  container.impl()->_setContainedByThis(child, M().items);
  // An element that is already invalid still belongs to the model's contents and has to be removed
  // with the others.
  platform::probe::invalidate(loose);
  model->destroyAllContents();
  EXPECT_EQ(model->size(), 0u);
  EXPECT_TRUE(model->getTopLevelElements().empty());
  EXPECT_FALSE(container);
  EXPECT_FALSE(child);
  // The test's handle is the last one left: neither the model nor the former child still holds the
  // container.
  EXPECT_EQ(useCount(container), 1u);
  // An emptied model remains usable, and the new element is the only one it lists.
  ModelElement const later = makeElement(model);
  EXPECT_EQ(model->getTopLevelElements(), std::vector<ModelElement>{later});
}

// --- The rollback of container changes.

class ContainerRollback : public Lifecycle {
 protected:
  // Sets the container from the child's side with an index chosen by the test. The distinct
  // indexes let a test see whether a rollback restores the position and not just the container.
  static void put(ModelElement const& child, ModelElement const& container,
                  meta::Property const& feature, unsigned long index) {
    child.impl()->basicSetContainer(container.impl(), feature, index);
  }
  static unsigned long indexOf(ModelElement const& e) { return e.impl()->containmentIndex(); }

  // Not const, because one test assigns empty handles to delete the containers one after the
  // other.
  ModelElement a = makeElement(model);
  ModelElement b = makeElement(model);
  ModelElement c = makeElement(model);
};

TEST_F(ContainerRollback, AnAbandonedTransactionPutsEveryContainerBack) {
  ModelElement const moved = makeElement(model);     // A -> B
  ModelElement const freed = makeElement(model);     // A -> none
  ModelElement const taken = makeElement(model);     // none -> B
  ModelElement const wandered = makeElement(model);  // A -> B -> C -> none -> B
  put(moved, a, M().items, 2);
  put(freed, a, M().spares, 5);
  put(wandered, a, M().items, 7);
  // Taken after the starting positions are set and before the transaction opens, so any handle the
  // log fails to release shows as a difference.
  std::size_t const counts[] = {useCount(a), useCount(b), useCount(c), useCount(moved)};
  // Declared outside the block so that the element can still be examined after the rollback.
  ModelElement born;
  {
    Transaction tx = model->beginTransaction(false);
    b.impl()->_setContainedByThis(moved, M().spares);
    a.impl()->_basicSetUncontained(freed);
    b.impl()->_setContainedByThis(taken, M().items);
    b.impl()->_setContainedByThis(wandered, M().spares);
    c.impl()->_setContainedByThis(wandered, M().items);
    a.impl()->_basicSetUncontained(wandered);
    // The last stop has index 1, and the first had 7. Checking for 7 afterwards shows that the
    // whole chain was unwound to the state before the transaction, not by one step.
    put(wandered, b, M().spares, 1);
    born = makeElement(model);
    b.impl()->_setContainedByThis(born, M().items);
    // The events of the changes themselves are dropped here, so whatever the journal holds
    // afterwards was recorded by the rollback.
    journal().clear();
  }
  EXPECT_EQ(moved.impl()->container(), a);
  EXPECT_EQ(moved.impl()->containmentFeature(), M().items);
  EXPECT_EQ(indexOf(moved), 2u);
  EXPECT_EQ(freed.impl()->container(), a);
  EXPECT_EQ(freed.impl()->containmentFeature(), M().spares);
  EXPECT_EQ(indexOf(freed), 5u);
  EXPECT_FALSE(taken.impl()->container());
  EXPECT_FALSE(taken.impl()->containmentFeature());
  EXPECT_EQ(wandered.impl()->container(), a);
  EXPECT_EQ(wandered.impl()->containmentFeature(), M().items);
  EXPECT_EQ(indexOf(wandered), 7u);
  EXPECT_FALSE(born) << "an element born inside is only invalidated";
  // Its container is not put back, as it had no state before the transaction to return to.
  EXPECT_EQ(born.impl()->basicContainer(), b.impl());
  // taken is top-level again and listed by creation, after the three containers. moved, freed and
  // wandered are back under a, and born is invalid, so none of them appears.
  EXPECT_EQ(model->getTopLevelElements(), (std::vector<ModelElement>{a, b, c, taken}));
  for (Ev const kind : {Ev::ContainerSet, Ev::ContainerReplaced, Ev::Uncontained}) {
    EXPECT_EQ(journal().count(kind), 0u) << "the rollback records nothing of its own";
  }
  EXPECT_EQ(useCount(a), counts[0]) << "the log lets go of what it held";
  EXPECT_EQ(useCount(b), counts[1]);
  EXPECT_EQ(useCount(c), counts[2]);
  EXPECT_EQ(useCount(moved), counts[3]);
}

TEST_F(ContainerRollback, ACommitKeepsTheChangesAndDropsTheLog) {
  ModelElement const moved = makeElement(model);
  put(moved, a, M().items, 2);
  {
    Transaction outer = model->beginTransaction(false);
    {
      Transaction inner = model->beginTransaction(false);
      b.impl()->_setContainedByThis(moved, M().spares);
      inner.commit({});
    }
    outer.commit({});
  }
  EXPECT_EQ(moved.impl()->container(), b);
  // A log that survived the commit would still hold a, the old container, and the count would be
  // 2.
  EXPECT_EQ(useCount(a), 1u);
  {
    // This transaction is abandoned after moving a different element. Had the log kept the earlier
    // entry, its rollback would also carry moved back from b to a.
    Transaction later = model->beginTransaction(false);
    c.impl()->_setContainedByThis(a, M().items);
  }
  EXPECT_EQ(moved.impl()->container(), b) << "a later rollback goes back to the commit only";
  EXPECT_EQ(moved.impl()->containmentFeature(), M().spares);
  EXPECT_FALSE(a.impl()->container());
}

TEST_F(ContainerRollback, AnInnerCommitIsUndoneWithTheOutermost) {
  ModelElement const moved = makeElement(model);
  put(moved, a, M().items, 2);
  {
    Transaction outer = model->beginTransaction(false);
    // Both transactions share the block, and the inner one ends first. Its commit settles nothing
    // while the outer one is open, and the outer one closes without a commit.
    Transaction inner = model->beginTransaction(false);
    b.impl()->_setContainedByThis(moved, M().spares);
    inner.commit({});
  }
  EXPECT_EQ(moved.impl()->container(), a);
  EXPECT_EQ(indexOf(moved), 2u);
}

// The way back runs no fault point and leaves the children lists whole: an element put back
// is listed under its old container alone, so destroying either container later detaches the
// right children.
TEST_F(ContainerRollback, TheWayBackCannotFailAndRelinksTheChildLists) {
  ModelElement const moved = makeElement(model);
  put(moved, a, M().items, 2);
  {
    Transaction tx = model->beginTransaction(false);
    b.impl()->_setContainedByThis(moved, M().spares);
    ScopedFault const fault(Point::BasicSetContainer, 1);
  }
  EXPECT_EQ(moved.impl()->container(), a);
  // This drops the last handle on b. If moved were still in b's list of children, deleting b would
  // clear the container that moved has just got back.
  b = ModelElement();  // deleting b must not reach moved
  EXPECT_EQ(moved.impl()->container(), a);
  a = ModelElement();  // deleting a detaches moved
  EXPECT_FALSE(moved.impl()->container());
  EXPECT_FALSE(moved.impl()->containmentFeature());
}

TEST_F(ContainerRollback, AChangeThatFailedIsNotLoggedAndChangesOutsideATransactionStay) {
  ModelElement const moved = makeElement(model);
  put(moved, a, M().items, 2);
  b.impl()->_setContainedByThis(moved, M().spares);  // no transaction: nothing to undo
  {
    Transaction tx = model->beginTransaction(false);
    {
      // The failing change must leave the container as it was, and the fault must be gone before
      // the next change is tried.
      ScopedFault const fault(Point::BasicSetContainer, 1);
      EXPECT_THROW(c.impl()->_setContainedByThis(moved, M().items), std::runtime_error);
    }
    EXPECT_EQ(moved.impl()->container(), b);
    // This change succeeds and is undone. The rollback returns to b, where moved was when the
    // transaction began, and not to a, which it had left before.
    c.impl()->_setContainedByThis(moved, M().items);
  }
  EXPECT_EQ(moved.impl()->container(), b);
  EXPECT_EQ(moved.impl()->containmentFeature(), M().spares);
}

// --- The rollback of destructions.

// Three top-level elements, the first holding a fourth.
struct World {
  // The body runs after the members below have been initialised, so both elements already exist.
  World() { a.impl()->_setContainedByThis(inner, M().items); }
  // Lists the elements in the order of their creation, which is the order in which the model is
  // expected to list and visit them.
  std::vector<ModelElement> all() const { return {a, inner, b, c}; }
  // The elements of the base class, as a query visits them.
  std::vector<ModelElement> visited() const {
    std::vector<ModelElement> seen;
    model->forEachElementOfClass(ModelElement::metaClass(), true,
                                 [&](ModelElement::Impl& e) { seen.push_back(e.This()); });
    return seen;
  }
  // Whether the look-up by uuid answers each element with itself.
  bool foundByUuid(std::vector<ModelElement> const& elements) const {
    for (ModelElement const& e : elements) {
      // Comparing handles, not just testing for a result, also catches a different element that
      // carries the same uuid.
      if (model->findElement(e.impl()->getUuid(), FIND_VALID_ONLY) != e) {
        return false;
      }
    }
    return true;
  }

  // Declared first because the initialisers of the elements use it.
  Model model = Model::create();
  ModelElement a = makeElement(model);
  ModelElement inner = makeElement(model);
  ModelElement b = makeElement(model);
  ModelElement c = makeElement(model);
};

using DestructionRollback = Lifecycle;

// A destroyed element comes back valid, in its creation order, under its container, and
// found by every index: those built before the destruction and those built after it.
TEST_F(DestructionRollback, AnAbandonedTransactionGivesDestroyedElementsTheirPlaceBack) {
  // An index that exists before the destruction has to take the element out and back in; one first
  // used inside the transaction is built without it and must gain it in the rollback.
  for (bool const indexedBefore : {true, false}) {
    SCOPED_TRACE(indexedBefore ? "indexes built before" : "indexes built inside");
    World w;
    if (indexedBefore) {
      // Besides checking the starting state, these two queries are what makes the indexes exist
      // before the transaction in the first round.
      ASSERT_TRUE(w.foundByUuid(w.all()));
      ASSERT_EQ(w.visited(), w.all());
    }
    // Read after the queries and before the transaction, so they count the world's own handles and
    // nothing the transaction adds.
    std::size_t const counts[] = {useCount(w.a), useCount(w.inner), useCount(w.b)};
    journal().clear();
    {
      Transaction tx = w.model->beginTransaction(false);
      w.inner.impl()->destroy();
      w.b.impl()->destroy();
      EXPECT_FALSE(w.inner);
      // c keeps its place after a, and inner disappears from the model although its container is
      // still there.
      EXPECT_EQ(w.model->getElements(), (std::vector<ModelElement>{w.a, w.c}));
      EXPECT_EQ(w.model->getTopLevelElements(), (std::vector<ModelElement>{w.a, w.c}));
      EXPECT_EQ(w.visited(), (std::vector<ModelElement>{w.a, w.c}));
      // Even a search that accepts invalid elements must miss b, because a destroyed element has
      // left the model and is not merely marked invalid.
      EXPECT_FALSE(w.model->findElement(w.b.impl()->getUuid(), FIND_INCLUDING_INVALID));
      EXPECT_EQ(useCount(w.b), counts[2] + 1) << "the transaction holds what it destroyed";
    }
    EXPECT_TRUE(w.inner);
    EXPECT_TRUE(w.b);
    EXPECT_EQ(w.model->size(), 4u);
    EXPECT_EQ(w.model->getElements(), w.all());
    EXPECT_EQ(w.model->getTopLevelElements(), (std::vector<ModelElement>{w.a, w.b, w.c}));
    EXPECT_EQ(w.inner.impl()->container(), w.a);
    EXPECT_EQ(w.inner.impl()->containmentFeature(), M().items);
    EXPECT_EQ(w.visited(), w.all());
    EXPECT_TRUE(w.foundByUuid(w.all()));
    EXPECT_EQ(journal().count(Ev::Revived, w.inner.impl()), 1u);
    EXPECT_EQ(journal().count(Ev::Revived, w.b.impl()), 1u);
    // The total rules out a revival notice for a or c, which were not destroyed.
    EXPECT_EQ(journal().count(Ev::Revived), 2u);
    EXPECT_EQ(useCount(w.a), counts[0]);
    EXPECT_EQ(useCount(w.inner), counts[1]);
    EXPECT_EQ(useCount(w.b), counts[2]) << "the transaction let go";
    // Destroyed again, for good.
    w.b.impl()->destroy();
    // No transaction is open now, so nothing brings b back. This also shows that a revived element
    // can be destroyed and taken out of the indexes like any other.
    EXPECT_FALSE(w.b);
    EXPECT_EQ(w.model->getElements(), (std::vector<ModelElement>{w.a, w.inner, w.c}));
    EXPECT_EQ(w.visited(), (std::vector<ModelElement>{w.a, w.inner, w.c}));
  }
}

// The outermost transaction alone decides, and a commit keeps the destruction; the element
// lives until that commit, and goes with its last handle.
TEST_F(DestructionRollback, TheOutermostTransactionDecides) {
  // In each row the expected result equals outerCommits; innerCommits varies to show that it has
  // no influence.
  struct Case {
    char const* name;
    bool innerCommits;
    bool outerCommits;
    bool destroyed;
  };
  for (Case const& k : {Case{"inner committed, outer abandoned", true, false, false},
                        Case{"inner abandoned, outer committed", false, true, true},
                        Case{"both committed", true, true, true}}) {
    SCOPED_TRACE(k.name);
    ModelElement e = makeElement(model);
    // The handle is given up inside the transaction, and this pointer is the way back to the
    // element. It is valid just as long as something else holds the element.
    ModelElement::Impl* const raw = e.impl();
    std::size_t const live = platform::probe::liveElements();
    std::size_t const size = model->size();
    journal().clear();
    {
      Transaction outer = model->beginTransaction(false);
      {
        Transaction inner = model->beginTransaction(false);
        raw->destroy();
        // Gives up the last handle of the test, so that from here on the transactions alone keep
        // the element alive.
        e = {};
        if (k.innerCommits) {
          inner.commit({});
        }
      }
      EXPECT_EQ(platform::probe::liveElements(), live) << "held until the end";
      // Takes a handle again before the outer transaction ends. Without it a commit would delete
      // the element, and the checks below would read freed memory.
      e = ModelElement(raw);
      if (k.outerCommits) {
        outer.commit({});
      }
    }
    EXPECT_EQ(static_cast<bool>(e), !k.destroyed);
    EXPECT_EQ(model->size(), k.destroyed ? size - 1 : size);
    // One revival is expected when the outer transaction is abandoned, even if the inner one had
    // already undone the destruction.
    EXPECT_EQ(journal().count(Ev::Revived), k.destroyed ? 0u : 1u);
    EXPECT_EQ(useCount(e), 1u);
    // Destroyed or revived, the element now has one owner, and dropping it deletes the element:
    // the model does not keep its elements alive.
    e = {};
    EXPECT_EQ(platform::probe::liveElements(), live - 1);
  }
}

// An element the transaction made is only invalidated by its rollback, destroyed or not; an
// element made there with the uuid of one destroyed there gives the uuid back.
TEST_F(DestructionRollback, WhatTheTransactionMadeStaysGone) {
  World w;
  // The look-up runs first so that the uuid of b is already indexed when twin takes it over.
  ASSERT_TRUE(w.foundByUuid(w.all()));
  ModelElement born;
  ModelElement twin;
  {
    Transaction tx = w.model->beginTransaction(false);
    born = makeElement(w.model);
    // born is both made and destroyed here. The rollback must not treat it like b and revive it.
    born.impl()->destroy();
    w.b.impl()->destroy();
    // The uuid is free because b has just been destroyed. Afterwards the rollback must take the
    // entry from twin and return it to b, which the final look-up checks.
    twin = ModelElement(new ModelElement::Impl(w.model, w.b.impl()->getUuid()));
    EXPECT_EQ(w.model->findElement(w.b.impl()->getUuid(), FIND_VALID_ONLY), twin);
  }
  EXPECT_FALSE(born);
  EXPECT_FALSE(twin);
  EXPECT_EQ(journal().count(Ev::Revived, born.impl()), 0u);
  EXPECT_EQ(w.model->getElements(), w.all());
  EXPECT_TRUE(w.foundByUuid(w.all()));
}

// Every element comes back, contained ones under their containers; one that was invalid
// before comes back into the model invalid.
TEST_F(DestructionRollback, DestroyingAllContentsIsUndoneToo) {
  World w;
  // Invalid, but still part of the model, so it is removed with the rest and has to return in the
  // same state.
  platform::probe::invalidate(w.c);
  // Taken after c was invalidated, so it holds a and b; inner is missing because a contains it.
  std::vector<ModelElement> const topLevel = w.model->getTopLevelElements();
  {
    Transaction tx = w.model->beginTransaction(false);
    w.model->destroyAllContents();
    EXPECT_EQ(w.model->size(), 0u);
  }
  EXPECT_EQ(w.model->getElements(), w.all());
  EXPECT_EQ(w.model->getTopLevelElements(), topLevel);
  EXPECT_TRUE(w.a);
  EXPECT_TRUE(w.inner);
  EXPECT_TRUE(w.b);
  // Coming back into the model does not make c valid: getElements lists it, while the query by
  // class below passes over it.
  EXPECT_FALSE(w.c);
  EXPECT_EQ(w.inner.impl()->container(), w.a);
  EXPECT_EQ(w.visited(), (std::vector<ModelElement>{w.a, w.inner, w.b}));
}
}  // namespace
