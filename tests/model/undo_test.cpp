// Undo of the generated model classes: change records, snapshots, capture, restore,
// revertUnchanged and old values, through the framework's transactions and directly; and the
// round trip of every property of every class through its write path.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/uuid/uuid_io.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <platform/probe/journal.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/model.hpp>
#include <sstream>
#include <string>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include "../collections/fault_sweep.hpp"
#include "support.hpp"

namespace {

using namespace model_test;

using Storage = kelv::ModelElement::Impl::Storage;
using Changes = kelv::ModelElement::Impl::Changes;
using Tag = kelv::ModelElement::Impl::ReflectionPrivateTag;

// What stayed changed in the element's snapshot at the last commit: the numbers, or "-" when
// the element had no snapshot.
std::string kept(kelv::ModelElement const& element) {
  // Each matching event overwrites the one before, so after several commits in one journal scope
  // the last one counts. An empty result differs from "-": the element had a snapshot, but nothing
  // in it stayed changed.
  std::string numbers = "-";
  for (auto const& event : journal().events()) {
    if (event.kind == Ev::KeptChanges && event.subject == element.impl()) {
      numbers = event.text;
    }
  }
  return numbers;
}

// createStorage hands over a raw pointer that the caller owns, hence the unique_ptr. A new
// snapshot has no bit set and so stands for no property until something is captured into it.
std::unique_ptr<Storage> snapshotOf(kelv::ModelElement const& element) {
  return std::unique_ptr<Storage>(element.impl()->createStorage());
}

// Captures property `number` as the framework does before its first change.
void capture(kelv::ModelElement const& element, Storage& storage, unsigned long number) {
  // Two steps are needed: copyValue stores the value, and the bit marks it as captured. With the
  // bit clear, getOldValue ignores the property and gives the framework's answer.
  element.impl()->copyValue(&storage, number);
  storage.changedBits().set(number);
}

// Proxies for different missing elements need different names, since the name is what tells their
// ids apart here.
kelv::ProxyId nowhere(std::u16string const& name) {
  return kelv::ProxyId{kelv::ElementId{u"", name}, {}};
}

// An element of class T that stands for an element of its model that does not exist.
template <class T>
T proxyOf(kelv::Model const& model, std::u16string const& name) {
  T const p = T::create(model, {});
  p->convertToProxy(nowhere(name));
  return p;
}

// An element of class T that stands for `target`, as a local reference.
template <class T>
T proxyFor(T const& target) {
  // The proxy is an element of its own in the target's model, so it compares unequal to the target
  // until a collection resolves it.
  T const p = T::create(target->getModel(), {});
  p->convertToProxy(target->getPersistentProxyId(false));
  return p;
}

template <class C>
std::vector<kelv::ModelElement> stored(C const& collection) {
  // This reads the entries as they are held. getAllValues would resolve proxies in place and so
  // change the very thing a test wants to look at.
  return collection.getAllValuesAndProxies();
}

// The network's map of roads, changed as its owner and the framework change it.
kelv::ElementMap<unsigned long, Road>& roadsOf(RoadNetwork const& net) {
  return writable(net->getRoads());
}

// Lets every element of the model go of its references, so that no count cycle outlives a
// test.
void disassociate(kelv::Model const& model) {
  for (kelv::ModelElement const& element : model->getElements()) {
    element.impl()->basicDisassociateAll();
  }
}

// Each test gets a model of its own. TearDown runs before the fixture's members are destroyed, so
// the elements can still be reached through the model when their references are dropped.
class Undo : public ::testing::Test {
 protected:
  void SetUp() override { (void)M(); }
  void TearDown() override { disassociate(model); }
  kelv::Model model = kelv::Model::create(u"undo");
};

// --- Records and snapshots of every class

TEST_F(Undo, EveryClassCountsItsPropertiesAndOneBitMore) {
  for (auto const& row : model_expected::classRows()) {
    SCOPED_TRACE(row.name);
    kelv::ModelElement const e = row.create(model);
    // createChanges also returns an object that the caller has to free.
    std::unique_ptr<Changes> const changes(e.impl()->createChanges());
    EXPECT_EQ(changes->propertyCount(), row.propertyCount);
    EXPECT_EQ(changes->elementUuid(), e.impl()->getUuid());
    EXPECT_EQ(changes->metaClass(), row.metaClass());
    EXPECT_EQ(changes->model(), model);
    std::unique_ptr<Storage> const storage = snapshotOf(e);
    // A property's bit has the property's own number, and the numbers start at 1, so the highest
    // number equals the count and one bit more is needed. LaneBicycle has 8 properties, its Type
    // is number 8, and its snapshot has 9 bits.
    EXPECT_EQ(storage->changedBits().size(), row.propertyCount + 1);
    EXPECT_TRUE(storage->changedBits().none());
    EXPECT_EQ(storage->metaClass(), row.metaClass());
  }
  // The temporary snapshot lives until the end of the full expression, so the size is read before
  // the snapshot is freed.
  auto bits = [&](kelv::ModelElement const& e) { return snapshotOf(e)->changedBits().size(); };
  auto count = [&](kelv::ModelElement const& e) {
    return std::unique_ptr<Changes>(e.impl()->createChanges())->propertyCount();
  };
  // These figures are written out and do not come from the class rows, so a mistake shared by the
  // rows and the classes would still show. LaneFactory is the lower limit: no properties, one bit.
  EXPECT_EQ(bits(RoadNetwork::create(model, {})), 8u);
  EXPECT_EQ(bits(MapMatching::create(model, {})), 15u);
  EXPECT_EQ(bits(LaneFactory::create(model, {})), 1u);
  EXPECT_EQ(count(RoadNetwork::create(model, {})), 7u);
  EXPECT_EQ(count(MapMatching::create(model, {})), 14u);
  EXPECT_EQ(count(LaneFactory::create(model, {})), 0u);
  EXPECT_EQ(bits(LaneBicycle::create(model, {})), 9u);
}

// --- revertUnchanged at commit, through the framework

TEST_F(Undo, AtCommitValuesSetBackLoseTheirBits) {
  Road const r = Road::create(model, {});
  Node const n = Node::create(model, {});
  // The name is set before the transaction so that the captured value is "a" and not the default.
  // Going to "b" and back to "a" then ends where it began, as ID does with 5 and 0.
  r->setName(u"a");
  // The scope opens after the preparation, so the journal holds the events of the transaction
  // alone.
  JournalScope const scope;
  {
    kelv::Transaction t = model->beginTransaction(false);
    r->setID(5);
    r->setID(0);
    r->setName(u"b");
    r->setName(u"a");
    r->setDirection(DirectionOfTravel::Forward);
    r->setDirection(DirectionOfTravel::Both);
    r->setWeight(2.0);  // stays changed
    // Setting the start node also enters the road in the node's outgoing roads, so the node gets a
    // snapshot too. Clearing the reference takes the entry out again, which is why the node is
    // expected to report "" and not "-".
    r->setStartNode(n);
    r->setStartNode(Node());
    n->setHasPositionIndicator(true);
    n->setHasPositionIndicator(false);
    t.commit({});
  }
  EXPECT_EQ(kept(r), "4");
  EXPECT_EQ(kept(n), "") << "its roads and its indicator are as they were";
}

// The values are compared as doubles, not as bit patterns. NaN is unequal to itself, so weight,
// number 4, stays marked although the same NaN was written back; -0.0 and 0.0 differ in their sign
// bit but compare equal.
TEST_F(Undo, AtCommitANaNStaysChangedAndMinusZeroEqualsZero) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double before;
    double after;
    char const* kept;
  };
  for (Case const c :
       {Case{nan, nan, "4"}, Case{-0.0, 0.0, ""}, Case{0.0, -0.0, ""}, Case{1.0, 1.0, ""}}) {
    SCOPED_TRACE(c.before);
    Road const r = Road::create(model, {});
    r->setWeight(c.before);
    JournalScope const scope;
    kelv::Transaction t = model->beginTransaction(false);
    // The detour through 7.0 makes a real change in each case, even from 1.0 to 1.0. The weight is
    // therefore captured, and an empty result means that its bit was cleared at commit.
    r->setWeight(7.0);
    r->setWeight(c.after);
    t.commit({});
    EXPECT_EQ(kept(r), c.kept);
  }
}

