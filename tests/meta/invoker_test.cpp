// Reflective calls through the operations' invokers: one table over every operation with an
// invoker (its class, its checks, that a refused call reaches nothing and leaves every count
// as it was, that an accepted one reaches its own member), then the calls whose results and
// edge cases need a particular element.
#include <gtest/gtest.h>

#include <bx/i18n.hpp>
#include <cmath>
#include <roadnetwork/runtime/messages.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/model_impl.hpp>
#include <typeindex>
#include <vector>

#include "expected_registrations.hpp"
#include "expected_slots.hpp"

namespace {

namespace rn = driving::roadnetwork;
namespace meta = tq::kelv::meta;
namespace rt = roadnetwork::runtime;
using tq::kelv::ModelElement;
using tq::kelv::optional;
using tq::kelv::Value;

// Fixes every parameter of the exception template except the message tag, so a test names the
// error it expects by tag alone. Two tags give two distinct exception types, which lets a test
// tell a refused call from a value of the wrong type.
template <class Tag>
using ErrorOf = foundation::core::except::Exception<Tag, std::exception, void>;

// The operations the recording subclasses were called with, by name, in order.
std::vector<std::u16string>& calls() {
  // One list for the whole process, reached by the recording classes without any link to a test.
  // It outlives each test, so SetUp has to empty it before a test compares it.
  static std::vector<std::u16string> recorded;
  return recorded;
}

// Copies the name into the list, so the view need not outlive the call.
void record(std::u16string_view name) {
  calls().emplace_back(name);
}

// A new element of the implementation class Impl (a subclass of Handle's), created and
// announced in one transaction as X::create does.
template <class Impl, class Handle>
ModelElement makeElement(tq::kelv::Model const& model) {
  // Construction and announcement both lie between begin and commit. Impl needs a constructor
  // taking the model and an identifier; the recording classes get theirs by inheriting the
  // constructors of the class they extend.
  tq::kelv::Transaction transaction = model->beginTransaction(false);
  Handle const element(new Impl(model, uuids::uuid{}));
  element->notifyCreated();
  transaction.commit(optional<Value>());
  return element;
}

#include "invoker_recorders.inc"

rn::MetaPackageZorvani const& table() {
  return rn::MetaPackageZorvani::getInstance();
}

// An unknown name gives an empty handle and raises nothing, so a misspelt name here shows up only
// as a type that matches no argument.
meta::Type registryType(char16_t const* name) {
  return meta::MetaRegistry::getInstance().getType(name);
}

// A single value of a type no parameter has, without payload.
Value valueOf(meta::Type const& type, tq::kelv::ValueFlags flags) {
  Value value;
  value.meta.type = type;
  value.meta.flags = flags;
  return value;
}

// A value that each argument of `operation` accepts: a number or text of its type, a value of
// its class without element, an empty unmanaged sequence of its element type.
std::vector<Value> acceptedArguments(meta::Operation const& operation) {
  // One value for each argument, in declared order, so the result also has the right length. For
  // approxNorm, with two Real arguments, it is 1.5 and 1.5; for an operation without arguments it
  // is empty.
  std::vector<Value> values;
  for (meta::Argument const& argument : operation->getArguments()) {
    meta::Type const type = argument->getType();
    // The bound is tested before the type, because a many-valued Real argument needs a sequence
    // and would otherwise get a single boxed number.
    if (argument->getUpper() != 1) {
      Value sequence = valueOf(type, tq::kelv::VALUE_SEQUENCE);
      sequence.meta.setUnmanaged();
      values.push_back(std::move(sequence));
    } else if (type == registryType(u"Real")) {
      values.push_back(rt::detail::boxSingle<double>(type, 1.5));
    } else if (type == registryType(u"UInteger64")) {
      // The boxed C++ type has to be the one the invoker's signature uses for UInteger64, which is
      // unsigned long, as in Invoker<void, rn::LaneBase, unsigned long>.
      values.push_back(rt::detail::boxSingle<unsigned long>(type, 7));
    } else if (type == registryType(u"String")) {
      values.push_back(rt::detail::boxSingle<std::u16string>(type, u"text"));
    } else {
      // A value with the right class but no element counts as accepted: the checks look at type
      // and flags, and an empty handle is a legal argument.
      values.push_back(valueOf(type, tq::kelv::VALUE_SINGLE));
    }
  }
  return values;
}

// The one argument of the error, as text.
template <class Tag>
std::u16string argumentOf(ErrorOf<Tag> const& error) {
  // A message of another shape gives a placeholder text, so the caller's comparison fails with
  // something readable. The size is tested first, which keeps arguments[0] from being read when
  // there is none.
  auto const& arguments = error.GetBaseMsgIDObj().arguments;
  if (arguments.size() != 1 || !std::holds_alternative<std::u16string>(arguments[0])) {
    return u"<no text argument>";
  }
  return std::get<std::u16string>(arguments[0]);
}

std::string traceOf(meta_test::ExpectedInvoker const& row) {
  return std::string(row.className) + "." + row.operation;
}

using InvalidValue = ErrorOf<tqk::messages::InvalidValue>;
using Incompatible = ErrorOf<tqk::messages::CannotCastIncompatibleTypes>;

// Gives each test its own model and destroys at the end the elements made through it. Every
// element made here has one handle in made_, so reference counts are compared with a baseline
// taken after creation, not with a fixed number.
class Invokers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first call in the process builds the metamodel. Doing it here keeps that work out of the
    // counts a test takes.
    table();
    calls().clear();
  }
  void TearDown() override {
    for (ModelElement const& element : made_) {
      // keep stores a handle before its caller has checked it, so an entry can be empty when a
      // creation gave nothing.
      if (element) {
        element.impl()->destroy();
      }
    }
  }
  template <class X>
  X make() {
    X const element = X::create(model_, uuids::uuid{});
    made_.push_back(element);
    return element;
  }
  // Builds an element of a test's own implementation class and returns it under the public handle
  // type. The cast down from the general element is sound because Impl derives from Handle::Impl.
  template <class Impl, class Handle>
  Handle makeOwn() {
    ModelElement const element = makeElement<Impl, Handle>(model_);
    made_.push_back(element);
    return Handle(static_cast<typename Handle::Impl*>(element.impl()));
  }
  // For elements made outside make and makeOwn, such as those of makeRecording; passes the same
  // handle back so that the call can be nested in a declaration.
  ModelElement keep(ModelElement element) {
    made_.push_back(element);
    return element;
  }

  // Declared before made_, so the handles are released before the model when the fixture is
  // destroyed.
  tq::kelv::Model model_ = tq::kelv::Model::create(u"invokers");
  std::vector<ModelElement> made_;
};

