// The backing-store manager: attachment to named stores, the model-wide operations it passes
// on, and the look-ups by box and by identifier, in memory and through a store.
#include <gtest/gtest.h>

#include <algorithm>
#include <kst_datasource/data_source.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include "support.hpp"

namespace {

using namespace model_test;

using Ids = std::vector<unsigned long>;

template <class X>
Ids idsOf(std::vector<X> const& elements) {
  Ids ids;
  for (X const& element : elements) {
    ids.push_back(element->getID());
  }
  return ids;
}

// A model with a manager, nodes and roads made one by one. Destroying the model's contents at
// the end breaks the road-node cycles.
struct World {
  World() { (void)M(); }
  ~World() { model->destroyAllContents(); }
  Node node(unsigned long id, double x, double y) {
    Node n = Node::create(model, {});
    n->setID(id);
    n->setPosition({x, y, 0});
    return n;
  }
  Road road(unsigned long id, Node const& from, Node const& to) {
    Road r = Road::create(model, {});
    r->setID(id);
    r->setStartNode(from);
    r->setEndNode(to);
    return r;
  }
  Object object(unsigned long id, double x, double y) {
    Object o = Object::create(model, {});
    o->setID(id);
    o->setPosition(x, y, 0);
    return o;
  }
  kelv::Model model = kelv::Model::create(u"store");
  BackingStoreManager manager = BackingStoreManager::create(model, {});
};

// --- Look-ups by box

// Inside the box [0, 10] x [0, 10]: nodes 1, 3 and 5 (5 on its corner); outside: 2 and 4.
struct Boxed : World {
  Boxed() {
    Node const n1 = node(1, 5, 5), n2 = node(2, 20, 5), n3 = node(3, 1, 9), n4 = node(4, 30, 30),
               n5 = node(5, 10, 0);
    road(10, n1, n2);  // from inside to outside
    road(11, n1, n3);  // both ends inside
    road(12, n3, n3);  // a loop inside
    road(13, n2, n4);  // outside
    road(14, n4, n5);  // from outside to the corner
  }
};

TEST(BoxLookUps, FindWhatLiesInTheBoxEdgesIncluded) {
  struct Case {
    char const* what;
    double xMin, xMax, yMin, yMax;
    Ids nodes, roads;
  } const cases[] = {
      {"the box", 0, 10, 0, 10, {1, 3, 5}, {10, 11, 12, 14}},
      {"an empty x range", 10, 0, 0, 10, {}, {}},
      {"an empty y range", 0, 10, 10, 0, {}, {}},
      {"a point box on a node", 20, 20, 5, 5, {2}, {10, 13}},
      {"everything", -100, 100, -100, 100, {1, 2, 3, 4, 5}, {10, 11, 12, 13, 14}},
      {"nothing there", 40, 50, 40, 50, {}, {}},
  };
  Boxed w;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(idsOf(w.manager->findNodesByLocation(c.xMin, c.xMax, c.yMin, c.yMax)), c.nodes);
    EXPECT_EQ(idsOf(w.manager->findRoadsByNodeLocation(c.xMin, c.xMax, c.yMin, c.yMax)), c.roads);
    EXPECT_EQ(w.manager->findRoadIDsByNodeLocation(c.xMin, c.xMax, c.yMin, c.yMax), c.roads);
  }
}

// Roads come in the order they were created, whatever the order of their nodes and of the
// roads at a node.
TEST(BoxLookUps, RoadsComeInCreationOrderWhateverTheOrderOfTheirNodes) {
  World w;
  Node const late = w.node(2, 1, 1);
  Node const early = w.node(1, 2, 2);
  Road const first = Road::create(w.model, {});
  Road const second = Road::create(w.model, {});
  first->setID(7);
  second->setID(3);
  // The second road joins the nodes' sequences before the first.
  second->setStartNode(early);
  second->setEndNode(late);
  first->setStartNode(late);
  first->setEndNode(early);
  EXPECT_EQ(w.manager->findRoadIDsByNodeLocation(0, 5, 0, 5), (Ids{7, 3}));
}

TEST(BoxLookUps, ObjectsAreFoundByTheirOwnPositionsNotAsNodes) {
  World w;
  // Elements nobody holds are gone.
  Elements const held = {w.node(1, 5, 5), w.object(7, 5, 5), w.object(8, 50, 5),
                         w.object(9, 0, 10)};
  EXPECT_EQ(idsOf(w.manager->findObjectsByLocation(0, 10, 0, 10)), (Ids{7, 9}));
  EXPECT_EQ(idsOf(w.manager->findNodesByLocation(0, 10, 0, 10)), (Ids{1}));
}