TEST_F(Undo, AtCommitAPrimitiveSequenceIsUnchangedOnlyWhenEmptyThenAndNow) {
  struct Case {
    char const* what;
    std::vector<double> before;
    std::function<void(kelv::PrimitiveSequence<double>&)> change;
    char const* kept;
  };
  // Number 1 is the latitude. In the last case [1.0] grows to [1.0, 2.0] and shrinks back to
  // [1.0], yet the bit stays, because a captured sequence is enough to count as changed.
  std::vector<Case> const cases = {
      {"emptied again",
       {},
       [](auto& v) {
         v.push_back(1.0);
         v.erase(v.begin());
       },
       ""},
      {"filled", {}, [](auto& v) { v.push_back(1.0); }, "1"},
      // A captured sequence is not compared, even holding the same values again.
      {"same values again",
       {1.0},
       [](auto& v) {
         v.push_back(2.0);
         v.erase(v.begin() + 1);
       },
       "1"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    Center const e = Center::create(model, {});
    for (double const x : c.before) {
      // The starting values go in outside the transaction, so they are what the snapshot captures
      // and not part of the change.
      e->getLatitudeMutable().push_back(x);
    }
    JournalScope const scope;
    kelv::Transaction t = model->beginTransaction(false);
    c.change(e->getLatitudeMutable());
    t.commit({});
    EXPECT_EQ(kept(e), c.kept);
  }
}

// Node N lists a proxy for road R, and R starts at N.
struct ProxyListed {
  // The members are built in the order of their declaration, and p needs r to exist already.
  explicit ProxyListed(kelv::Model const& model)
      : n(Node::create(model, {})), r(Road::create(model, {})), p(proxyFor(r)) {
    // The raw setter writes the road's side alone. setStartNode would also put r itself into the
    // node's list, and the list is meant to hold the proxy p instead.
    r->basicSetStartNode(n);
    n->inverseAdd(p, M().p_Node_OutgoingRoads);
  }
  Node n;
  Road r;
  Road p;
};

TEST_F(Undo, AtCommitOneEntryThatResolvesToTheOneNowHeldIsUnchanged) {
  ProxyListed x(model);
  ASSERT_EQ(stored(x.n->getOutgoingRoads()), Elements{x.p});
  JournalScope const scope;
  kelv::Transaction t = model->beginTransaction(false);
  // Number 6 is the node's outgoing roads. The capture has to come before the read: once the entry
  // is resolved the list holds r, and a snapshot of [r] compared with [r] would not test whether p
  // and r count as the same entry.
  x.n->notifyModifying(6);                       // captures [p]
  (void)x.n->getOutgoingRoads().getAllValues();  // resolves the entry in place
  ASSERT_EQ(stored(x.n->getOutgoingRoads()), Elements{x.r});
  t.commit({});
  EXPECT_EQ(kept(x.n), "");
}

TEST_F(Undo, AtCommitOtherSequencesStayChanged) {
  Node const n = Node::create(model, {});
  Road const a = Road::create(model, {});
  Road const b = Road::create(model, {});
  a->setStartNode(n);
  b->setStartNode(n);
  struct Case {
    char const* what;
    std::function<void()> change;
    char const* kept;
  };
  // The cases share one node and build on each other. The first turns [a, b] into [a] and back
  // into [a, b], and still counts as changed. The second starts from that list and leaves [b], so
  // swapping them would leave the first with one entry instead of two.
  std::vector<Case> const cases = {
      // Two entries before and after.
      {"the same two",
       [&] {
         n->inverseRemove(b, M().p_Node_OutgoingRoads);
         n->inverseAdd(b, M().p_Node_OutgoingRoads);
       },
       "6"},
      {"one other", [&] { n->inverseRemove(a, M().p_Node_OutgoingRoads); }, "6"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    JournalScope const scope;
    kelv::Transaction t = model->beginTransaction(false);
    c.change();
    t.commit({});
    EXPECT_EQ(kept(n), c.kept);
  }
}

TEST_F(Undo, AtCommitAMapIsUnchangedWithTheSameOneEntryOrNone) {
  RoadNetwork const net = RoadNetwork::create(model, {});
  Road const a = Road::create(model, {});
  a->setID(1);
  Road const parked = proxyOf<Road>(model, u"parked");
  // One scope spans all the transactions below; kept reports the latest commit, so each
  // expectation has to follow directly after its transaction.
  JournalScope const scope;
  {
    kelv::Transaction t = model->beginTransaction(false);
    // The road enters under its ID as the key, 1, which was set before the insertion.
    roadsOf(net).insert(a, kelv::Reject);
    roadsOf(net).erase(net->getRoads().begin());
    t.commit({});
  }
  EXPECT_EQ(kept(net), "") << "nothing then, nothing now";
  roadsOf(net).insert(a, kelv::Reject);
  {
    kelv::Transaction t = model->beginTransaction(false);
    // The snapshot holds one entry, key 1 with road a. Erasing it and inserting it again gives the
    // same pair, so number 3, the roads, loses its bit.
    roadsOf(net).erase(net->getRoads().begin());
    roadsOf(net).insert(a, kelv::Reject);
    t.commit({});
  }
  EXPECT_EQ(kept(net), "") << "the same element under the same key";
  {
    kelv::Transaction t = model->beginTransaction(false);
    // The map keeps proxies parked apart from its keyed entries. After these two calls there is no
    // keyed entry and one parked proxy, which is not what was captured.
    net->getRoads().getGenericInterface()->genericAdd(parked);
    roadsOf(net).erase(net->getRoads().begin());
    t.commit({});
  }
  EXPECT_EQ(kept(net), "3") << "a parked proxy instead of the element";
  {
    kelv::Transaction t = model->beginTransaction(false);
    // The snapshot now holds the parked proxy and no keyed entry. Being empty at the end is not
    // enough for the bit to be cleared; the map must have been empty at the capture as well.
    net->getRoads().getGenericInterface()->genericRemove(parked);
    t.commit({});
  }
  EXPECT_EQ(kept(net), "3") << "a parked proxy then, nothing now";
}

// --- Direct calls: capture, restore, old values

TEST_F(Undo, ACaptureOfAnEmptySequenceKeepsWhatAnEarlierOneTook) {
  Center const e = Center::create(model, {});
  e->getLatitudeMutable().push_back(1.0);
  std::unique_ptr<Storage> const s = snapshotOf(e);
  capture(e, *s, 1);
  e->getLatitudeMutable().erase(e->getLatitude().begin());
  // This second copy finds an empty sequence and has to leave the stored [1.0] alone. The bit is
  // already set, so copyValue is called without the helper.
  e->copyValue(s.get(), 1);
  // With 5.0 the live sequence differs from both captures. The restore must replace its content:
  // [1.0] if the first capture was kept, nothing if the second had overwritten it.
  e->getLatitudeMutable().push_back(5.0);
  e->copyStateFromStorage(s.get());
  EXPECT_EQ(e->getLatitude().values(), std::vector<double>{1.0});
}

TEST_F(Undo, RestoringAnEmptyCaptureEmptiesTheSequence) {
  Center const e = Center::create(model, {});
  {
    // The transaction is not committed, so leaving the block rolls it back. The same pattern
    // serves for the other abandoned transactions.
    kelv::Transaction t = model->beginTransaction(false);
    e->getLongitudeMutable().push_back(3.0);
    e->getLongitudeMutable().push_back(4.0);
  }
  EXPECT_FALSE(e->hasLongitude());
}

// Name, Weight, Direction, StartNode and RoadSegments have the numbers 3, 4, 5, 8 and 10. Weight
// and Direction are not set before the capture, so their old values are the defaults, 1.0 and
// Both.
TEST_F(Undo, OldValuesAreTheCapturedOnesBoxedAsReflectionBoxesThem) {
  Node const n = Node::create(model, {});
  Road const r = Road::create(model, {});
  r->setName(u"old");
  r->setStartNode(n);
  r->getRoadSegmentsMutable().add(RoadSegment::create(model, {}));
  std::unique_ptr<Storage> const s = snapshotOf(r);
  for (unsigned long const i : {3ul, 4ul, 5ul, 8ul, 10ul}) {
    capture(r, *s, i);
  }
  r->setName(u"new");
  r->setWeight(9.0);
  r->setDirection(DirectionOfTravel::Backward);
  r->setStartNode(Node());
  Tag const& tag = Tag::PUBLIC_ACCESS;
  EXPECT_EQ(s->getOldValue(M().p_Road_Name, tag).getValue<std::u16string>(), u"old");
  EXPECT_EQ(s->getOldValue(M().p_Road_Weight, tag).getValue<double>(), 1.0);
  EXPECT_EQ(s->getOldValue(M().p_Road_Direction, tag).getValue<DirectionOfTravel>(),
            DirectionOfTravel::Both);
  kelv::Value const start = s->getOldValue(M().p_Road_StartNode, tag);
  EXPECT_EQ(start.getValue<Node>(), n);
  // A captured reference is boxed with the metaclass of the element type. For a property without a
  // captured value, further down, the box has the property's declared type and null data.
  EXPECT_EQ(start.meta.type, Node::metaClass());
  kelv::Value const segments = s->getOldValue(M().p_Road_RoadSegments, tag);
  // The data pointer is first read as the collection base and only later cast down to the
  // sequence, so that the compiler can adjust the address if the base does not lie at the start.
  auto const* const held = static_cast<kelv::AbstractOwnedCollection const*>(segments.data);
  ASSERT_NE(held, nullptr);
  // The stored collection is the snapshot's own copy and belongs to no element. With no deleter
  // the value does not free it, so held must not be used after the snapshot is gone.
  EXPECT_EQ(held->getOwner(), nullptr);
  EXPECT_EQ(segments.deleter, nullptr) << "the snapshot keeps its collection";
  EXPECT_EQ(static_cast<kelv::ElementSequence<RoadSegment> const*>(held)->size(), 1u);
  // A clear bit, and a property of another class: the framework's answer.
  for (kelv::meta::Property const* p : {&M().p_Road_DSID, &M().p_Node_Name}) {
    kelv::Value const v = s->getOldValue(*p, tag);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.meta.type, (*p)->getType());
  }
}

TEST_F(Undo, AnOldValueAskedOfAnEmptyCaptureIsAnEmptyCollectionKeptInTheSnapshot) {
  Road const r = Road::create(model, {});
  std::unique_ptr<Storage> const s = snapshotOf(r);
  // Both sequences are empty here, so the snapshot has the bits set but no collection stored for
  // either property.
  capture(r, *s, 10);
  capture(r, *s, 6);
  for (kelv::meta::Property const* p : {&M().p_Road_RoadSegments, &M().p_Road_CentersX}) {
    kelv::Value const v = s->getOldValue(*p, Tag::PUBLIC_ACCESS);
    auto const* const held = static_cast<kelv::AbstractOwnedCollection const*>(v.data);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->empty());
    EXPECT_EQ(held->getCollectionProperty(), *p);
    // The first request creates the empty collection and stores it; the second has to return the
    // same address, not another new collection.
    EXPECT_EQ(s->getOldValue(*p, Tag::PUBLIC_ACCESS).data, v.data) << "the same one again";
  }
  // Asking for an old value thus affects a later revertUnchanged. The live sequences were empty
  // then and are empty now, which would normally clear both bits, but the stored collections keep
  // them set.
  s->revertUnchanged(r.impl());
  EXPECT_TRUE(s->changedBits().test(10)) << "a collection is now captured";
  EXPECT_TRUE(s->changedBits().test(6));
}