TEST_F(Invokers, TheTableNamesFortyInvokerClassesForFortyEightOperations) {
  // Holds type_index because type_info itself can be neither copied nor ordered by a set.
  std::set<std::type_index> classes;
  int constInvokers = 0;
  for (auto const& row : meta_test::kExpectedInvokers) {
    classes.insert(*row.invokerType);
    constInvokers += row.isConst ? 1 : 0;
  }
  EXPECT_EQ(std::size(meta_test::kExpectedInvokers), 48u);
  // 48 rows less one for each of the eight pairs below leaves 40. Since the pairs explain the
  // whole difference, no other two operations share a class.
  EXPECT_EQ(classes.size(), 40u);
  EXPECT_EQ(constInvokers, 9);
  // The pairs of one class, each pair one signature.
  static constexpr std::pair<char const*, char const*> kShared[] = {
      {"findRoadByIDs", "findRoadByDSIDs"},
      {"attachAndSyncWithDataStore", "attachAndSyncWithModelAndDatasource"},
      {"resetDataSource", "destroyAllContents"},
      {"setLeftMarkingID", "setRightMarkingID"},
      {"findRoadsByNodeProximityInM", "findRoadsByNodeProximityInDeg"},
      {"predecessors", "successors"},
      {"setForwardIndexes", "setBackwardIndexes"},
      {"getForwardIndexes", "getBackwardIndexes"}};
  // Finds the row by operation name alone and gives null for a name without a row. The string_view
  // makes the comparison one of text; two plain character pointers would be compared by address.
  auto typeOf = [](std::string_view operation) -> std::type_info const* {
    for (auto const& row : meta_test::kExpectedInvokers) {
      if (operation == row.operation) {
        return row.invokerType;
      }
    }
    return nullptr;
  };
  for (auto const& [first, second] : kShared) {
    SCOPED_TRACE(first);
    ASSERT_NE(typeOf(first), nullptr);
    // Compares the type_info objects and not their addresses, since one type may be described by
    // more than one object.
    EXPECT_TRUE(*typeOf(first) == *typeOf(second));
  }
  // LaneBase's invokers serve every lane kind; LaneKnown's setColor is LaneKnown's own.
  EXPECT_TRUE(*typeOf("setLeftMarkingID") ==
              typeid(meta::Invoker<void, rn::LaneBase, unsigned long>));
  EXPECT_TRUE(*typeOf("approxNorm") ==
              typeid(meta::ConstInvoker<double, rn::MapMatching, double, double>));
}

