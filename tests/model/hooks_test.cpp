// The association hooks of the generated classes: the raw upkeep of the other end, the answer
// through proxies, the conversion of references into proxies, the severing of references and
// the destruction of contained children, on small worlds.
#include <gtest/gtest.h>

#include <functional>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <tq/kelv/builder.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include "support.hpp"

namespace {

using namespace model_test;

namespace meta = tq::kelv::meta;

// The same without the announcements that a collection's own modifying() makes (each follows
// its CollectionModifying event): what the element's hooks announced themselves.
std::vector<long> announcedByHooks() {
  std::vector<long> numbers;
  // The flag is refreshed at the end of each pass, so an event is judged by its direct predecessor
  // alone. The sequence Modifying 3, CollectionModifying, Modifying 3 yields {3}: the first has no
  // collection notice before it, the last one does.
  bool fromCollection = false;
  for (auto const& event : journal().events()) {
    if (event.kind == Ev::Modifying && !fromCollection) {
      numbers.push_back(event.number);
    }
    fromCollection = event.kind == Ev::CollectionModifying;
  }
  return numbers;
}

// Proxy entries come back as themselves, next to the values, so a test can tell a proxy that
// stayed from one that was replaced.
template <class C>
Elements stored(C const& collection) {
  return collection.getAllValuesAndProxies();
}

// The name is the second half of the element id, so different names give different ids; the tests
// that script a proxy rebuild the same id from the same name.
kelv::ProxyId proxyId(char16_t const* name) {
  return kelv::ProxyId{kelv::ElementId{u"", name}, {}};
}

// Makes the class's builder factory the one the registry answers for the scope's lifetime.
class FactoryScope {
 public:
  // Both current factories are read in the initialisers, before the body replaces anything. They
  // look up type_, so type_ has to stay declared ahead of them. Registering sets both factories at
  // once, which is why the collection factory is passed along unchanged. A null factory is
  // accepted and stands for a class without one.
  FactoryScope(meta::Class const& type, meta::MetaRegistry::BuilderFactory factory)
      : type_(type),
        collections_(registry().getCollectionFactory(type_)),
        builders_(registry().getBuilderFactory(type_)) {
    registry().registerType(type_, collections_, factory);
  }
  ~FactoryScope() { registry().registerType(type_, collections_, builders_); }
  // A copy would put the old factories back when it ends, while the original scope may still be
  // relying on its own.
  FactoryScope(FactoryScope const&) = delete;
  FactoryScope& operator=(FactoryScope const&) = delete;