TEST_F(Undo, RestoringAReferenceWritesOnlyThisElementsField) {
  Node const n = Node::create(model, {});
  Node const m = Node::create(model, {});
  Road const r = Road::create(model, {});
  r->setStartNode(n);
  std::unique_ptr<Storage> const s = snapshotOf(r);
  capture(r, *s, 8);
  // This moves the road from n's list to m's. The direct restore below goes through the road's
  // snapshot alone, so neither list follows: n stays without the road and m still lists it. In a
  // rollback, each node's own snapshot has to put its list right.
  r->setStartNode(m);
  r->copyStateFromStorage(s.get());
  EXPECT_EQ(r->getStartNode(), n);
  EXPECT_FALSE(n->hasOutgoingRoads());
  EXPECT_EQ(stored(m->getOutgoingRoads()), Elements{r});
  // The raw setter clears the field without touching a list. The ordinary one would try to take
  // the road out of n's list, where it is not.
  r->basicSetStartNode(Node());
}

TEST_F(Undo, ASnapshotTakesTheChildClassesLevelsAndItsParents) {
  // Numbers run on through the inheritance chain: 1 is in LaneBase, 5 in LaneKnown and 8 in
  // LaneBicycle itself. One snapshot has to reach all these levels both when capturing and when
  // restoring.
  LaneBicycle const lane = LaneBicycle::create(model, {});
  lane->setID(4);       // LaneBase's level
  lane->setWidth(2.5);  // LaneKnown's level
  std::unique_ptr<Storage> const s = snapshotOf(lane);
  capture(lane, *s, 1);
  capture(lane, *s, 5);
  capture(lane, *s, 8);  // LaneBicycle's own Type
  lane->setID(9);
  lane->setWidth(0.5);
  lane->copyStateFromStorage(s.get());
  EXPECT_EQ(lane->getID(), 4u);
  EXPECT_EQ(lane->getWidth(), 2.5);
  // The snapshot still answers after the restore, so restoring copies the ID out and does not use
  // it up.
  EXPECT_EQ(s->getOldValue(M().p_LaneBase_ID, Tag::PUBLIC_ACCESS).getValue<unsigned long>(), 4u);
}