// Every row: the operation's invoker is of the row's class; a call with a value too many or
// too few, on a null, foreign or destroyed target, or with wrong values raises and reaches
// nothing; a call with accepted values reaches the row's own operation. No count moves.
TEST_F(Invokers, EveryRowChecksBeforeItCallsAndReachesItsOwnOperation) {
  // No argument in the metamodel is of type Boolean or Integer, so values of these two types are
  // wrong for every parameter of every row.
  auto const boolean = registryType(u"Boolean");
  auto const integer = registryType(u"Integer");
  int unattached = 0;
  for (auto const& row : meta_test::kExpectedInvokers) {
    SCOPED_TRACE(traceOf(row));
    meta::Operation const operation = meta::Operation::of(table().slot(row.slot));
    ASSERT_TRUE(operation);
    // Guards against a shifted slot number, which would otherwise test another operation's invoker
    // under this row's name.
    ASSERT_EQ(operation->getName(), meta_test::utf16(row.operation));
    meta::AbstractMethodInvoker* const invoker = operation->getInvoker();
    if (!row.attached) {
      // Its class would have no written operations: no invoker, and a reflective call is
      // refused.
      EXPECT_EQ(invoker, nullptr);
      ++unattached;
      continue;
    }
    ASSERT_NE(invoker, nullptr);
    EXPECT_TRUE(typeid(*invoker) == *row.invokerType);

    ModelElement const target = keep(makeRecording(row.className, model_));
    ASSERT_TRUE(target);
    // Center derives directly from the framework's root class and serves as the target that
    // belongs to no row's class.
    ModelElement const foreign = make<rn::Center>();
    // Taken after made_ has its handle and before the first call, so any later difference is a
    // reference that a call kept.
    auto const targetCount = target.impl()->useCount();
    auto const operationCount = operation.impl()->useCount();
    // Starts each call with an empty result, so a refusal that had already written something would
    // be seen.
    auto refused = [&](ModelElement const& on, std::vector<Value> const& arguments) {
      optional<Value> result;
      EXPECT_THROW(invoker->invoke(result, on, arguments), InvalidValue);
      EXPECT_FALSE(result);
    };
    // The number of values is wrong on both sides of the arity: an operation with two arguments is
    // called with three and then with one. An operation without arguments has no smaller number to
    // try.
    refused(target, std::vector<Value>(row.arity + 1));
    if (row.arity > 0) {
      refused(target, std::vector<Value>(row.arity - 1));
    }
    // The arguments are acceptable in these two calls, so only the target can be the cause of the
    // refusal.
    refused(ModelElement(), acceptedArguments(operation));
    refused(foreign, acceptedArguments(operation));
    if (row.arity > 0) {
      // Wrong values everywhere: the rightmost is reported.
      std::vector<Value> wrong;
      // Fills all positions but the last. With three arguments the call gets Integer, Integer,
      // Boolean, and an error naming Boolean shows that checking starts from the right; with one
      // argument the loop adds nothing.
      for (unsigned i = 0; i + 1 < row.arity; ++i) {
        wrong.push_back(valueOf(integer, tq::kelv::VALUE_SINGLE));
      }
      wrong.push_back(rt::detail::boxSingle<bool>(boolean, true));
      optional<Value> result;
      try {
        invoker->invoke(result, target, wrong);
        ADD_FAILURE() << "wrong values were accepted";
      } catch (Incompatible const& error) {
        EXPECT_EQ(argumentOf(error), u"Boolean");
      }
      EXPECT_FALSE(result);
      // Only the last is wrong.
      std::vector<Value> lastWrong = acceptedArguments(operation);
      // back() needs at least one value, which the surrounding arity test ensures.
      lastWrong.back() = rt::detail::boxSingle<bool>(boolean, false);
      EXPECT_THROW(invoker->invoke(result, target, lastWrong), Incompatible);
    }
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(target.impl()->useCount(), targetCount);
    EXPECT_EQ(operation.impl()->useCount(), operationCount);

    {
      // The inner scope releases the result before the counts are compared, since a returned value
      // may hold a reference to an element.
      optional<Value> result;
      invoker->invoke(result, target, acceptedArguments(operation));
      // Compares the whole list, so exactly one call must have been made, to the operation of that
      // name. This is what tells apart predecessors and successors, whose invokers have the same
      // class.
      EXPECT_EQ(calls(), std::vector<std::u16string>{meta_test::utf16(row.operation)});
      // An operation without a declared type leaves the result empty; one with a type fills it,
      // even if the value holds no element.
      EXPECT_EQ(static_cast<bool>(result), static_cast<bool>(operation->getType()));
    }
    // Emptied so that the next check sees only what the repeated refusal might have recorded.
    calls().clear();
    // A target of another class after an accepted one is still refused.
    refused(foreign, acceptedArguments(operation));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(target.impl()->useCount(), targetCount);
    EXPECT_EQ(operation.impl()->useCount(), operationCount);

    // The handle stays non-null after this, so the refusal that follows must come from the state
    // of the element, not from a null test.
    target.impl()->destroy();
    refused(target, acceptedArguments(operation));
    EXPECT_TRUE(calls().empty());
  }
  // Every class has its written operations: a row without its invoker is a regression.
  EXPECT_EQ(unattached, 0) << "of " << std::size(meta_test::kExpectedInvokers) << " rows";
}

