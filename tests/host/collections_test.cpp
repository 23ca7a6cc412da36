// The framework's collection classes as the host meets them: "size", "values", "element" and
// "add" on the collection objects that properties answer, called through the host session
// with the host's argument conversion. The program links the product for the model code and
// opens it as the host does; both are one instance.
#include <gtest/gtest.h>

#include <boost/uuid/nil_generator.hpp>
#include <cmath>
#include <limits>
#include <platform/probe/faults.hpp>
#include <platform/probe/host.hpp>
#include <platform/probe/host_session.hpp>
#include <roadnetwork/host/wrapper.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <vector>
#include <vobj/classes.hpp>
#include <vobj/factory.hpp>
#include <vobj/objects.hpp>

#include "host_fixture.hpp"

namespace {

namespace host = platform::probe::host;
namespace vi = tq::kelv::vi;
namespace rn = driving::roadnetwork;
using matrix::from_veltra;
using vobj::internal::makeInterned;

char const kNetwork[] = "driving.roadnetwork.RoadNetwork";
char const kGeo[] = "driving.roadnetwork.GeoReference";

class Collections : public HostModelTest {
 public:
  void SetUp() override {
    HostModelTest::SetUp();
    host::Outcome made = session->construct(kNetwork, {model.get()});
    ASSERT_EQ(made.errorId(), "ok");
    network = std::move(made.outs.front());
  }

  tq::kelv::Model nativeModel() const { return element()->getModel(); }
  rn::RoadNetwork element() const {
    return vi::elementFromHostArray<rn::RoadNetwork>(network.get());
  }