// --- Rollback through the framework

TEST_F(Undo, ARawRemovalWithoutAnnouncementIsStillRestored) {
  Node const n = Node::create(model, {});
  Road const a = Road::create(model, {});
  Road const b = Road::create(model, {});
  a->setStartNode(n);
  b->setStartNode(n);
  {
    kelv::Transaction t = model->beginTransaction(false);
    // The removal is made with no notifyModifying before it, so the list itself has to see to the
    // capture. The rollback must also put a back in front of b, since the comparison is by order.
    n->inverseRemove(a, M().p_Node_OutgoingRoads);
    ASSERT_EQ(stored(n->getOutgoingRoads()), Elements{b});
  }
  EXPECT_EQ(stored(n->getOutgoingRoads()), (Elements{a, b}));
}

TEST_F(Undo, AMapHoldingOnlyParkedProxiesIsRestoredWhole) {
  RoadNetwork const net = RoadNetwork::create(model, {});
  Road const p = proxyOf<Road>(model, u"p");
  Road const q = proxyOf<Road>(model, u"q");
  // The view is fetched once and used again after the rollback, so restoring has to refill the
  // same map object and not put another in its place.
  auto* const view = net->getRoads().getGenericInterface();
  view->genericAdd(p);
  {
    kelv::Transaction t = model->beginTransaction(false);
    view->genericRemove(p);
    view->genericAdd(q);
  }
  EXPECT_EQ(stored(net->getRoads()), Elements{p});
  // The proxy p is parked, not keyed, so size does not count it although stored lists it.
  EXPECT_EQ(net->getRoads().size(), 0u);
  // Nothing then: whatever was parked meanwhile goes.
  view->genericRemove(p);
  {
    // The map is empty when captured. The rollback has to drop both kinds of entry that are added
    // here, the parked q and the keyed r.
    kelv::Transaction t = model->beginTransaction(false);
    view->genericAdd(q);
    Road const r = Road::create(model, {});
    roadsOf(net).insert(r, kelv::Reject);
  }
  EXPECT_EQ(stored(net->getRoads()), Elements{});
}