 private:
  static meta::MetaRegistry& registry() { return meta::MetaRegistry::getInstance(); }
  meta::Type type_;
  meta::MetaRegistry::CollectionFactory collections_;
  meta::MetaRegistry::BuilderFactory builders_;
};

// Destroys what the model holds at the top, which takes the contained elements along and
// severs every reference between them: after it nothing is left to count in a cycle.
void destroyAll(kelv::Model const& model) {
  for (kelv::ModelElement const& element : model->getTopLevelElements()) {
    element.impl()->destroy();
  }
}

class Hooks : public ::testing::Test {
 protected:
  // M() is called for its effect alone, ahead of every test body; the two models already exist by
  // then, as gtest constructs the fixture first.
  void SetUp() override { (void)M(); }
  // Runs after the locals of the test body are gone but before the model members are, so elements
  // that still refer to each other are severed while their models can list them.
  void TearDown() override {
    destroyAll(model);
    destroyAll(other);
  }
  kelv::Model model = kelv::Model::create(u"hooks");
  kelv::Model other = kelv::Model::create(u"elsewhere");
};

// --- inverseAdd and inverseRemove

// Two-way references count both ways; a world lets go of the road's side when it ends.
struct Ends {
  explicit Ends(kelv::Model const& m) : model(m) {}
  // The body runs before any member is destroyed, so all three handles are still usable. Emptying
  // the road's two ends is enough to break the cycle: a node may go on listing the road, but the
  // road no longer holds the node. The raw setters are used, so the nodes are not told.
  ~Ends() {
    r->basicSetStartNode(Node());
    r->basicSetEndNode(Node());
  }
  kelv::Model model;
  Road r = Road::create(model, {});
  Node a = Node::create(model, {});
  Node b = Node::create(model, {});
};

// One association end. The owner and value are functions rather than elements, so each row works
// on a fresh, unlinked pair. The number is the one expected in the announcements and belongs to
// the owner's class: StartNode is 8 on a road but 7 on a road segment.
struct HookRow {
  char const* name;
  std::function<kelv::ModelElement(kelv::Model const&)> owner, value;
  meta::Property const* property;
  long number;
  bool many;
};

// Gives every class the same signature, so that its creation fits the two function fields of a
// row; the typed handle becomes an untyped one on return.
template <class X>
kelv::ModelElement make(kelv::Model const& model) {
  return X::create(model, {});
}

// Drives both hooks through untyped handles and judges them by use count and journal. For
// Node.OutgoingRoads the add must announce {6, 6} and the removal {6} with one collection notice;
// for Road.StartNode it is {8} both times, with no collection notice.
TEST_F(Hooks, EveryHandledPropertyTakesAndDropsTheOtherElementRaw) {
  auto const& m = M();
  std::vector<HookRow> const rows = {
      {"RoadNetwork.GeoReference", make<RoadNetwork>, make<GeoReference>,
       &m.p_RoadNetwork_GeoReference, 1, false},
      {"RoadNetwork.Roads", make<RoadNetwork>, make<Road>, &m.p_RoadNetwork_Roads, 3, true},
      {"RoadNetwork.Nodes", make<RoadNetwork>, make<Node>, &m.p_RoadNetwork_Nodes, 4, true},
      {"RoadNetwork.Objects", make<RoadNetwork>, make<Object>, &m.p_RoadNetwork_Objects, 5, true},
      {"RoadNetwork.BackStore", make<RoadNetwork>, make<BackingStoreManager>,
       &m.p_RoadNetwork_BackStore, 6, false},
      {"RoadNetwork.MapMatch", make<RoadNetwork>, make<MapMatching>, &m.p_RoadNetwork_MapMatch, 7,
       false},
      {"Road.StartNode", make<Road>, make<Node>, &m.p_Road_StartNode, 8, false},
      {"Road.EndNode", make<Road>, make<Node>, &m.p_Road_EndNode, 9, false},
      {"Road.RoadSegments", make<Road>, make<RoadSegment>, &m.p_Road_RoadSegments, 10, true},
      {"Road.RoadSegmentNodes", make<Road>, make<RoadSegmentNode>, &m.p_Road_RoadSegmentNodes, 11,
       true},
      {"Node.OutgoingRoads", make<Node>, make<Road>, &m.p_Node_OutgoingRoads, 6, true},
      {"Node.IncomingRoads", make<Node>, make<Road>, &m.p_Node_IncomingRoads, 7, true},
      {"Node.RoadSegments", make<Node>, make<RoadSegment>, &m.p_Node_RoadSegments, 8, true},
      {"RoadSegment.StartNode", make<RoadSegment>, make<RoadSegmentNode>,
       &m.p_RoadSegment_StartNode, 7, false},
      {"RoadSegment.EndNode", make<RoadSegment>, make<RoadSegmentNode>, &m.p_RoadSegment_EndNode, 8,
       false},
      {"RoadSegment.Lanes", make<RoadSegment>, make<LaneDriving>, &m.p_RoadSegment_Lanes, 9, true},
      {"RoadSegment.LaneMarkings", make<RoadSegment>, make<MarkingSolid>,
       &m.p_RoadSegment_LaneMarkings, 10, true},
      {"RoadSegmentNode.OutgoingRoadSegments", make<RoadSegmentNode>, make<RoadSegment>,
       &m.p_RoadSegmentNode_OutgoingRoadSegments, 2, true},
      {"RoadSegmentNode.IncomingRoadSegments", make<RoadSegmentNode>, make<RoadSegment>,
       &m.p_RoadSegmentNode_IncomingRoadSegments, 3, true},
      {"MapMatching.CandidateCenters", make<MapMatching>, make<Center>,
       &m.p_MapMatching_CandidateCenters, 14, true},
      {"MarkingAggregated.Markings", make<MarkingAggregated>, make<MarkingSolid>,
       &m.p_MarkingAggregated_Markings, 3, true},
  };
  for (HookRow const& row : rows) {
    SCOPED_TRACE(row.name);
    kelv::ModelElement const owner = row.owner(model);
    kelv::ModelElement const value = row.value(model);
    // Taken with the local handle already counted, so a difference of one afterwards is the
    // owner's hold and nothing else.
    std::uint32_t const held = value.impl()->useCount();
    JournalScope const scope;
    owner.impl()->inverseAdd(value, *row.property);
    EXPECT_EQ(value.impl()->useCount(), held + 1) << "the owner holds the element";
    // The hook announces the property; a collection announces it once more on its own.
    EXPECT_EQ(modified(), (row.many ? std::vector<long>{row.number, row.number}
                                    : std::vector<long>{row.number}));
    EXPECT_EQ(journal().count(Ev::UnhandledBaseHook), 0u);
    EXPECT_FALSE(value.impl()->container()) << "raw: no container is set";

    // Without this the removal would be compared against the announcements of the add as well.
    journal().clear();
    owner.impl()->inverseRemove(value, *row.property);
    EXPECT_EQ(value.impl()->useCount(), held);
    // A single-valued one is announced by the hook; a collection only by itself.
    EXPECT_EQ(modified(), std::vector<long>{row.number});
    EXPECT_EQ(journal().count(Ev::CollectionModifying), row.many ? 1u : 0u);
  }
}

// A raw removal from a collection is not announced by the hook, but the collection's own
// notice captures it all the same: an abandoned transaction brings the entry back.
TEST_F(Hooks, AnAbandonedRawChangeIsRestored) {
  Ends x(model);
  x.r->setStartNode(x.a);
  {
    kelv::Transaction const abandoned = model->beginTransaction(false);
    // The node's entry is removed before the road is re-pointed. In the other order the
    // re-pointing would itself take the entry out of the old node, and the removal hook would have
    // nothing left to do.
    x.a->inverseRemove(x.r, M().p_Node_OutgoingRoads);
    x.r->inverseAdd(x.b, M().p_Road_StartNode);
    EXPECT_FALSE(x.a->hasOutgoingRoads());
  }
  EXPECT_EQ(stored(x.a->getOutgoingRoads()), Elements{x.r});
  EXPECT_EQ(x.r->getStartNode(), x.a);
}

TEST_F(Hooks, APropertyOfAnotherClassReachesTheBase) {
  Road const road = Road::create(model, {});
  Node const node = Node::create(model, {});
  JournalScope const scope;
  // Neither property is one of Road's. The second shares its simple name with Road's own
  // StartNode, so a hook that matched by name would handle it and the base would be reached once
  // instead of twice.
  road->inverseAdd(node, M().p_Node_OutgoingRoads);
  road->inverseRemove(node, M().p_RoadSegment_StartNode);
  EXPECT_EQ(journal().count(Ev::UnhandledBaseHook), 2u);
  EXPECT_FALSE(road->hasStartNode());
  EXPECT_TRUE(modified().empty());
}

TEST_F(Hooks, RePointingAStartNodeFromTheFrameworkSideDropsTheOldNodesEntry) {
  Ends x(model);
  x.r->setStartNode(x.a);
  // Stands in for a node's collection telling the road about its new end. The road leaves its old
  // node by itself, but it does not enter itself into the new one: that half is the caller's, and
  // until it is done the link is one-sided.
  x.r->inverseAdd(x.b, M().p_Road_StartNode);
  EXPECT_EQ(x.r->getStartNode(), x.b);
  EXPECT_FALSE(x.a->hasOutgoingRoads());
  EXPECT_FALSE(x.b->hasOutgoingRoads()) << "the new end adds the road itself";
  EXPECT_FALSE(x.b->hasIncomingRoads());
}

TEST_F(Hooks, RemovingAnEndEmptiesItWhateverItHolds) {
  Ends x(model);
  x.r->basicSetStartNode(x.b);
  // The road holds b while a is named for removal, and the end is emptied all the same. The hook
  // does not compare its argument with what is held, so a caller must be sure that the link it
  // removes is the current one.
  x.r->inverseRemove(x.a, M().p_Road_StartNode);
  EXPECT_FALSE(x.r->hasStartNode());
}

// A proxy entry that resolves to the element keeps its place: the element's end already names
// the owner, and nothing takes the entry just stored out again.
TEST_F(Hooks, AResolvedProxyEntryStaysInTheSequence) {
  Node const n = Node::create(model, {});
  Node const n2 = Node::create(model, {});
  Road const r = Road::create(model, {});
  Road const p = Road::create(model, {});
  p->convertToProxy(proxyId(u"road"));
  rawAdd(n, n->getOutgoingRoads(), p);
  // Makes r name n before the entry at index 0 is swapped from p to r. The end then does not
  // change when r is stored. Were that treated as a re-pointing, r would take itself out of its
  // old node, which is n, and the entry just placed would vanish.
  r->basicSetStartNode(n);
  writable(n->getOutgoingRoads()).replaceProxy(r, 0);
  EXPECT_EQ(stored(n->getOutgoingRoads()), Elements{r});
  EXPECT_EQ(r->getStartNode(), n);

  // The counterpart with a changed end: r moves from n to n2, so its entry in n has to go.
  r->inverseAdd(n2, M().p_Road_StartNode);
  EXPECT_FALSE(n->hasOutgoingRoads()) << "a real change of end still leaves the old node";
  EXPECT_EQ(r->getStartNode(), n2);
  r->basicSetStartNode(Node());

  // The same case for a segment and its end node, whose entry lives in the incoming sequence.
  RoadSegmentNode const sn = RoadSegmentNode::create(model, {});
  RoadSegment const s = RoadSegment::create(model, {});
  RoadSegment const q = RoadSegment::create(model, {});
  q->convertToProxy(proxyId(u"segment"));
  rawAdd(sn, sn->getIncomingRoadSegments(), q);
  s->basicSetEndNode(sn);
  writable(sn->getIncomingRoadSegments()).replaceProxy(s, 0);
  EXPECT_EQ(stored(sn->getIncomingRoadSegments()), Elements{s});
  EXPECT_EQ(s->getEndNode(), sn);
  s->inverseRemove(sn, M().p_RoadSegment_EndNode);
  EXPECT_FALSE(s->hasEndNode());
}

// --- inverseContainsProxyTo

TEST_F(Hooks, AProxyStandingForTheElementIsReplacedByIt) {
  Road const r = Road::create(model, {});
  Node const n = Node::create(model, {});
  Node const proxy = Node::create(model, {});
  Node const stranger = Node::create(model, {});
  kelv::ProxyId const id = proxyId(u"node");
  proxy->convertToProxy(id);
  model->scriptProxy(id, n);
  r->basicSetStartNode(proxy);
  // The proxy is scripted to resolve to n, so asking about another node must answer false and
  // leave the field alone.
  EXPECT_FALSE(r->inverseContainsProxyTo(stranger, M().p_Road_StartNode));
  EXPECT_EQ(r->getStartNode(), proxy) << "n does not list the road: the getter keeps the proxy";
  JournalScope const scope;
  // Answers true and, as a side effect, puts n into the field in place of its proxy. The side
  // effect is silent: a caller gets a changed field without any announcement.
  EXPECT_TRUE(r->inverseContainsProxyTo(n, M().p_Road_StartNode));
  EXPECT_EQ(r->getStartNode(), n);
  EXPECT_TRUE(r->inverseContainsProxyTo(n, M().p_Road_StartNode));
  // Three questions about the start node were asked so far. Two met the proxy and one found n
  // itself already stored, which needs no lookup.
  EXPECT_EQ(model->peekCount(id), 2u);
  EXPECT_TRUE(modified().empty()) << "no notification";
  EXPECT_FALSE(r->inverseContainsProxyTo(n, M().p_Road_EndNode)) << "an empty field";
  EXPECT_FALSE(r->inverseContainsProxyTo(n, M().p_Road_RoadSegments)) << "a containment";
  // Empties the road's end before the collection case below, where only the node's side is to have
  // an entry.
  r->basicSetStartNode(Node());

  RoadNetwork const net = RoadNetwork::create(model, {});
  BackingStoreManager const store = BackingStoreManager::create(model, {});
  BackingStoreManager const storeProxy = BackingStoreManager::create(model, {});
  storeProxy->convertToProxy(proxyId(u"store"));
  model->scriptProxy(proxyId(u"store"), store);
  net->basicSetBackStore(storeProxy);
  EXPECT_TRUE(net->inverseContainsProxyTo(store, M().p_RoadNetwork_BackStore));
  EXPECT_EQ(net->getBackStore(), store);

  Road const roadProxy = Road::create(model, {});
  roadProxy->convertToProxy(proxyId(u"road"));
  model->scriptProxy(proxyId(u"road"), r);
  // The collection form of the question: the entry that stands for r is swapped for r, so the
  // sequence still has one entry afterwards, not two.
  rawAdd(n, n->getOutgoingRoads(), roadProxy);
  EXPECT_TRUE(n->inverseContainsProxyTo(r, M().p_Node_OutgoingRoads));
  EXPECT_EQ(stored(n->getOutgoingRoads()), Elements{r});
}

// --- convertReferencesToProxies

TEST_F(Hooks, WithoutTheFlagReferencesAreDroppedUnconverted) {
  // Both nodes live in the other model, the one situation in which a conversion would take place;
  // only the flag prevents it here. The id stays unset, since no proxy needed one.
  Ends x(other);
  Road const r = Road::create(model, {});
  r->basicSetStartNode(x.a);
  r->basicSetEndNode(x.b);
  kelv::optional<kelv::ProxyId> id;
  JournalScope const scope;
  r->convertReferencesToProxies(false, id);
  EXPECT_FALSE(r->hasStartNode());
  EXPECT_FALSE(r->hasEndNode());
  EXPECT_FALSE(id);
  EXPECT_EQ(journal().count(Ev::ConvertToProxy), 0u);
  EXPECT_TRUE(modified().empty());
}

TEST_F(Hooks, ElementsOfTheOwnModelAndProxiesAreDroppedUnconverted) {
  Ends x(model);
  x.r->setStartNode(x.a);
  // The two ends are skipped for different reasons although the flag is set: the start node shares
  // the road's model, and the end node is already a proxy, even if one of the other model. With
  // nothing to convert, no id is worked out either.
  Node const proxy = Node::create(other, {});
  proxy->convertToProxy(proxyId(u"far"));
  x.r->basicSetEndNode(proxy);
  kelv::optional<kelv::ProxyId> id;
  JournalScope const scope;
  x.r->convertReferencesToProxies(true, id);
  EXPECT_FALSE(x.r->hasStartNode());
  EXPECT_FALSE(x.r->hasEndNode());
  EXPECT_FALSE(id);
  EXPECT_EQ(journal().count(Ev::ConvertToProxy), 0u);
  EXPECT_EQ(stored(x.a->getOutgoingRoads()), Elements{x.r}) << "raw: the node is not told";
}

TEST_F(Hooks, EndsInAnotherModelGetAProxyOfTheRoad) {
  // The proxies that replace the road are built with the factory registered for its class, so one
  // has to be in place; the conversion throws without it.
  FactoryScope const factory(Road::metaClass(), &Road::Builder::factory);
  Ends x(other);
  Road const r = Road::create(model, {});
  r->basicSetStartNode(x.a);
  r->basicSetEndNode(x.b);
  // The entries are added raw because the road's own ends are set by hand just above; together
  // they form complete links across the two models.
  rawAdd(x.a, x.a->getOutgoingRoads(), r);
  rawAdd(x.b, x.b->getIncomingRoads(), r);
  std::size_t const before = other->size();
  kelv::optional<kelv::ProxyId> id;
  r->convertReferencesToProxies(true, id);

  ASSERT_TRUE(id);
  EXPECT_TRUE(*id == r->_getPersistentProxyId());
  EXPECT_FALSE(r->hasStartNode());
  EXPECT_FALSE(r->hasEndNode());
  // The id handed back is the road's own. The proxies carry it with the identifier of the road's
  // model added, as they sit in another model and must tell where the road is to be found.
  kelv::ProxyId expected = *id;
  expected.external = model->getIdentifier();
  for (auto const* sequence : {&x.a->getOutgoingRoads(), &x.b->getIncomingRoads()}) {
    Elements const entries = stored(*sequence);
    ASSERT_EQ(entries.size(), 1u);
    kelv::ModelElement::Impl* const proxy = entries[0].impl();
    EXPECT_NE(proxy, r.impl());
    EXPECT_TRUE(proxy->isProxy());
    EXPECT_TRUE(proxy->getProxyId() == expected);
    EXPECT_EQ(proxy->getModel(), other);
    EXPECT_EQ(proxy->getMetaClass(), Road::metaClass());
  }
  // Each end gets a proxy of its own, so two elements are added even though both carry the same
  // id.
  EXPECT_EQ(other->size(), before + 2);
  EXPECT_FALSE(x.a->hasIncomingRoads());
  EXPECT_FALSE(x.b->hasOutgoingRoads());
}

TEST_F(Hooks, RoadsInAnotherModelGetAProxyOfTheNode) {
  FactoryScope const factory(Node::metaClass(), &Node::Builder::factory);
  Node const n = Node::create(model, {});
  Road const near = Road::create(model, {});
  Road const far = Road::create(other, {});
  Road const farProxy = Road::create(other, {});
  farProxy->convertToProxy(proxyId(u"road"));
  // Both sides of each link are set by hand, so the near and the far road start out alike and
  // differ only in their model. The proxy road below is listed by the node alone.
  for (Road const& r : {near, far}) {
    rawAdd(n, n->getOutgoingRoads(), r);
    r->basicSetStartNode(n);
  }
  rawAdd(n, n->getIncomingRoads(), farProxy);
  // A preset id must be used as it is and not replaced by the node's persistent one; the far
  // road's new start node shows it by the first half, "given".
  kelv::optional<kelv::ProxyId> id = kelv::ProxyId{kelv::ElementId{u"given", u""}, {}};
  n->convertReferencesToProxies(true, id);
  EXPECT_EQ(id->id.first, u"given") << "an id already there serves";
  EXPECT_FALSE(n->hasOutgoingRoads());
  EXPECT_FALSE(n->hasIncomingRoads());
  EXPECT_EQ(near->getStartNode(), n) << "raw: an end in the own model is not told";
  ASSERT_TRUE(far->hasStartNode());
  EXPECT_TRUE(far->getStartNode()->isProxy());
  EXPECT_EQ(far->getStartNode()->getModel(), other);
  EXPECT_EQ(far->getStartNode()->getProxyId()->id.first, u"given");
  // The near road still holds the node, because the conversion emptied only the node's side.
  near->basicSetStartNode(Node());
}

// A conversion that fails at any point leaves each node naming the road or its proxy: no
// reference is lost at the other end, and nothing leaks.
TEST_F(Hooks, AFailedConversionLosesNoEnd) {
  FactoryScope const factory(Road::metaClass(), &Road::Builder::factory);
  // The baseline is taken before any world is built; every round has to come back to exactly this
  // figure.
  std::size_t const live = platform::probe::liveElements();
  int failures = 0;
  for (int point = 0; point < static_cast<int>(Point::Count); ++point) {
    // Moves the fault one pass further each round and stops at the first round that completes. A
    // point passed twice fails at 1 and 2, completes at 3 and adds 2 to the failures; a point
    // never reached completes at 1 and adds none.
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(platform::probe::name(static_cast<Point>(point))) + " #" +
                   std::to_string(nth));
      bool failed = false;
      {
        // The world is built anew in a block of its own, so that its handles are gone before the
        // live elements are counted.
        kelv::Model const here = kelv::Model::create(u"here");
        Ends x(kelv::Model::create(u"there"));
        Road const r = Road::create(here, {});
        r->basicSetStartNode(x.a);
        r->basicSetEndNode(x.b);
        rawAdd(x.a, x.a->getOutgoingRoads(), r);
        rawAdd(x.b, x.b->getIncomingRoads(), r);
        kelv::optional<kelv::ProxyId> id;
        try {
          // Armed only around the conversion: building the world and cleaning it up must not run
          // into the fault. Unwinding disarms it before the handler runs.
          ScopedFault const fault(static_cast<Point>(point), nth);
          r->convertReferencesToProxies(true, id);
        } catch (std::runtime_error const&) {
          failed = true;
        }
        // One entry per node holds after success and failure alike. It is the road if its
        // replacement did not get that far, otherwise the proxy; zero would be a lost reference
        // and two a half-finished swap.
        EXPECT_EQ(x.a->getOutgoingRoads().size(), 1u);
        EXPECT_EQ(x.b->getIncomingRoads().size(), 1u);
        // After a failure the road and the nodes may still hold each other, so the road's side is
        // emptied raw and the nodes, with any proxies, are then destroyed in their own model.
        r->basicDisassociateAll();
        destroyAll(x.model);
      }
      EXPECT_EQ(platform::probe::liveElements(), live) << "nothing leaked";
      if (!failed) {
        break;
      }
      ++failures;
    }
  }
  // Guards against a loop that passes because no fault was ever raised.
  EXPECT_GT(failures, 3);
}