TEST_F(Invokers, OperationsWithoutInvokerAreRefusedAndAnEmptyResultIsNoRefusal) {
  auto const& m = table();
  rn::RoadNetwork const network = make<rn::RoadNetwork>();
  struct Case {
    meta::Operation const* operation;
    ModelElement target;
  };
  // The metamodel has 53 operations and the table above 48 rows; these are the other five. Two are
  // static, two have an output argument, and getDigraph has neither arguments nor a declared type.
  Case const cases[] = {{&m.o_LaneFactory_createLane, make<rn::LaneFactory>()},
                        {&m.o_MarkingFactory_createMarking, make<rn::MarkingFactory>()},
                        {&m.o_RoadNetwork_findIntersectionNode, network},
                        {&m.o_RoadNetwork_computePredecessorSuccessor, network},
                        {&m.o_RoadNetwork_getDigraph, network}};
  for (auto const& c : cases) {
    SCOPED_TRACE(bx::i18n::to_utf8((*c.operation)->getName()));
    EXPECT_EQ((*c.operation)->getInvoker(), nullptr);
    // getDigraph takes no arguments, so for it the empty list has the right length and the refusal
    // comes from the absent invoker alone.
    EXPECT_THROW(c.target.impl()->invoke(*c.operation, {}), InvalidValue);
  }
  rn::BackingStoreManager const manager = make<rn::BackingStoreManager>();
  ASSERT_NE(m.o_BackingStoreManager_resetDataSource->getInvoker(), nullptr);
  EXPECT_THROW(
      manager.impl()->invoke(m.o_BackingStoreManager_resetDataSource, std::vector<Value>(1)),
      InvalidValue);
  // The accepted call also gives an empty optional, because the operation has no result. Refusal
  // is told by the exception, never by an empty result.
  EXPECT_FALSE(manager.impl()->invoke(m.o_BackingStoreManager_resetDataSource, {}));
}