TEST_F(Undo, ElementsBornTogetherInAnAbandonedTransactionAreFreed) {
  Node const old = Node::create(model, {});
  // The count is taken before the road refers to the node, so any reference left behind by the
  // rollback shows as a difference.
  std::uint32_t const oldCount = old->useCount();
  // The handles are declared outside the block so that they outlive the transaction and can be
  // asked for their counts.
  Road r;
  Node n;
  {
    kelv::Transaction t = model->beginTransaction(false);
    r = Road::create(model, {});
    n = Node::create(model, {});
    // Road and node now refer to each other, which would keep both alive for good if the rollback
    // did not clear their references.
    r->setStartNode(n);
    r->setEndNode(old);
    r->getRoadSegmentsMutable().add(RoadSegment::create(model, {}));
  }
  // The handles are not null but test false because their elements are no longer valid, which is
  // why useCount can still be called. A count of 1 is the handle itself.
  EXPECT_FALSE(r);
  EXPECT_FALSE(n);
  EXPECT_FALSE(old->hasIncomingRoads());
  EXPECT_EQ(r->useCount(), 1u) << "no cycle keeps the road";
  EXPECT_EQ(n->useCount(), 1u) << "no cycle keeps the node";
  EXPECT_EQ(old->useCount(), oldCount);
}

// --- The round trip of every property of every class