TEST_F(Hooks, ANetworkDropsItsPlainReferencesAndKeepsItsChildren) {
  for (bool const flag : {false, true}) {
    RoadNetwork const net = RoadNetwork::create(model, {});
    GeoReference const geo = GeoReference::create(model, {});
    Road const road = Road::create(model, {});
    net->setGeoReference(geo);
    net->getRoads().getGenericInterface()->genericAdd(road);
    // The store and the map matching come from the other model, so a conversion with the flag set
    // would show as an id. None appears: a network only drops these two references, whatever the
    // flag says.
    net->basicSetBackStore(BackingStoreManager::create(other, {}));
    net->basicSetMapMatch(MapMatching::create(other, {}));
    kelv::optional<kelv::ProxyId> id;
    net->convertReferencesToProxies(flag, id);
    EXPECT_FALSE(net->hasBackStore());
    EXPECT_FALSE(net->hasMapMatch());
    EXPECT_FALSE(id);
    EXPECT_EQ(net->getGeoReference(), geo);
    EXPECT_EQ(stored(net->getRoads()), Elements{road});
  }
}

TEST_F(Hooks, AClassWithoutBuilderFactoryRefusesTheConversion) {
  FactoryScope const factory(Road::metaClass(), nullptr);
  Ends x(other);
  Road const r = Road::create(model, {});
  r->basicSetStartNode(x.a);
  rawAdd(x.a, x.a->getOutgoingRoads(), r);
  kelv::optional<kelv::ProxyId> id;
  using InvalidValue =
      foundation::core::except::Exception<tqk::messages::InvalidValue, std::exception, void>;
  EXPECT_THROW(r->convertReferencesToProxies(true, id), InvalidValue);
  EXPECT_EQ(stored(x.a->getOutgoingRoads()), Elements{r}) << "the node is left as it was";
  // The refused conversion can leave the pair linked across the two models, so each side is
  // emptied by hand.
  x.a->basicDisassociateAll();
  r->basicDisassociateAll();
}