// A lane kind that records the identifier it is given.
struct RecordingLaneDriving final : rn::LaneDriving::Impl {
  using rn::LaneDriving::Impl::Impl;
  void setLeftMarkingID(unsigned long value) override {
    record(u"setLeftMarkingID");
    given = value;
  }
  // Static because the test holds only an rn::LaneDriving handle and cannot reach a member of this
  // class through it.
  static inline unsigned long given = 0;
};

// The invoker is written for LaneBase, two lane kinds share it, and the override is reached by the
// virtual call on the element.
TEST_F(Invokers, ASubclassElementReachesItsOverrideThroughItsParentsInvoker) {
  auto const& m = table();
  auto const uinteger = registryType(u"UInteger64");
  auto const lane = makeOwn<RecordingLaneDriving, rn::LaneDriving>();
  optional<Value> const result = lane.impl()->invoke(
      m.o_LaneBase_setLeftMarkingID, {rt::detail::boxSingle<unsigned long>(uinteger, 42)});
  EXPECT_FALSE(result);
  EXPECT_EQ(calls(), std::vector<std::u16string>{u"setLeftMarkingID"});
  EXPECT_EQ(RecordingLaneDriving::given, 42u);
  // The written operation on a plain lane of that kind.
  auto const plain = make<rn::LaneDriving>();
  plain.impl()->invoke(m.o_LaneBase_setRightMarkingID,
                       {rt::detail::boxSingle<unsigned long>(uinteger, 9)});
  EXPECT_EQ(plain->getRightMarkingID(), 9u);
  // The two marking setters share one invoker class, so the untouched left identifier shows that
  // the call went to the right one only.
  EXPECT_EQ(plain->getLeftMarkingID(), 0u);
}

TEST_F(Invokers, LaneKnownsOperationRefusesALaneThatIsNoKnownLane) {
  auto const& m = table();
  auto* const invoker = m.o_LaneKnown_setColor->getInvoker();
  ASSERT_NE(invoker, nullptr);
  auto const unknown = make<rn::LaneUnknown>();
  // An empty unmanaged sequence is what setColor accepts, so the lane's class is the only thing
  // wrong with the call.
  Value colours = valueOf(registryType(u"Real"), tq::kelv::VALUE_SEQUENCE);
  colours.meta.setUnmanaged();
  optional<Value> result;
  std::vector<Value> arguments;
  arguments.push_back(std::move(colours));
  EXPECT_THROW(invoker->invoke(result, unknown, arguments), InvalidValue);
}

TEST_F(Invokers, TheRightmostWrongValueIsNamed) {
  auto const& m = table();
  auto const reference = make<rn::GeoReference>();
  std::vector<Value> arguments;
  arguments.push_back(rt::detail::boxSingle<std::u16string>(registryType(u"String"), u"a"));
  arguments.push_back(rt::detail::boxSingle<double>(registryType(u"Real"), 1.0));
  arguments.push_back(rt::detail::boxSingle<std::u16string>(registryType(u"String"), u"b"));
  try {
    reference.impl()->invoke(m.o_GeoReference_setOrigin, arguments);
    ADD_FAILURE() << "strings were accepted as reals";
  } catch (Incompatible const& error) {
    // The error carries the type name of the value that was given, not the expected Real and not
    // the text inside the value.
    EXPECT_EQ(argumentOf(error), u"String");
  }
}

