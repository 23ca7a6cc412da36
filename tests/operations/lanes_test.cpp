// The written operations of lanes and the lane factory: setColor (shared in behaviour with
// the markings' and the objects' setColor, so all are checked here over one table of colour
// holders) and creation by LaneType code.
#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <tq/kelv/model_impl.hpp>

#include "kinds.hpp"

namespace {

using namespace kinds_test;

// Runs the same colour checks over a table of element classes, then checks the lanes that the
// factory makes from numeric codes. A Holder hides a class behind functions that create an
// element, set its colour and read it back, so one test body serves every row. What a call changed
// is read from the element; how it did so is read from the journal, and for that the starting
// colour is set before a JournalScope opens. The failure test moves a fault one step further on
// each pass until a call gets through, and so counts the steps as well.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A class with a colour and its written setColor.
struct Holder {
  char const* name;
  std::function<kelv::ModelElement(kelv::Model const&)> create;
  std::function<void(kelv::ModelElement const&, std::vector<double> const&)> setColor;
  // Hands out a reference to the element's own sequence, so the element has to outlive the use of
  // the result.
  std::function<kelv::PrimitiveSequence<double> const&(kelv::ModelElement const&)> color;
};

// X is the class that is created and Shared the class through which the colour is set and read.
// The LaneDriving row thus creates a LaneDriving but calls setColor on it as a LaneKnown, which
// exercises the inherited operation.
template <class X, class Shared>
Holder holder(char const* name) {
  return {
      name, [](kelv::Model const& m) -> kelv::ModelElement { return X::create(m, {}); },
      [](kelv::ModelElement const& e, std::vector<double> const& v) { as<Shared>(e)->setColor(v); },
      [](kelv::ModelElement const& e) -> kelv::PrimitiveSequence<double> const& {
        // The spelled-out return type of this lambda matters: with a deduced one it would return a
        // copy, and the reference in Holder::color would dangle.
        return as<Shared>(e)->getColor();
      }};
}

std::vector<Holder> const& holders() {
  static std::vector<Holder> const rows = {
      holder<LaneKnown, LaneKnown>("LaneKnown"),
      holder<LaneDriving, LaneKnown>("LaneDriving"),
      holder<LaneRestricted, LaneKnown>("LaneRestricted"),
      holder<MarkingLinear, MarkingLinear>("MarkingLinear"),
      holder<MarkingSolid, MarkingLinear>("MarkingSolid"),
      holder<MarkingDashedSolid, MarkingLinear>("MarkingDashedSolid"),
      holder<Object, Object>("Object"),
  };
  return rows;
}

class Colour : public ::testing::Test {
 protected:
  void SetUp() override { (void)M(); }
  kelv::Model model = kelv::Model::create(u"colour");
};

TEST_F(Colour, ExactlyThreeValuesReplaceTheColourInFourCollectionOperations) {
  for (Holder const& h : holders()) {
    SCOPED_TRACE(h.name);
    kelv::ModelElement const e = h.create(model);
    // Set outside the journal scope, so that the counted call starts from a filled colour and the
    // brackets of this first call stay out of the count.
    h.setColor(e, {0, 0, 1});
    {
      JournalScope const scope;
      h.setColor(e, {1, 0, 0});
      EXPECT_EQ(journal().count(Ev::BracketOpen), 4u) << "a clear and three appends";
      EXPECT_EQ(journal().count(Ev::BracketCommit), 4u);
      EXPECT_EQ(transactions(), 0u);
    }
    EXPECT_EQ(values(h.color(e)), (std::vector<double>{1, 0, 0}));
    // Repeats stay; the values are not checked.
    h.setColor(e, {0.2, 0.2, 0.2});
    EXPECT_EQ(values(h.color(e)), (std::vector<double>{0.2, 0.2, 0.2}));
    // NaN is unequal to itself, so a comparison of whole vectors would fail even on a correct
    // result; the first value is tested with isnan instead, and the size separately.
    h.setColor(e, {kNaN, -1, 7});
    EXPECT_TRUE(std::isnan(values(h.color(e))[0]));
    EXPECT_EQ(h.color(e).size(), 3u);
  }
}

TEST_F(Colour, AnyOtherCountIsRefusedBeforeAnythingChanges) {
  for (Holder const& h : holders()) {
    kelv::ModelElement const e = h.create(model);
    h.setColor(e, {0, 0, 1});
    for (std::vector<double> const& offered :
         std::vector<std::vector<double>>{{}, {1}, {1, 2}, {1, 2, 3, 4}, {1, 0, 0, 1, 5}}) {
      SCOPED_TRACE(std::string(h.name) + ", " + std::to_string(offered.size()) + " values");
      JournalScope const scope;
      expectRaises<roadnetwork::exceptions::invalidColor>([&] { h.setColor(e, offered); });
      // No bracket at all shows that the count is tested ahead of the clear, not that a cleared
      // colour was put back afterwards.
      EXPECT_EQ(journal().count(Ev::BracketOpen), 0u);
      EXPECT_EQ(values(h.color(e)), (std::vector<double>{0, 0, 1}));
    }
  }
}

// setColor makes no proxy test: the colour of a proxy is replaced like any other.
TEST_F(Colour, AProxyIsNotRefused) {
  for (Holder const& h : holders()) {
    SCOPED_TRACE(h.name);
    kelv::ModelElement const e = h.create(model);
    e.impl()->convertToProxy(kelv::ProxyId{kelv::ElementId{u"", u"elsewhere"}, {}});
    h.setColor(e, {3, 2, 1});
    EXPECT_EQ(values(h.color(e)), (std::vector<double>{3, 2, 1}));
  }
}

TEST_F(Colour, AnAbandonedTransactionRestoresTheOldColourOrNone) {
  for (Holder const& h : holders()) {
    for (std::vector<double> const& old : std::vector<std::vector<double>>{{4, 5, 6}, {}}) {
      SCOPED_TRACE(std::string(h.name) + (old.empty() ? ", empty before" : ", [4, 5, 6] before"));
      kelv::ModelElement const e = h.create(model);
      // The empty row skips this call, so the element never had a colour and the abandoned change
      // must leave it with none, not with a default.
      if (!old.empty()) {
        h.setColor(e, old);
      }
      {
        // Leaving the block without a commit abandons the transaction; the new colour is visible
        // up to that point.
        kelv::Transaction tx = model->beginTransaction(false);
        h.setColor(e, {1, 2, 3});
        EXPECT_EQ(values(h.color(e)), (std::vector<double>{1, 2, 3}));
      }
      EXPECT_EQ(values(h.color(e)), old);
    }
  }
}

// A failure at any of the four steps puts the old colour back before the error passes, also
// inside a transaction of the caller that then commits.
TEST_F(Colour, AFailingStepLeavesTheOldColour) {
  std::vector<double> const kept = {4, 5, 6};
  std::vector<double> const changed = {1, 2, 3};
  for (Holder const& h : holders()) {
    for (Point const point : {Point::Modifying, Point::NotifyModifying}) {
      for (bool const outer : {false, true}) {
        int failures = 0;
        // Pass nth makes the nth arrival at the point fail. The first pass without a failure has
        // outrun the last step, so the number of failures equals the number of steps. A new
        // element on each pass keeps one failure from affecting the next.
        for (int nth = 1;; ++nth) {
          SCOPED_TRACE(std::string(h.name) + " at " + platform::probe::name(point) + " pass " +
                       std::to_string(nth) + (outer ? " in a committed transaction" : ""));
          kelv::ModelElement const e = h.create(model);
          h.setColor(e, kept);
          bool failed = false;
          {
            std::optional<kelv::Transaction> tx;
            if (outer) {
              tx.emplace(model->beginTransaction(false));
            }
            {
              // The fault ends with this inner block, so neither the checks nor the commit that
              // follow can set it off.
              ScopedFault const fault(point, nth);
              try {
                h.setColor(e, changed);
              } catch (std::runtime_error const&) {
                failed = true;
              }
            }
            // Checked before and after the commit: the old colour must be back as soon as the
            // error passes, and the commit must not bring the failed change in again.
            EXPECT_EQ(values(h.color(e)), failed ? kept : changed);
            if (tx) {
              tx->commit({});
            }
          }
          EXPECT_EQ(values(h.color(e)), failed ? kept : changed);
          if (!failed) {
            break;
          }
          ++failures;
        }
        // Inside a transaction the first change also fills the undo snapshot, whose copy
        // runs a bracket of its own.
        int const passes = outer && point == Point::Modifying ? 5 : 4;
        // With four steps, passes 1 to 4 fail and pass 5 succeeds, giving 4; the extra bracket
        // makes it passes 1 to 5 and a success on pass 6.
        EXPECT_EQ(failures, passes) << h.name << " " << platform::probe::name(point);
      }
    }
  }
}

// --- LaneFactory::createLane

class CreateLane : public ::testing::Test {
 protected:
  void SetUp() override { (void)M(); }
  kelv::Model model = kelv::Model::create(u"lanes");
};

// Codes outside 1 to 11 end in the same class as codes 2 and 8, so an unknown number still gives a
// lane and raises nothing.
TEST_F(CreateLane, EachCodeMakesItsClassWithItsDefaultsInOneCommittedTransaction) {
  struct Case {
    std::uint32_t code;
    char const* made;
  } const cases[] = {
      {1, "LaneUnknown"},
      {2, "LaneUnsupported"},
      {3, "LaneDriving"},
      {4, "LaneShoulder"},
      {5, "LaneBicycle"},
      {6, "LaneParking"},
      {7, "LaneHOV"},
      {8, "LaneUnsupported"},
      {9, "LaneExpress"},
      {10, "LaneBorder"},
      {11, "LaneRestricted"},
      {0, "LaneUnsupported"},
      {12, "LaneUnsupported"},
      {0x7FFFFFFF, "LaneUnsupported"},
      {0xFFFFFFFF, "LaneUnsupported"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " makes " + c.made);
    std::size_t const before = model->size();
    JournalScope const scope;
    // The cast lets numbers without an enumerator of their own, such as 12, reach the factory.
    LaneBase const lane = LaneFactory::createLane(model, static_cast<LaneType>(c.code));
    expectFactoryMade(lane, c.made, std::string(c.made) == "LaneUnsupported", c.code, model);
    EXPECT_EQ(model->size(), before + 1);
  }
}

// The nil uuid the factory passes becomes a fresh one for each lane.
TEST_F(CreateLane, TwoCallsMakeTwoLanesWithDistinctUuids) {
  LaneBase const a = LaneFactory::createLane(model, LaneType::Driving);
  LaneBase const b = LaneFactory::createLane(model, LaneType::Driving);
  // Compares the elements behind the handles, so two handles to one lane would fail here.
  EXPECT_NE(a.impl(), b.impl());
  EXPECT_FALSE(a->getUuid().is_nil());
  EXPECT_FALSE(b->getUuid().is_nil());
  EXPECT_NE(a->getUuid(), b->getUuid());
}

// Without a usable model nothing is created and no transaction opens.
TEST(CreateLaneWithoutModel, IsRefusedBeforeAnyTransaction) {
  (void)M();
  // Includes 12, which with a usable model makes a LaneUnsupported, so the refusal does not depend
  // on the code being a known one.
  for (LaneType const type : {LaneType::Driving, LaneType::Unknown, LaneType(12)}) {
    expectRefusedWithoutUsableModel(std::to_string(static_cast<int>(type)),
                                    [&](auto const& m) { (void)LaneFactory::createLane(m, type); });
  }
}

}  // namespace