  // The network's collection object of the property.
  from_veltra collection(char const* property) const {
    host::Outcome got = session->getProperty(network.get(), property);
    EXPECT_EQ(got.errorId(), "ok") << property;
    return got.ok() ? std::move(got.outs.front()) : from_veltra();
  }
  // Nodes 10, 20 and 30, made by the host call that fills the map.
  void threeNodes() const {
    std::vector<from_veltra> names;
    for (char16_t const* name : {u"a", u"b", u"c"}) {
      names.push_back(host::str(name));
    }
    from_veltra const ids = host::u64({30, 10, 20});
    from_veltra const cells = host::cell(std::move(names));
    from_veltra const positions = host::num({1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(
        session->call("createAllNodes", {network.get(), ids.get(), cells.get(), positions.get()})
            .errorId(),
        "ok");
  }
  static host::Outcome call(char const* method, vxArray_tag const* object,
                            vxArray_tag const* input = nullptr) {
    std::vector<vxArray_tag const*> args{object};
    if (input != nullptr) {
      args.push_back(input);
    }
    return session->call(method, args);
  }
  static std::uint64_t sizeOf(vxArray_tag const* object) {
    host::Outcome const got = call("size", object);
    EXPECT_EQ(got.errorId(), "ok");
    return got.ok() ? host::u64s(got.out()).at(0) : 0;
  }

  // A native road as a host object of a class the host knows, so that the host passes it as
  // an element; the binding holds one reference, as the frame's bindings do.
  static from_veltra hostObjectOf(tq::kelv::ModelElement const& e) {
    auto const [value, fresh] = vobj::factory::basic::BindingRegistry::announce(
        static_cast<tq::kelv::ElementImpl const*>(e.impl()), makeInterned("tq.kelv.ModelElement"));
    if (fresh) {
      e.impl()->addRef();
    }
    return from_veltra(value);
  }

  from_veltra network;
};

TEST_F(Collections, AMapAnswersItsSizeAndValuesInKeyOrder) {
  threeNodes();
  from_veltra const nodes = collection("Nodes");
  EXPECT_EQ(sizeOf(nodes.get()), 3u);
  host::Outcome const values = call("values", nodes.get());
  ASSERT_EQ(values.errorId(), "ok");
  EXPECT_EQ(values.out()->dims, (std::vector<std::size_t>{1, 3}));
  // Values are a result of elements: an array of the class they share, whose objects keep
  // their own classes.
  EXPECT_EQ(host::className(values.out()), "driving.roadnetwork.Node");
  std::vector<unsigned long> ids;
  for (std::size_t i = 0; i < 3; ++i) {
    vobj::KLSInterfacePtr const o = qbGetArrayElement(values.out(), i);
    EXPECT_EQ(o->className().str(), "driving.roadnetwork.Node");
    ids.push_back(vi::elementFromInterface<rn::Node>(o.get())->getID());
  }
  EXPECT_EQ(ids, (std::vector<unsigned long>{10, 20, 30}));
  // Element i counts from 1 and answers the object values gives at i.
  for (double i : {1.0, 2.0, 3.0}) {
    from_veltra const index = host::num({i});
    host::Outcome const one = call("element", nodes.get(), index.get());
    ASSERT_EQ(one.errorId(), "ok") << i;
    vobj::KLSInterfacePtr const o =
        qbGetArrayElement(values.out(), static_cast<std::size_t>(i) - 1);
    EXPECT_EQ(host::elementOf(one.out()), o->native()) << i;
    EXPECT_EQ(host::className(one.out()), "driving.roadnetwork.Node") << i;
  }
  // The host converts an int32 index to the declared "double scalar".
  from_veltra const two = host::i32({2});
  EXPECT_EQ(host::elementOf(call("element", nodes.get(), two.get()).out()),
            host::elementOf(call("element", nodes.get(), host::num({2}).get()).out()));
}

TEST_F(Collections, AnIndexOutsideOneToSizeIsAnInvalidValue) {
  threeNodes();
  from_veltra const nodes = collection("Nodes");
  from_veltra const roads = collection("Roads");
  for (double bad : {0.0, 4.0, -1.0, 1.5, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    from_veltra const index = host::num({bad});
    EXPECT_EQ(call("element", nodes.get(), index.get()).errorId(), "tqk:messages:InvalidValue")
        << bad;
  }
  from_veltra const first = host::num({1});
  EXPECT_EQ(call("element", roads.get(), first.get()).errorId(), "tqk:messages:InvalidValue");
}

TEST_F(Collections, AnEmptyMapGivesAnEmptyArrayOfItsElementClass) {
  from_veltra const roads = collection("Roads");
  EXPECT_EQ(sizeOf(roads.get()), 0u);
  host::Outcome const values = call("values", roads.get());
  ASSERT_EQ(values.errorId(), "ok");
  EXPECT_EQ(vxGetElementCount(values.out()), 0u);
  EXPECT_EQ(host::className(values.out()), "driving.roadnetwork.Road");
}

TEST_F(Collections, AddGoesThroughTheCollectionsOwnAdd) {
  from_veltra const roads = collection("Roads");
  rn::Road const road = rn::Road::create(nativeModel(), boost::uuids::nil_uuid());
  road->setID(7);
  from_veltra const object = hostObjectOf(road);
  ASSERT_EQ(call("add", roads.get(), object.get()).errorId(), "ok");
  EXPECT_EQ(sizeOf(roads.get()), 1u);
  EXPECT_EQ(element()->getRoads().size(), 1u);
  from_veltra const first = host::num({1});
  EXPECT_EQ(host::elementOf(call("element", roads.get(), first.get()).out()),
            static_cast<tq::kelv::ElementImpl const*>(road.impl()));

  // The map's class test: another class is refused by the collection, nothing added.
  host::Outcome const made = session->construct(kGeo, {model.get()});
  ASSERT_EQ(made.errorId(), "ok");
  EXPECT_EQ(call("add", roads.get(), made.out()).errorId(),
            "tqk:messages:CannotAddIncompatibleTypes");
  // An object bound to no element, or to a destroyed one, is no value to add.
  rn::Road const dead = rn::Road::create(nativeModel(), boost::uuids::nil_uuid());
  dead->setID(8);
  from_veltra const deadObject = hostObjectOf(dead);
  dead->destroy();
  from_veltra const none = host::emptyOf("tq.kelv.ModelElement");
  for (vxArray_tag const* bad : {deadObject.get(), none.get()}) {
    EXPECT_EQ(call("add", roads.get(), bad).errorId(), "tqk:messages:InvalidValue");
  }
  // Something of no element class is the host's refusal.
  from_veltra const number = host::num({3});
  EXPECT_EQ(call("add", roads.get(), number.get()).errorId(), "host:CannotConvert");
  EXPECT_EQ(element()->getRoads().size(), 1u);
  ASSERT_TRUE(session->release(object.get()).ok());
  ASSERT_TRUE(session->release(deadObject.get()).ok());
  ASSERT_TRUE(session->release(made.out()).ok());
}

// Each attempt offers a new road; a failure leaves the map and the road as they were.
TEST_F(Collections, AFailedAddLeavesTheCollectionAsItWas) {
  from_veltra const roads = collection("Roads");
  using platform::probe::Point;
  int failures = 0;
  unsigned long id = 100;
  for (Point const point : {Point::Modifying, Point::NotifyModifying, Point::TxCommit}) {
    for (int nth = 1;; ++nth) {
      rn::Road const road = rn::Road::create(nativeModel(), boost::uuids::nil_uuid());
      road->setID(++id);
      from_veltra const object = hostObjectOf(road);
      std::size_t const before = element()->getRoads().size();
      host::Outcome added;
      {
        platform::probe::ScopedFault const fault(point, nth);
        added = call("add", roads.get(), object.get());
      }
      ASSERT_TRUE(session->release(object.get()).ok());
      if (added.ok()) {
        break;
      }
      ++failures;
      std::string const at = std::string(platform::probe::name(point)) + " #" + std::to_string(nth);
      EXPECT_EQ(added.errorId(), "std:injected fault") << at;
      EXPECT_EQ(element()->getRoads().size(), before) << at;
      EXPECT_EQ(road.impl()->basicContainer(), nullptr) << at;
    }
  }
  EXPECT_GT(failures, 0);
}

TEST_F(Collections, ADeadOwnerOrAnEmptyObjectRaisesInvalidHandle) {
  from_veltra const roads = collection("Roads");
  from_veltra const empty = host::emptyOf("tq.kelv.Map");
  element()->destroy();
  from_veltra const first = host::num({1});
  for (vxArray_tag const* object : {roads.get(), empty.get()}) {
    EXPECT_EQ(call("size", object).errorId(), "VELTRA:class:InvalidHandle");
    EXPECT_EQ(call("values", object).errorId(), "VELTRA:class:InvalidHandle");
    // Before the index is read.
    EXPECT_EQ(call("element", object, first.get()).errorId(), "VELTRA:class:InvalidHandle");
  }
}

TEST_F(Collections, PrimitiveSequencesAnswerNumbersInTheirOrder) {
  rn::MapMatching const matching = rn::MapMatching::create(nativeModel(), boost::uuids::nil_uuid());
  rn::Center const center = rn::Center::create(nativeModel(), boost::uuids::nil_uuid());
  from_veltra const ids(
      vi::arrayOf(vi::spec::PrimitiveCollection::out(&matching->getFoundRoadIDs())));
  from_veltra const latitude(
      vi::arrayOf(vi::spec::PrimitiveCollection::out(&center->getLatitude())));
  ASSERT_EQ(host::className(ids.get()), "tq.kelv.PrimitiveSequence");
  std::uint32_t const held = center->useCount();

  struct Row {
    vxArray_tag const* object;
    std::vector<double> added;
    int classId;
  };
  Row const rows[] = {{ids.get(), {30, 10, 20}, vxUINT64_CLASS},
                      {latitude.get(), {1.5, -2.5, 1.5}, vxDOUBLE_CLASS}};
  for (Row const& row : rows) {
    host::Outcome const none = call("values", row.object);
    ASSERT_EQ(none.errorId(), "ok");
    EXPECT_EQ(vxGetElementCount(none.out()), 0u);
    EXPECT_EQ(vxClassID(none.out()), row.classId);
    for (double value : row.added) {
      from_veltra const one = host::num({value});
      ASSERT_EQ(call("add", row.object, one.get()).errorId(), "ok") << value;
    }
    EXPECT_EQ(sizeOf(row.object), 3u);
    host::Outcome const values = call("values", row.object);
    ASSERT_EQ(values.errorId(), "ok");
    EXPECT_EQ(vxClassID(values.out()), row.classId);
    EXPECT_EQ(values.out()->dims, (std::vector<std::size_t>{3, 1}));
    EXPECT_EQ(host::doubles(values.out()), row.added);
    from_veltra const second = host::num({2});
    host::Outcome const element = call("element", row.object, second.get());
    ASSERT_EQ(element.errorId(), "ok");
    EXPECT_EQ(vxClassID(element.out()), row.classId);
    EXPECT_EQ(host::doubles(element.out()), std::vector<double>{row.added[1]});
    // What does not convert to the element type changes nothing.
    from_veltra const text = host::str(u"x");
    from_veltra const two = host::num({1, 2});
    for (vxArray_tag const* bad : {text.get(), two.get()}) {
      EXPECT_EQ(call("add", row.object, bad).errorId(), "tqk:messages:InvalidValue");
    }
    EXPECT_EQ(sizeOf(row.object), 3u);
  }
  from_veltra const negative = host::num({-1});
  EXPECT_EQ(call("add", ids.get(), negative.get()).errorId(), "tqk:messages:InvalidValue");
  EXPECT_EQ(matching->getFoundRoadIDs().size(), 3u);
  // Releasing the object drops the reference its binding took on the owner.
  ASSERT_TRUE(session->release(latitude.get()).ok());
  EXPECT_EQ(center->useCount(), held - 1);
}

TEST_F(Collections, EnumerationValuesComeThroughTheirMarshaler) {
  tq::kelv::PrimitiveSequence<rn::LaneType> lanes(tq::kelv::ModelElement::CollectionPrivateTag{},
                                                  nullptr, nullptr);
  lanes.push_back(static_cast<rn::LaneType>(3));
  lanes.push_back(static_cast<rn::LaneType>(1));
  from_veltra const object(vi::arrayOf(vi::spec::PrimitiveCollection::out(&lanes)));
  host::Outcome const values = call("values", object.get());
  ASSERT_EQ(values.errorId(), "ok");
  EXPECT_EQ(host::className(values.out()), "driving.roadnetwork.LaneType");
  EXPECT_EQ(host::int32s(values.out()), (std::vector<std::int32_t>{3, 1}));
  from_veltra const second = host::num({2});
  host::Outcome const element = call("element", object.get(), second.get());
  ASSERT_EQ(element.errorId(), "ok");
  EXPECT_EQ(host::className(element.out()), "driving.roadnetwork.LaneType");
  EXPECT_EQ(host::int32s(element.out()), std::vector<std::int32_t>{1});
  // A collection without property has no type to convert an added value to.
  EXPECT_EQ(call("add", object.get(), values.out()).errorId(), "tqk:messages:InvalidValue");
  EXPECT_EQ(lanes.size(), 2u);
  ASSERT_TRUE(session->release(object.get()).ok());
}

}  // namespace