TEST_F(Invokers, ARealResultIsTypedWithTheOperationsDeclaredType) {
  auto const& m = table();
  ASSERT_NE(m.o_MapMatching_approxNorm->getInvoker(), nullptr);
  auto const matching = make<rn::MapMatching>();
  auto const real = registryType(u"Real");
  optional<Value> const result = matching.impl()->invoke(
      m.o_MapMatching_approxNorm,
      {rt::detail::boxSingle<double>(real, 3), rt::detail::boxSingle<double>(real, 4)});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->meta.type == m.o_MapMatching_approxNorm->getType());
  EXPECT_EQ(result->meta.flags, tq::kelv::VALUE_SINGLE);
  // With 3 and 4 this is 3.36 + 1.683 = 5.043. The tolerance covers rounding only, so the weights
  // must match.
  EXPECT_NEAR(result->getValue<double>(), 0.84 * 4 + 0.561 * 3, 1e-12);
}

TEST_F(Invokers, AnElementResultIsTypedWithTheReturnedElementsOwnClass) {
  auto const& m = table();
  auto const segment = make<rn::RoadSegment>();
  auto const solid = make<rn::MarkingSolid>();
  solid->setID(5);
  segment->getLaneMarkingsMutable().add(solid);
  auto const uinteger = registryType(u"UInteger64");
  // Taken after the segment has stored the marking, so that only the result's own reference is
  // measured below.
  auto const solidCount = solid.impl()->useCount();
  {
    optional<Value> const found = segment.impl()->invoke(
        m.o_RoadSegment_getLaneMarkingByID, {rt::detail::boxSingle<unsigned long>(uinteger, 5)});
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->meta.type == m.c_MarkingSolid);
    // The payload is read as MarkingBase although the type says MarkingSolid: the type follows the
    // element, the stored handle follows the operation's signature.
    EXPECT_TRUE(found->getValue<rn::MarkingBase>() == solid);
    EXPECT_EQ(solid.impl()->useCount(), solidCount + 1);  // the value's copy
  }
  EXPECT_EQ(solid.impl()->useCount(), solidCount);

  auto const road = make<rn::Road>();
  optional<Value> const none = road.impl()->invoke(
      m.o_Road_getRoadSegmentNodeByID, {rt::detail::boxSingle<unsigned long>(uinteger, 3)});
  // A look-up that finds nothing still gives a filled optional. With no element to ask for its
  // class, the value is typed RoadSegmentNode and holds an empty handle.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->meta.type == m.c_RoadSegmentNode);
  EXPECT_EQ(none->meta.flags, tq::kelv::VALUE_SINGLE);
  EXPECT_FALSE(none->getValue<rn::RoadSegmentNode>().impl());
}

// A manager that answers every look-up by location with the same nodes, and whose attachment
// fails.
struct AnsweringManager final : rn::BackingStoreManager::Impl {
  using rn::BackingStoreManager::Impl::Impl;
  std::vector<rn::Node> findNodesByLocation(double, double, double, double) override {
    return answer;
  }
  void attachAndSyncWithDataStore(std::u16string const&) override {
    throw std::runtime_error("no store");
  }
  // Shared by all managers of this class and not reset by the fixture. A test that fills it has to
  // clear it, or the nodes stay referenced after the test.
  static inline std::vector<rn::Node> answer;
};

// A road whose adding of a segment fails.
struct FailingRoad final : rn::Road::Impl {
  using rn::Road::Impl::Impl;
  void addRoadSegment(rn::RoadSegment const&) override { throw std::runtime_error("refused"); }
};