// --- disassociateIncoming and basicDisassociateAll

TEST_F(Hooks, SeveringKeepsTheOtherEndsConsistent) {
  Ends x(model);
  x.r->setStartNode(x.a);
  x.r->setEndNode(x.b);
  Road const r2 = Road::create(model, {});
  r2->setStartNode(x.a);
  // Severing from the node's side has to reach both roads that start there, while the first road
  // keeps its other end.
  x.a->disassociateIncoming();
  EXPECT_FALSE(x.a->hasOutgoingRoads());
  EXPECT_FALSE(x.r->hasStartNode());
  EXPECT_FALSE(r2->hasStartNode());
  EXPECT_EQ(x.r->getEndNode(), x.b);

  JournalScope const scope;
  x.r->disassociateIncoming();
  EXPECT_FALSE(x.r->hasEndNode());
  EXPECT_FALSE(x.b->hasIncomingRoads());
  // Only the end node was left to sever, the start node having gone with the call on the node
  // above. An end that is already empty therefore begins no transaction.
  EXPECT_EQ(journal().count(Ev::TxBegin), 1u) << "the setter's transaction, once";

  Road const proxy = Road::create(model, {});
  proxy->convertToProxy(proxyId(u"empty"));
  proxy->disassociateIncoming();  // nothing to sever, nothing refused
}