// The first look-up indexes the positions; setPosition writes them outside any transaction, and
// the next look-up must still see where each element is now.
TEST(BoxLookUps, AnElementMovedBySetPositionIsFoundAtItsNewPlaceOnly) {
  World w;
  Node const node = w.node(1, 0, 0);
  Object const object = w.object(2, 0, 0);
  ASSERT_EQ(idsOf(w.manager->findNodesByLocation(-1, 1, -1, 1)), (Ids{1}));
  ASSERT_EQ(idsOf(w.manager->findObjectsByLocation(-1, 1, -1, 1)), (Ids{2}));
  node->setPosition({50, 60, 0});
  object->setPosition(50, 60, 0);
  EXPECT_EQ(idsOf(w.manager->findNodesByLocation(49, 51, 59, 61)), (Ids{1}));
  EXPECT_EQ(idsOf(w.manager->findObjectsByLocation(49, 51, 59, 61)), (Ids{2}));
  EXPECT_TRUE(w.manager->findNodesByLocation(-1, 1, -1, 1).empty());
  EXPECT_TRUE(w.manager->findObjectsByLocation(-1, 1, -1, 1).empty());
}

// --- Look-ups by identifier

TEST(IdentifierLookUps, EachValueAddsItsMatchesInInputOrder) {
  World w;
  Node const n1 = w.node(1, 0, 0), n2 = w.node(2, 1, 1);
  Road const r7 = w.road(7, n1, n2), r8 = w.road(8, n2, n1);
  r7->setDSID(80);
  r8->setDSID(7);
  Object const o = w.object(4, 0, 0);
  EXPECT_EQ(w.manager->findRoadByIDs({7, 99, 7}), (std::vector<Road>{r7, r7}));
  EXPECT_EQ(w.manager->findRoadByIDs({8, 7}), (std::vector<Road>{r8, r7}));
  EXPECT_EQ(w.manager->findRoadByDSIDs({7}), std::vector<Road>{r8}) << "DSID, not ID";
  EXPECT_EQ(w.manager->findRoadByDSIDs({80, 8}), std::vector<Road>{r7});
  EXPECT_EQ(w.manager->findNodeByIDs({2, 1, 3}), (std::vector<Node>{n2, n1}));
  EXPECT_EQ(w.manager->findObjectByIDs({4}), std::vector<Object>{o});
  EXPECT_TRUE(w.manager->findObjectByIDs({1}).empty());

  // A value two elements carry adds both.
  Node const twin = w.node(1, 3, 3);
  EXPECT_EQ(w.manager->findNodeByIDs({1}), (std::vector<Node>{n1, twin}));
}

TEST(IdentifierLookUps, SegmentsAreFoundWhicheverRoadOwnsThem) {
  World w;
  Node const a = w.node(1, 0, 0), b = w.node(2, 1, 1);
  Road const first = w.road(1, a, b), second = w.road(2, b, a);
  first->createAllRoadSegmentNodes({1, 2});
  first->createAllRoadSegments({5}, {1}, {2});
  second->createAllRoadSegmentNodes({1, 2});
  second->createAllRoadSegments({6, 5}, {1, 1}, {2, 2});
  std::vector<RoadSegment> const found = w.manager->findRoadSegmentByIDs({5, 6});
  ASSERT_EQ(idsOf(found), (Ids{5, 5, 6}));
  EXPECT_EQ(found[0].impl(), entries(first->getRoadSegments())[0].impl());
  EXPECT_EQ(found[1].impl(), entries(second->getRoadSegments())[1].impl());
}

// An empty list runs no query: an armed query fault stays unfired.
TEST(IdentifierLookUps, AnEmptyListRunsNoQuery) {
  World w;
  ScopedFault const fault(Point::QueryExecute, 1);
  EXPECT_TRUE(w.manager->findNodeByIDs({}).empty());
  EXPECT_TRUE(w.manager->findRoadByIDs({}).empty());
  EXPECT_TRUE(w.manager->findRoadByDSIDs({}).empty());
  EXPECT_TRUE(w.manager->findRoadSegmentByIDs({}).empty());
  EXPECT_TRUE(w.manager->findObjectByIDs({}).empty());
  EXPECT_THROW(w.manager->findNodeByIDs({1}), std::runtime_error);
}

TEST(LookUps, OnAnInvalidModelRaiseNoModel) {
  World w;
  w.node(1, 0, 0);
  kelv::Model const model = w.model;
  platform::probe::invalidate(model);
  expectRaises<tqk::query::NoModel>([&] { w.manager->findNodesByLocation(0, 1, 0, 1); });
  expectRaises<tqk::query::NoModel>([&] { w.manager->findRoadIDsByNodeLocation(0, 1, 0, 1); });
  expectRaises<tqk::query::NoModel>([&] { w.manager->findNodeByIDs({1}); });
}