namespace rows {

using model_expected::as;

// Writes what an element holds, elements by uuid.
class UndoOut {
 public:
  // Characters are written as code unit numbers, each followed by a dot, so that no character of
  // the text can be mistaken for a separator. For example, u"ab" becomes "97.98." inside the
  // quotes.
  void scalar(std::u16string const& s) {
    out_ << '"';
    for (char16_t const c : s) {
      out_ << static_cast<unsigned>(c) << '.';
    }
    out_ << "\" ";
  }
  // The sign is taken from the sign bit, because -0.0 and 0.0 compare equal and would otherwise be
  // hard to tell apart: they are written as -0 and +0.
  void scalar(double d) { out_ << (std::signbit(d) ? "-" : "+") << std::abs(d) << ' '; }
  // Integers, booleans and enumerations come here and are written as numbers; the cast to long
  // also accepts scoped enumerations. Doubles and strings match the overloads above exactly and go
  // there.
  template <class T>
  void scalar(T const& v) {
    out_ << static_cast<long>(v) << ' ';
  }
  // Each value goes through the matching scalar overload, so 1.0 and 2.0 give "[+1 +2 ] ".
  template <class T>
  void values(kelv::PrimitiveSequence<T> const& sequence) {
    out_ << '[';
    for (T const& v : sequence.values()) {
      scalar(v);
    }
    out_ << "] ";
  }
  // An element is named by its uuid and not followed further, so references in a circle cannot
  // make the output endless. The proxy mark shows when an element became a proxy or stopped being
  // one.
  void element(kelv::ModelElement const& e) {
    if (e.impl() == nullptr) {
      out_ << "null ";
      return;
    }
    out_ << uuids::to_string(e.impl()->getUuid()) << (e.impl()->isProxy() ? "(proxy) " : " ");
  }
  // Entries are written in stored order and without resolving proxies, so that taking the state
  // does not alter it.
  template <class T>
  void entries(kelv::ElementSequence<T> const& sequence) {
    out_ << '[';
    for (kelv::ModelElement const& e : sequence.getAllValuesAndProxies()) {
      element(e);
    }
    out_ << "] ";
  }
  // Keyed entries come in the map's own order. The parked proxies are gathered and sorted by uuid,
  // so the text does not depend on the order in which the map walks them; proxies() may be null
  // and then adds nothing.
  template <class T>
  void entries(kelv::ElementMap<unsigned long, T> const& map) {
    out_ << '{';
    for (auto const& [key, e] : map) {
      out_ << key << ':';
      element(e);
    }
    std::vector<std::string> parked;
    if (map.proxies() != nullptr) {
      for (auto const& [id, e] : *map.proxies()) {
        parked.push_back(uuids::to_string(e.impl()->getUuid()));
      }
    }
    std::sort(parked.begin(), parked.end());
    for (auto const& p : parked) {
      out_ << "parked " << p << ' ';
    }
    out_ << "} ";
  }
  // Lets stateOf write its own words between the elements into the same stream.
  std::ostream& raw() { return out_; }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// What the rows make, in the element's model: during the change, the elements made there are
// remembered, to be gone after the rollback.
class UndoWorld {
 public:
  // The handles in bornInside keep the elements from being freed, so that after the rollback a
  // test can still ask them for their uuid and validity.
  template <class T>
  T make(kelv::ModelElement const& e) {
    T const made = T::create(e.impl()->getModel(), {});
    if (inside) {
      bornInside.push_back(made);
    }
    return made;
  }
  // The proxy is made through make and so is remembered too. The running number gives each proxy
  // of this world a name of its own, "pa", then "pb", so no two stand for the same missing
  // element.
  template <class T>
  T proxy(kelv::ModelElement const& e) {
    T const p = make<T>(e);
    p->convertToProxy(nowhere(u"p" + std::u16string(1, static_cast<char16_t>(u'a' + serial++))));
    return p;
  }
  template <class C>
  static C& writable(C const& collection) {
    // The namespace is needed: without it the name would find this member function again and the
    // call would recurse forever.
    return model_test::writable(collection);
  }
  // Two elements, a proxy among them added raw, and a repeat where the sequence allows one.
  template <class T>
  void fillSequence(kelv::ModelElement const& e, kelv::ElementSequence<T>& s) {
    T const first = make<T>(e);
    s.add(first);
    s.basicAdd(proxy<T>(e));
    s.add(make<T>(e));
    // A unique sequence ends up with three entries: first, proxy, third. Others get the first
    // element once more at the end, so a restore that drops repeats would show.
    if (!s.isUnique()) {
      s.basicAdd(first);
    }
  }
  // Needs a sequence that has been filled, as the front entry is erased unconditionally. From [x,
  // p, y] it makes [p, y, z], which alters both the content and the position of what stays.
  template <class T>
  void changeSequence(kelv::ModelElement const& e, kelv::ElementSequence<T>& s) {
    s.eraseAt(s.begin());
    s.add(make<T>(e));
  }
  template <class T>
  void fillMap(kelv::ModelElement const& e, kelv::ElementMap<unsigned long, T>& map) {
    for (unsigned long const id : {1ul, 2ul}) {
      T const child = make<T>(e);
      // The ID has to be set before the insertion, because the map takes its key from the child.
      // With their default ID both children would have the same key.
      child->setID(id);
      map.insert(child, kelv::Reject);
    }
    map.getGenericInterface()->genericAdd(proxy<T>(e));
  }
  // Counts on fillMap having run: one keyed entry and one parked proxy must be there to remove.
  // Key 3 is new to the map, so the insertion cannot meet an existing entry.
  template <class T>
  void changeMap(kelv::ModelElement const& e, kelv::ElementMap<unsigned long, T>& map) {
    map.erase(map.begin());
    // The handle is copied before the removal, since a reference into the map of proxies would
    // dangle once the entry is gone.
    kelv::ModelElement const parked = map.proxies()->begin()->second;
    map.getGenericInterface()->genericRemove(parked);
    T const child = make<T>(e);
    child->setID(3);
    map.insert(child, kelv::Reject);
    map.getGenericInterface()->genericAdd(proxy<T>(e));
  }

  // Set once the starting state is complete. Elements made earlier belong to that state and must
  // survive the rollback, so they are not remembered.
  bool inside = false;
  std::vector<kelv::ModelElement> bornInside;