TEST_F(Hooks, TheRawEmptyingTakesEveryReferenceAndTellsNoOtherEnd) {
  Ends x(model);
  x.r->setStartNode(x.a);
  RoadSegment const s = RoadSegment::create(model, {});
  x.r->getRoadSegmentsMutable().add(s);
  x.r->basicDisassociateAll();
  EXPECT_FALSE(x.r->hasStartNode());
  EXPECT_FALSE(x.r->hasRoadSegments());
  EXPECT_EQ(stored(x.a->getOutgoingRoads()), Elements{x.r});
  // The road's raw emptying left the node's entry behind, so the node needs a call of its own.
  x.a->basicDisassociateAll();
  EXPECT_FALSE(x.a->hasOutgoingRoads());

  RoadNetwork const net = RoadNetwork::create(model, {});
  net->setGeoReference(GeoReference::create(model, {}));
  net->basicSetBackStore(BackingStoreManager::create(model, {}));
  net->getNodes().getGenericInterface()->genericAdd(Node::create(model, {}));
  net->basicDisassociateAll();
  EXPECT_FALSE(net->hasGeoReference());
  EXPECT_FALSE(net->hasBackStore());
  EXPECT_FALSE(net->hasNodes());
}

// A network's maps park their proxies aside from their values; emptied raw or destroyed, the
// network lets go of those too, and the proxies themselves stay alive.
TEST_F(Hooks, ANetworkLetsGoOfTheProxiesItsMapsPark) {
  struct Row {
    char const* what;
    std::function<void(RoadNetwork const&)> empty;
  };
  std::vector<Row> const rows = {
      {"destroyed", [](RoadNetwork const& net) { net->destroy(); }},
      {"its children destroyed", [](RoadNetwork const& net) { net->doDestroy(true, true); }},
      {"emptied raw", [](RoadNetwork const& net) { net->basicDisassociateAll(); }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    RoadNetwork const net = RoadNetwork::create(model, {});
    // Each proxy is paired with the map it goes into. The pointers lead into the network's own
    // collections, and the handles kept here are part of the counts taken below.
    std::vector<std::pair<kelv::ModelElement, kelv::ReferenceCollection const*>> const parked = {
        {Road::create(model, {}), &net->getRoads()},
        {Node::create(model, {}), &net->getNodes()},
        {Object::create(model, {}), &net->getObjects()},
    };
    std::vector<std::uint32_t> held;
    for (auto const& [proxy, map] : parked) {
      // Converted before it is added, because the map parks what is a proxy at that moment. The
      // count is read in between, so it does not include the map's hold and must be reached again
      // once the network lets go.
      proxy.impl()->convertToProxy(proxyId(u"parked"));
      held.push_back(proxy.impl()->useCount());
      map->getGenericInterface()->genericAdd(proxy);
      ASSERT_EQ(stored(*map), Elements{proxy});
    }
    row.empty(net);
    for (std::size_t i = 0; i < parked.size(); ++i) {
      auto const& [proxy, map] = parked[i];
      EXPECT_EQ(stored(*map), Elements{}) << i;
      EXPECT_EQ(proxy.impl()->useCount(), held[i]) << i;
      EXPECT_TRUE(proxy) << i;
    }
  }
}

// --- doDestroy

TEST_F(Hooks, DestroyingARoadDestroysItsChildrenButNotItsProxies) {
  Road const r = Road::create(model, {});
  RoadSegment const s1 = RoadSegment::create(model, {});
  RoadSegment const s2 = RoadSegment::create(model, {});
  RoadSegment const proxy = RoadSegment::create(model, {});
  proxy->convertToProxy(proxyId(u"segment"));
  RoadSegmentNode const sn = RoadSegmentNode::create(model, {});
  r->getRoadSegmentsMutable().add(s1);
  // The proxy goes in raw between the two real segments. The destruction has to pass over it and
  // still reach the second segment behind it.
  rawAdd(r, r->getRoadSegments(), proxy);
  r->getRoadSegmentsMutable().add(s2);
  rawAdd(r, r->getRoadSegmentNodes(), sn);
  s1->setStartNode(sn);
  s2->setEndNode(sn);
  JournalScope const scope;
  r->doDestroy(true, true);
  EXPECT_FALSE(s1);
  EXPECT_FALSE(s2);
  EXPECT_FALSE(sn);
  EXPECT_TRUE(proxy);
  EXPECT_FALSE(r->hasRoadSegments());
  EXPECT_FALSE(r->hasRoadSegmentNodes());
  EXPECT_TRUE(r);
  // An invalid element can still be read while a handle keeps it alive; its links to the destroyed
  // sibling must be gone on both sides.
  EXPECT_FALSE(s1->hasStartNode());
  EXPECT_FALSE(sn->hasOutgoingRoadSegments());
  // The two segments and their node. The proxy is not counted, and neither is the road, which this
  // call leaves valid.
  EXPECT_EQ(journal().count(Ev::Destroyed), 3u);
}

TEST_F(Hooks, ANetworksGeographicReferenceIsDestroyedWhenValid) {
  RoadNetwork const net = RoadNetwork::create(model, {});
  {
    JournalScope const scope;
    net->doDestroy(true, true);
    EXPECT_TRUE(announcedByHooks().empty()) << "no reference, no announcement";
  }
  GeoReference const geo = GeoReference::create(model, {});
  net->setGeoReference(geo);
  // Invalidated behind the network's back, so the reference still points at it.
  platform::probe::invalidate(geo);
  {
    JournalScope const scope;
    net->doDestroy(true, true);
    EXPECT_TRUE(announcedByHooks().empty());
    EXPECT_EQ(net->getGeoReference().impl(), geo.impl()) << "an invalid child is left in place";
  }
  GeoReference const geo2 = GeoReference::create(model, {});
  // The raw setter replaces the invalid child, so the last round starts from a valid one.
  net->basicSetGeoReference(geo2);
  JournalScope const scope;
  net->doDestroy(true, true);
  EXPECT_EQ(announcedByHooks(), std::vector<long>{1});
  EXPECT_FALSE(geo2);
  EXPECT_FALSE(net->hasGeoReference());
}

TEST_F(Hooks, DestroyingAnElementBreaksItsCycles) {
  std::size_t const live = platform::probe::liveElements();
  {
    kelv::Model const world = kelv::Model::create(u"world");
    RoadNetwork const net = RoadNetwork::create(world, {});
    Node const a = Node::create(world, {});
    Node const b = Node::create(world, {});
    Road const r = Road::create(world, {});
    a->setID(1);
    b->setID(2);
    net->getNodes().getGenericInterface()->genericAdd(a);
    net->getNodes().getGenericInterface()->genericAdd(b);
    net->getRoads().getGenericInterface()->genericAdd(r);
    r->setStartNode(a);
    r->setEndNode(b);
    RoadSegment const s = RoadSegment::create(world, {});
    RoadSegmentNode const sn = RoadSegmentNode::create(world, {});
    r->getRoadSegmentsMutable().add(s);
    rawAdd(r, r->getRoadSegmentNodes(), sn);
    s->setStartNode(sn);
    // Destroying one node must clear the road's reference to it and leave the other end untouched.
    a->destroy();
    EXPECT_FALSE(r->hasStartNode());
    EXPECT_EQ(r->getEndNode(), b);
    net->destroy();
    EXPECT_FALSE(r);
    EXPECT_FALSE(b->hasIncomingRoads());
  }
  // No general clean-up is done here: the two destroy calls alone have to break the cycles among
  // road, nodes, segment and segment node, or elements would outlive the block.
  EXPECT_EQ(platform::probe::liveElements(), live);
}

// A destruction that fails part-way leaves what is still linked valid or invalid, never freed;
// destroying what is left afterwards releases everything.
TEST_F(Hooks, AFailedDestructionLeavesNothingDangling) {
  std::size_t const live = platform::probe::liveElements();
  int failures = 0;
  for (int point = 0; point < static_cast<int>(Point::Count); ++point) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(platform::probe::name(static_cast<Point>(point))) + " #" +
                   std::to_string(nth));
      bool failed = false;
      {
        kelv::Model const world = kelv::Model::create(u"world");
        Road const r = Road::create(world, {});
        Node const a = Node::create(world, {});
        Node const b = Node::create(world, {});
        r->setStartNode(a);
        r->setEndNode(b);
        std::vector<RoadSegmentNode> nodes;
        for (int i = 0; i < 3; ++i) {
          nodes.push_back(RoadSegmentNode::create(world, {}));
          rawAdd(r, r->getRoadSegmentNodes(), nodes.back());
        }
        // Two segments chained over three nodes, 0 to 1 and 1 to 2. The middle node is listed by
        // both, once incoming and once outgoing, so a failure between the two segments leaves it
        // half severed. The lanes add a further level of containment.
        for (int i = 0; i < 2; ++i) {
          RoadSegment const s = RoadSegment::create(world, {});
          r->getRoadSegmentsMutable().add(s);
          s->setStartNode(nodes[i]);
          s->setEndNode(nodes[i + 1]);
          s->getLanesMutable().add(LaneDriving::create(world, {}));
        }
        try {
          ScopedFault const fault(static_cast<Point>(point), nth);
          r->destroy();
        } catch (std::runtime_error const&) {
          failed = true;
        }
        // Reading every element's container and every entry of the nodes touches only live
        // memory (the sanitizers check it).
        for (kelv::ModelElement const& e : world->getElements()) {
          (void)e.impl()->container();
        }
        for (Node const& n : {a, b}) {
          for (auto const* roads : {&n->getOutgoingRoads(), &n->getIncomingRoads()}) {
            for (kelv::ModelElement const& entry : stored(*roads)) {
              EXPECT_TRUE(entry.impl() == r.impl() || !entry) << "only the road, or invalid";
            }
          }
        }
        // Finishes what the failed destruction left over. Only then can the live count return to
        // the baseline, as the remaining links would keep elements alive.
        destroyAll(world);
        if (!failed) {
          EXPECT_FALSE(r);
          EXPECT_FALSE(a->hasOutgoingRoads());
        }
      }
      EXPECT_EQ(platform::probe::liveElements(), live) << "nothing leaked";
      if (!failed) {
        break;
      }
      ++failures;
    }
  }
  EXPECT_GT(failures, 20) << "the destruction passes many fault points";
}