TEST_F(Invokers, AVectorResultSplitsIntoValuesTypedWithEachElementsClass) {
  auto const& m = table();
  ASSERT_NE(m.o_BackingStoreManager_findNodesByLocation->getInvoker(), nullptr);
  auto const manager = makeOwn<AnsweringManager, rn::BackingStoreManager>();
  auto const first = make<rn::Node>();
  auto const second = make<rn::Node>();
  auto const real = registryType(u"Real");
  std::vector<Value> const bounds{
      rt::detail::boxSingle<double>(real, 0), rt::detail::boxSingle<double>(real, 1),
      rt::detail::boxSingle<double>(real, 0), rt::detail::boxSingle<double>(real, 1)};

  AnsweringManager::answer.clear();
  {
    // An empty vector is still a result: the optional is filled, and the extractor gives no
    // values.
    optional<Value> const empty =
        manager.impl()->invoke(m.o_BackingStoreManager_findNodesByLocation, bounds);
    ASSERT_TRUE(empty);
    ASSERT_NE(empty->extractor, nullptr);
    EXPECT_TRUE(empty->extractor(*empty).empty());
  }

  AnsweringManager::answer = {first, second};
  // Includes the reference held by answer, which is why clearing it at the end must give one less.
  auto const count = first.impl()->useCount();
  {
    optional<Value> const found =
        manager.impl()->invoke(m.o_BackingStoreManager_findNodesByLocation, bounds);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->meta.flags, tq::kelv::VALUE_SEQUENCE);
    EXPECT_FALSE(found->meta.managed);
    EXPECT_TRUE(found->meta.type == m.o_BackingStoreManager_findNodesByLocation->getType());
    // The vector is stored whole, and the extractor splits it later into single values in the same
    // order.
    EXPECT_EQ(found->getValue<std::vector<rn::Node>>(), AnsweringManager::answer);
    ASSERT_NE(found->extractor, nullptr);
    std::vector<Value> const singles = found->extractor(*found);
    ASSERT_EQ(singles.size(), 2u);
    for (std::size_t i = 0; i < singles.size(); ++i) {
      EXPECT_EQ(singles[i].meta.flags, tq::kelv::VALUE_SINGLE);
      EXPECT_TRUE(singles[i].meta.type == m.c_Node);
      EXPECT_TRUE(singles[i].getValue<rn::Node>() == AnsweringManager::answer[i]);
    }
  }
  AnsweringManager::answer.clear();
  // Any reference kept by the result or by the extracted values would make this larger than count
  // - 1.
  EXPECT_EQ(first.impl()->useCount(), count - 1);
}

TEST_F(Invokers, AnErrorOfTheOperationPassesThroughWithEveryCountReleased) {
  auto const& m = table();
  ASSERT_NE(m.o_BackingStoreManager_attachAndSyncWithDataStore->getInvoker(), nullptr);
  auto const manager = makeOwn<AnsweringManager, rn::BackingStoreManager>();
  auto const count = manager.impl()->useCount();
  EXPECT_THROW(manager.impl()->invoke(
                   m.o_BackingStoreManager_attachAndSyncWithDataStore,
                   {rt::detail::boxSingle<std::u16string>(registryType(u"String"), u"store")}),
               std::runtime_error);
  EXPECT_EQ(manager.impl()->useCount(), count);

  // An element argument is released as well.
  auto const road = makeOwn<FailingRoad, rn::Road>();
  auto const segment = make<rn::RoadSegment>();
  auto const roadCount = road.impl()->useCount();
  std::vector<Value> arguments;
  arguments.push_back(rt::detail::boxSingle<rn::RoadSegment>(m.c_RoadSegment, segment));
  // Taken after boxing, so the argument's own reference is in the baseline and an excess can only
  // come from the failed call.
  auto const segmentCount = segment.impl()->useCount();
  EXPECT_THROW(road.impl()->invoke(m.o_Road_addRoadSegment, arguments), std::runtime_error);
  EXPECT_EQ(segment.impl()->useCount(), segmentCount);
  EXPECT_EQ(road.impl()->useCount(), roadCount);
}

}  // namespace