 private:
  int serial = 0;
};

// A value for a builder, boxed as reflection boxes one.
template <class T>
kelv::Value undoBox(kelv::meta::Property const& property, T const& value) {
  // Enumerations need the declared type of the property and the runtime's own boxing. The branch
  // is chosen at compile time, so createPrimitiveValue is not instantiated for an enumeration.
  if constexpr (::roadnetwork::runtime::ModelEnum<T>) {
    return ::roadnetwork::runtime::detail::box<T>(
        ::roadnetwork::runtime::detail::declaredType(property), value);
  } else {
    return kelv::Value::createPrimitiveValue<T>(property, value);
  }
}

#include "undo_rows.inc"

}  // namespace rows

// Every element of the model, in creation order: identity, validity, container, and every
// property as stored.
std::string stateOf(kelv::Model const& model) {
  rows::UndoOut out;
  for (kelv::ModelElement const& e : model->getElements()) {
    out.element(e);
    out.raw() << (e.impl()->isValid() ? "valid " : "invalid ") << "in ";
    out.element(e.impl()->container());
    kelv::meta::Property const feature = e.impl()->containmentFeature();
    // The index tells through which property the container holds the element; -1 stands for an
    // element that no property contains.
    out.raw() << (feature ? feature->getIndex() : -1) << ": ";
    // For a proxy, identity, validity and container are enough; its properties are not read.
    if (!e.impl()->isProxy()) {
      // The metaclass has to match exactly, so the row for an element's own class must write the
      // inherited properties too if they are to be compared.
      for (auto const& row : rows::undoClassRows()) {
        if (e.impl()->getMetaClass() == row.metaClass()) {
          row.read(e, out);
        }
      }
    }
    out.raw() << '\n';
  }
  return out.text();
}

TEST_F(Undo, EveryPropertyOfEveryClassReadsAsBeforeAfterAnAbandonedChange) {
  for (auto const& cls : model_expected::classRows()) {
    SCOPED_TRACE(cls.name);
    kelv::Model const world = kelv::Model::create(u"round trip");
    kelv::ModelElement const e = cls.create(world);
    rows::UndoWorld w;
    // Pointers to the rows are kept beyond the loop, so undoPropertyRows has to return a lasting
    // table by reference.
    std::vector<rows::UndoPropertyRow const*> own;
    for (auto const& row : rows::undoPropertyRows()) {
      // Rows without a change function are left out here. All the others are filled before the
      // first change, so each change happens on an element whose other properties hold values too.
      if (std::string(row.cls) == cls.name && row.change) {
        own.push_back(&row);
        row.fill(e, w);
      }
    }
    std::string const before = stateOf(world);
    std::size_t const size = world->size();
    // This has to come after the fills and before the first change, so that exactly the elements
    // made in the transaction are expected to vanish.
    w.inside = true;
    {
      kelv::Transaction const abandoned = world->beginTransaction(false);
      for (auto const* row : own) {
        SCOPED_TRACE(row->name);
        row->change(e, w);
      }
      // A class without changeable properties, such as LaneFactory, has nothing that could differ.
      // For the others this check keeps the comparison after the rollback from passing because
      // nothing had changed.
      if (!own.empty()) {
        EXPECT_NE(stateOf(world), before) << "the changes took";
      }
    }
    EXPECT_EQ(stateOf(world), before);
    EXPECT_EQ(world->size(), size);
    for (kelv::ModelElement const& born : w.bornInside) {
      EXPECT_FALSE(born);
      // The search includes invalid elements, so it fails only if the model has dropped the
      // element altogether and not just marked it invalid.
      EXPECT_FALSE(world->findElement(born.impl()->getUuid(), kelv::FIND_INCLUDING_INVALID));
    }
    // The fixture's TearDown knows only its own model, so a model made in a test has to be cleared
    // here.
    disassociate(world);
  }
}

// A read-only scalar has no write path: a snapshot captured from a twin built with another
// value is restored into an element that holds the default.
TEST_F(Undo, AReadOnlyScalarIsRestoredFromATwinsSnapshot) {
  // With an empty table the loop would check nothing and the test would still pass.
  ASSERT_FALSE(rows::undoTwinRows().empty());
  for (auto const& row : rows::undoTwinRows()) {
    SCOPED_TRACE(std::string(row.cls) + "." + row.name);
    auto const cls =
        std::find_if(model_expected::classRows().begin(), model_expected::classRows().end(),
                     [&](auto const& c) { return std::string(c.name) == row.cls; });
    kelv::ModelElement const e = cls->create(model);
    kelv::ModelElement const twin = row.twin(model);
    // Both conditions must hold first: if the twin had the default, or the element already had the
    // other value, the restore would leave no visible trace.
    ASSERT_TRUE(row.holdsOther(twin));
    ASSERT_FALSE(row.holdsOther(e));
    std::unique_ptr<Storage> const s = snapshotOf(twin);
    capture(twin, *s, row.number);
    // The snapshot comes from the twin and is written into another element of the same class; what
    // is restored depends on the captured values and not on the element they came from.
    e.impl()->copyStateFromStorage(s.get());
    EXPECT_TRUE(row.holdsOther(e));
    // Only the captured property: a snapshot of the default puts it back.
    kelv::ModelElement const fresh = cls->create(model);
    std::unique_ptr<Storage> const back = snapshotOf(fresh);
    capture(fresh, *back, row.number);
    e.impl()->copyStateFromStorage(back.get());
    EXPECT_FALSE(row.holdsOther(e));
  }
}

// Each property alone, so that one whose change goes unrestored is named.
TEST_F(Undo, EachPropertyAloneReadsAsBeforeAfterAnAbandonedChange) {
  for (auto const& row : rows::undoPropertyRows()) {
    if (!row.change) {
      continue;
    }
    SCOPED_TRACE(std::string(row.cls) + "." + row.name);
    auto const cls =
        std::find_if(model_expected::classRows().begin(), model_expected::classRows().end(),
                     [&](auto const& c) { return std::string(c.name) == row.cls; });
    kelv::Model const world = kelv::Model::create(u"one property");
    kelv::ModelElement const e = cls->create(world);
    rows::UndoWorld w;
    row.fill(e, w);
    std::string const before = stateOf(world);
    {
      JournalScope const scope;
      kelv::Transaction const abandoned = world->beginTransaction(false);
      row.change(e, w);
      // A change may edit its collection several times, yet the first edit alone may capture it.
      // The count covers the whole element, so a second property captured by mistake would give 2.
      EXPECT_EQ(journal().count(Ev::CopyValue, e.impl()), 1u) << "captured once, under its number";
    }
    EXPECT_EQ(stateOf(world), before);
    disassociate(world);
  }
}

// Each element of every class, holding a value in every property, destroyed inside a
// transaction that is then abandoned: every element of the model reads as before, valid where it
// was, in creation order, found by its uuid, and the top-level ones are the same. Committed, the
// destruction stays.
TEST_F(Undo, EveryClassDestroyedInAnAbandonedTransactionReadsAsBefore) {
  for (auto const& cls : model_expected::classRows()) {
    for (bool const commit : {false, true}) {
      SCOPED_TRACE(std::string(cls.name) + (commit ? ", committed" : ", abandoned"));
      kelv::Model const world = kelv::Model::create(u"destroyed");
      kelv::ModelElement const e = cls.create(world);
      rows::UndoWorld w;
      for (auto const& row : rows::undoPropertyRows()) {
        // The test is for fill and not for change, so properties that can be filled but have no
        // change function take part as well.
        if (std::string(row.cls) == cls.name && row.fill) {
          row.fill(e, w);
        }
      }
      std::string const before = stateOf(world);
      // The copied handles keep the elements alive through the destruction and hold the order and
      // identity to compare with later.
      std::vector<kelv::ModelElement> const elements = world->getElements();
      std::vector<kelv::ModelElement> const topLevel = world->getTopLevelElements();
      JournalScope const scope;
      std::size_t destroyed = 0;
      {
        kelv::Transaction outer = world->beginTransaction(false);
        {
          // The inner commit does not make the destruction final. It becomes part of the outer
          // transaction, which alone decides whether the elements come back.
          kelv::Transaction inner = world->beginTransaction(false);
          e.impl()->destroy();
          inner.commit({});
        }
        // Counted while the outer transaction is open, when destroyed elements are already invalid
        // but not yet revived. Others may become invalid together with e, so the number is taken
        // from the model and not assumed to be 1.
        for (kelv::ModelElement const& element : elements) {
          destroyed += element.impl()->isValid() ? 0 : 1;
        }
        if (commit) {
          outer.commit({});
        }
      }
      EXPECT_GE(destroyed, 1u);
      // Abandoned, each destroyed element has to be revived exactly once; committed, none may be.
      EXPECT_EQ(journal().count(Ev::Revived), commit ? 0u : destroyed);
      if (commit) {
        EXPECT_FALSE(e);
        EXPECT_FALSE(world->findElement(e.impl()->getUuid(), kelv::FIND_INCLUDING_INVALID));
        disassociate(world);
        continue;
      }
      EXPECT_EQ(stateOf(world), before);
      EXPECT_EQ(world->getElements(), elements);
      EXPECT_EQ(world->getTopLevelElements(), topLevel);
      for (kelv::ModelElement const& element : elements) {
        // The search has to return the very same element, not a new one with the same uuid.
        EXPECT_EQ(world->findElement(element.impl()->getUuid(), kelv::FIND_INCLUDING_INVALID),
                  element);
      }
      disassociate(world);
    }
  }
}

// A network with a geographic reference, two nodes, and a road between them with three segment
// nodes and two segments, each segment with a lane; destroyed at the end.
struct SmallNetwork {
  SmallNetwork() {
    // The order matters, because later calls refer to earlier ones by ID: the road needs nodes 1
    // and 2, and the segments need the segment nodes. Segment 1 joins segment nodes 1 and 2,
    // segment 2 joins 2 and 3.
    net->setGeoReference(GeoReference::create(world, {}));
    net->createAllNodes({1, 2}, {u"a", u"b"}, {0, 0, 0, 1, 1, 0});
    net->createAllRoads({10}, {u"r"}, {1.0}, {3}, {1}, {2});
    Road const r = net->getRoads()[10];
    r->createAllRoadSegmentNodes({1, 2, 3});
    r->createAllRoadSegments({1, 2}, {1, 2}, {2, 3});
    for (RoadSegment const& segment : r->getRoadSegmentsMutable()) {
      segment->getLanesMutable().add(LaneDriving::create(world, {}));
    }
  }
  // Destroying the network takes its references apart, which the count of live elements relies on.
  // It works after an abandoned destruction because the network is whole again by then.
  ~SmallNetwork() { net->destroy(); }
  std::string state() const { return stateOf(world); }