// --- invalidate

TEST_F(Hooks, InvalidationTellsTheHookOfEveryOwnedCollectionInOrder) {
  Road const r = Road::create(model, {});
  {
    platform::probe::CallbackRecorder const recorder;
    r->invalidate();
    using Call = platform::probe::CallbackRecorder::Call;
    // The order is fixed: both centre sequences, then the segments, then their nodes. The road is
    // fresh, so empty collections are reported too, whereas the start and end node, being single
    // references, do not appear.
    EXPECT_EQ(recorder.calls(), (std::vector<Call>{{r.impl(), &r->getCentersX()},
                                                   {r.impl(), &r->getCentersY()},
                                                   {r.impl(), &r->getRoadSegments()},
                                                   {r.impl(), &r->getRoadSegmentNodes()}}));
  }
  EXPECT_FALSE(r);

  LaneDriving const lane = LaneDriving::create(model, {});
  {
    platform::probe::CallbackRecorder const recorder;
    lane->invalidate();
    ASSERT_EQ(recorder.calls().size(), 1u) << "the inherited Color";
    EXPECT_EQ(recorder.calls()[0].collection, &lane->getColor());
  }
  Node const n = Node::create(model, {});
  // The recorder's scope is over, so no callback is installed; invalidating an element must work
  // without one.
  ASSERT_EQ(kelv::ElementImpl::m_callback, nullptr);
  n->invalidate();
  EXPECT_FALSE(n);
}

}  // namespace
