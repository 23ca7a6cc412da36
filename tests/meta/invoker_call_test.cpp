// A reflective call around the operation it reaches: the target outlives the call however the
// caller holds it, and the caller's result slot ends with the call's result, or as it was
// when the call fails, at any allocation.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <string>
#include <tq/kelv/meta/package.hpp>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include "../runtime/allocation_probe.hpp"

namespace {

namespace rn = driving::roadnetwork;
namespace types = roadnetwork::runtime::detail;
using tq::kelv::ModelElement;
using tq::kelv::optional;
using tq::kelv::Value;

rn::MetaPackageZorvani const& table() {
  return rn::MetaPackageZorvani::getInstance();
}

template <class T>
Value boxed(T const& value) {
  return types::boxSingle<T>(types::standardType<T>(), value);
}

// A lane that lets go of the handle its caller keeps it by, then writes its own field: the
// element must still be alive when the handle goes.
struct ReleasingLane final : rn::LaneDriving::Impl {
  using rn::LaneDriving::Impl::Impl;
  void setLeftMarkingID(unsigned long value) override {
    std::size_t const live = platform::probe::liveElements();
    lastHandle = ModelElement();
    aliveAfterRelease = platform::probe::liveElements() == live;
    rn::LaneDriving::Impl::setLeftMarkingID(value);
  }
  static inline ModelElement lastHandle;
  static inline bool aliveAfterRelease = false;
};

// Through the element's reflective invoke (whose handle of the target counts nothing) and
// through the invoker given the very handle that the operation clears.
TEST(InvokerCall, TheTargetOutlivesTheCallWhenItsLastHandleGoesDuringIt) {
  auto const& m = table();
  tq::kelv::Model const model = tq::kelv::Model::create(u"invoker call");
  using Call = std::function<void(std::vector<Value> const&)>;
  struct Case {
    char const* what;
    Call call;
  };
  Case const cases[] = {
      {"the element's invoke",
       [&](std::vector<Value> const& arguments) {
         ReleasingLane::lastHandle.impl()->invoke(m.o_LaneBase_setLeftMarkingID, arguments);
       }},
      {"the invoker",
       [&](std::vector<Value> const& arguments) {
         optional<Value> result;
         m.o_LaneBase_setLeftMarkingID->getInvoker()->invoke(result, ReleasingLane::lastHandle,
                                                             arguments);
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    {
      tq::kelv::Transaction transaction = model->beginTransaction(false);
      ReleasingLane::lastHandle = rn::LaneDriving(new ReleasingLane(model, uuids::uuid{}));
      ReleasingLane::lastHandle.impl()->notifyCreated();
      transaction.commit(optional<Value>());
    }
    ReleasingLane::aliveAfterRelease = false;
    std::vector<Value> const arguments{boxed(42ul)};
    std::size_t const live = platform::probe::liveElements();
    c.call(arguments);
    EXPECT_TRUE(ReleasingLane::aliveAfterRelease);
    EXPECT_EQ(platform::probe::liveElements(), live - 1) << "the call's own reference is released";
  }
}

using Incompatible = foundation::core::except::Exception<tqk::messages::CannotCastIncompatibleTypes,
                                                         std::exception, void>;

// One call with a result of each boxing: a number, an element, a vector.
struct ResultCall {
  char const* what;
  tq::kelv::meta::Operation const* operation;
  ModelElement target;
  std::vector<Value> arguments;
};

class InvokerResult : public ::testing::Test {
 protected:
  std::vector<ResultCall> calls() {
    auto const& m = table();
    rn::Road const road = rn::Road::create(model_, uuids::uuid{});
    keep(road);
    road->createAllRoadSegmentNodes({3});
    return {{"approxNorm",
             &m.o_MapMatching_approxNorm,
             keep(rn::MapMatching::create(model_, uuids::uuid{})),
             {boxed(3.0), boxed(4.0)}},
            {"getRoadSegmentNodeByID", &m.o_Road_getRoadSegmentNodeByID, road, {boxed(3ul)}},
            {"predecessors",
             &m.o_RoadNetwork_predecessors,
             keep(rn::RoadNetwork::create(model_, uuids::uuid{})),
             {boxed(1ul)}}};
  }
  // A value that no call returns, standing for what the caller's slot held before.
  Value marker() const { return boxed(99ul); }
  void TearDown() override {
    for (ModelElement const& element : made_) {
      if (element) {
        element.impl()->destroy();
      }
    }
  }

  ModelElement keep(ModelElement element) {
    made_.push_back(element);
    return element;
  }

  tq::kelv::Model model_ = tq::kelv::Model::create(u"invoker result");
  std::vector<ModelElement> made_;
};

bool sameSlot(optional<Value> const& a, optional<Value> const& b) {
  return static_cast<bool>(a) == static_cast<bool>(b) && (!a || a->equals(*b));
}

TEST_F(InvokerResult, ASlotEndsWithTheResultOrAsItWasWhenTheCallFails) {
  for (ResultCall const& row : calls()) {
    SCOPED_TRACE(row.what);
    tq::kelv::meta::AbstractMethodInvoker* const invoker = (*row.operation)->getInvoker();
    ASSERT_NE(invoker, nullptr);
    optional<Value> const expected = row.target.impl()->invoke(*row.operation, row.arguments);
    ASSERT_TRUE(expected);
    for (optional<Value> const& before : {optional<Value>(), optional<Value>(marker())}) {
      SCOPED_TRACE(before ? "a slot holding a value" : "an empty slot");
      optional<Value> slot = before;
      invoker->invoke(slot, row.target, row.arguments);
      EXPECT_TRUE(sameSlot(slot, expected));

      slot = before;
      std::vector<Value> wrong = row.arguments;
      wrong.back() = boxed(true);
      EXPECT_THROW(invoker->invoke(slot, row.target, wrong), Incompatible);
      EXPECT_TRUE(sameSlot(slot, before));

      int failures = 0;
      for (long nth = 1;; ++nth) {
        slot = before;
        long const live = rntest::liveAllocations();
        bool failed = false;
        try {
          rntest::FailingAllocation const failing(nth);
          invoker->invoke(slot, row.target, row.arguments);
        } catch (std::bad_alloc const&) {
          failed = true;
        }
        if (!failed) {
          EXPECT_TRUE(sameSlot(slot, expected));
          break;
        }
        ++failures;
        long const leftAllocated = rntest::liveAllocations() - live;
        SCOPED_TRACE("allocation " + std::to_string(nth) + " failed");
        EXPECT_TRUE(sameSlot(slot, before));
        EXPECT_EQ(leftAllocated, 0);
      }
      EXPECT_GT(failures, 0);
    }
  }
}

// A call without result empties a slot that held a value.
TEST_F(InvokerResult, ACallWithoutResultEmptiesTheSlot) {
  auto const& m = table();
  rn::LaneDriving const lane = rn::LaneDriving::create(model_, uuids::uuid{});
  keep(lane);
  std::vector<Value> const arguments{marker()};
  optional<Value> slot = marker();
  m.o_LaneBase_setLeftMarkingID->getInvoker()->invoke(slot, lane, arguments);
  EXPECT_FALSE(slot);
  EXPECT_EQ(lane->getLeftMarkingID(), 99u);
}

}  // namespace