// --- Data stores

// The store attachments of the model, in order: their names and options.
std::vector<std::string> attachments(kelv::Model const& model) {
  std::vector<std::string> found;
  for (auto const& event : journal().events()) {
    if (event.kind == Ev::DataSourceCreate && event.subject == model.impl()) {
      found.push_back(event.text);
    }
  }
  return found;
}

TEST(DataStores, AttachmentsPassTheNameTheModelAndTheirOptions) {
  World w;
  JournalScope const scope;
  w.manager->attachAndSyncWithDataStore(u"db");
  w.manager->attachAndSyncWithModelAndDatasource(u"other db/../x");
  EXPECT_EQ(attachments(w.model), (std::vector<std::string>{"db|0 1 0", "other db/../x|2 1 0"}));
  auto const* source = dynamic_cast<kst_datasource::DataSource*>(w.model->getDataSource());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->storeName(), u"other db/../x");
  w.manager->resetDataSource();
  EXPECT_EQ(w.model->getDataSource(), nullptr);
}

TEST(DataStores, OneStorePerName) {
  World w, v;
  auto storeOf = [](World const& world) {
    return dynamic_cast<kst_datasource::DataSource&>(*world.model->getDataSource()).store();
  };
  w.manager->attachAndSyncWithDataStore(u"a");
  v.manager->attachAndSyncWithDataStore(u"b");
  EXPECT_NE(storeOf(w), storeOf(v));
  v.manager->attachAndSyncWithModelAndDatasource(u"a");
  EXPECT_EQ(storeOf(w), storeOf(v));
}

TEST(DataStores, AFailedAttachmentRaisesAndAttachesNothing) {
  World w;
  {
    ScopedFault const fault(Point::DataSourceCreate, 1);
    EXPECT_THROW(w.manager->attachAndSyncWithDataStore(u"x"), std::runtime_error);
  }
  EXPECT_EQ(w.model->getDataSource(), nullptr);
  w.manager->attachAndSyncWithDataStore(u"x");
  {
    ScopedFault const fault(Point::DataSourceCreate, 1);
    EXPECT_THROW(w.manager->attachAndSyncWithModelAndDatasource(u"y"), std::runtime_error);
  }
  EXPECT_EQ(dynamic_cast<kst_datasource::DataSource&>(*w.model->getDataSource()).storeName(), u"x");
}

// With a store attached, the look-ups run through it and give what the elements in memory
// give; the box reaches it as each axis's upper bound before its lower bound.
TEST(DataStores, LookUpsRunThroughTheAttachedStore) {
  Boxed w;
  Ids const inMemory = w.manager->findRoadIDsByNodeLocation(0, 10, 0, 10);
  w.manager->attachAndSyncWithDataStore(u"boxed");
  JournalScope const scope;
  EXPECT_EQ(w.manager->findRoadIDsByNodeLocation(0, 10, 0, 10), inMemory);
  EXPECT_EQ(idsOf(w.manager->findObjectsByLocation(0, 10, 0, 10)), Ids{});
  EXPECT_EQ(idsOf(w.manager->findRoadByIDs({12})), Ids{12});
  std::vector<std::pair<std::string, long>> constraints;
  for (auto const& event : journal().events()) {
    if (event.kind == Ev::DataSourceConstraint) {
      constraints.emplace_back(event.text, event.number);
    }
  }
  std::vector<std::pair<std::string, long>> const box = {
      {"PositionX", 5}, {"PositionX", 3}, {"PositionY", 5}, {"PositionY", 3}};
  std::vector<std::pair<std::string, long>> expected = box;
  expected.insert(expected.end(), box.begin(), box.end());
  expected.emplace_back("ID", 0);
  EXPECT_EQ(constraints, expected);
}

// --- Model-wide operations

TEST(ModelWide, DestroyAllContentsLeavesTheModelEmptyAndTheManagerInvalid) {
  World w;
  Node const a = w.node(1, 0, 0), b = w.node(2, 1, 1);
  Road const road = w.road(1, a, b);
  road->createAllRoadSegmentNodes({1});
  BackingStoreManager const manager = w.manager;
  manager->destroyAllContents();
  EXPECT_EQ(w.model->size(), 0u);
  EXPECT_TRUE(w.model->getTopLevelElements().empty());
  for (kelv::ModelElement const& element : Elements{manager, a, b, road}) {
    EXPECT_FALSE(element);
  }
  EXPECT_TRUE(a->getOutgoingRoads().empty()) << "destruction breaks the road-node links";
}

}  // namespace