  // Declared before net, whose initialiser uses it.
  kelv::Model world = kelv::Model::create(u"small network");
  RoadNetwork net = RoadNetwork::create(world, {});
};

// A destruction that fails at any step inside a caller's transaction, which then ends without
// commit, leaves every element as it was; nothing is left alive afterwards.
TEST_F(Undo, ADestructionThatFailsInsideAnAbandonedTransactionLeavesEverythingAsItWas) {
  // Taken before the sweep builds anything, so the same number is expected again once its networks
  // are gone.
  std::size_t const live = platform::probe::liveElements();
  int const failures = collections_test::sweepFaults<SmallNetwork>(
      "destroying the network",
      {Point::Modifying, Point::NotifyModifying, Point::InverseRemoveThis, Point::InverseAddThis,
       Point::BasicSetContainer, Point::SetContainedByThis, Point::ResolveProxy,
       Point::CheckCompatibleModel},
      [](SmallNetwork&) {},
      [](SmallNetwork& x) {
        // The transaction lives inside the step under test, so it ends without commit whether
        // destroy returns or throws, and in both cases the network must be as before.
        kelv::Transaction const abandoned = x.world->beginTransaction(false);
        x.net->destroy();
      });
  // A sweep that met few fault points would prove little, so a minimum is required.
  EXPECT_GT(failures, 20) << "the destruction passes many fault points";
  EXPECT_EQ(platform::probe::liveElements(), live) << "nothing leaked";
}
}  // namespace
