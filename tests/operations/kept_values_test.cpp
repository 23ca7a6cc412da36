// The written setters that replace primitive sequences (centre lines, marking lines, colours,
// lane index lists), handed the element's own values: `e->setColor(e->getColor().values())`
// and the like must do what the same call does with copies of those values.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "support.hpp"

namespace {

using namespace model_test;

using Doubles = std::vector<double>;
using State = std::vector<Doubles>;

template <class T>
Doubles doubles(kelv::PrimitiveSequence<T> const& sequence) {
  return Doubles(sequence.values().begin(), sequence.values().end());
}

// Hands a setter the element's own values, or copies of them made before the call.
class Hand {
 public:
  explicit Hand(bool copies) : copies_(copies) {}
  template <class T>
  std::vector<T> const& operator()(kelv::PrimitiveSequence<T> const& own) {
    if (!copies_) {
      return own.values();
    }
    return std::get<std::deque<std::vector<T>>>(kept_).emplace_back(own.values());
  }

 private:
  bool copies_;
  std::tuple<std::deque<Doubles>, std::deque<std::vector<unsigned long>>> kept_;
};

// A setter called with values of its own element: `make` builds the element with distinct
// values in every sequence, `state` reads the sequences the setter may replace. A row that
// hands each sequence its own values keeps them; the others move values between sequences.
struct Row {
  char const* what;
  bool keeps;
  std::function<kelv::ModelElement(kelv::Model const&)> make;
  std::function<State(kelv::ModelElement const&)> state;
  std::function<void(kelv::ModelElement const&, Hand&)> set;
};

kelv::ModelElement road(kelv::Model const& model) {
  Road const r = Road::create(model, {});
  r->setGeometry({1, 2, 3}, {4, 5, 6});
  return r;
}
State roadState(kelv::ModelElement const& e) {
  Road const r = as<Road>(e);
  return {doubles(r->getCentersX()), doubles(r->getCentersY())};
}

kelv::ModelElement segment(kelv::Model const& model) {
  RoadSegment const s = RoadSegment::create(model, {});
  s->setGeometry({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15});
  return s;
}
State segmentState(kelv::ModelElement const& e) {
  RoadSegment const s = as<RoadSegment>(e);
  return {doubles(s->getCentersX()), doubles(s->getCentersY()), doubles(s->getCentersZ()),
          doubles(s->getBankingAngles()), doubles(s->getHeadings())};
}

// MarkingLinear's operations, as a solid marking inherits them.
kelv::ModelElement marking(kelv::Model const& model) {
  MarkingSolid const m = MarkingSolid::create(model, {});
  m->setPosition({1, 2}, {3, 4}, {5, 6});
  m->setColor({7, 8, 9});
  return m;
}
State markingState(kelv::ModelElement const& e) {
  MarkingLinear const m = as<MarkingLinear>(e);
  return {doubles(m->getPositionX()), doubles(m->getPositionY()), doubles(m->getPositionZ()),
          doubles(m->getColor())};
}

// LaneKnown's colour, as a driving lane inherits it.
kelv::ModelElement lane(kelv::Model const& model) {
  LaneDriving const l = LaneDriving::create(model, {});
  l->setColor({1, 2, 3});
  return l;
}
State laneState(kelv::ModelElement const& e) {
  return {doubles(as<LaneKnown>(e)->getColor())};
}

kelv::ModelElement object(kelv::Model const& model) {
  Object const o = Object::create(model, {});
  o->setColor({1, 2, 3});
  return o;
}
State objectState(kelv::ModelElement const& e) {
  return {doubles(as<Object>(e)->getColor())};
}

kelv::ModelElement segmentNode(kelv::Model const& model) {
  RoadSegmentNode const n = RoadSegmentNode::create(model, {});
  n->setForwardIndexes({3, 1, 2});
  n->setBackwardIndexes({2, 2, 0});
  return n;
}
State segmentNodeState(kelv::ModelElement const& e) {
  RoadSegmentNode const n = as<RoadSegmentNode>(e);
  return {doubles(n->getForwardIndexes()), doubles(n->getBackwardIndexes())};
}

std::vector<Row> const& rows() {
  static std::vector<Row> const table = {
      {"a road's centre line", true, road, roadState,
       [](kelv::ModelElement const& e, Hand& h) {
         Road const r = as<Road>(e);
         r->setGeometry(h(r->getCentersX()), h(r->getCentersY()));
       }},
      {"a road's centre line, x and y swapped", false, road, roadState,
       [](kelv::ModelElement const& e, Hand& h) {
         Road const r = as<Road>(e);
         r->setGeometry(h(r->getCentersY()), h(r->getCentersX()));
       }},
      {"a segment's geometry", true, segment, segmentState,
       [](kelv::ModelElement const& e, Hand& h) {
         RoadSegment const s = as<RoadSegment>(e);
         s->setGeometry(h(s->getCentersX()), h(s->getCentersY()), h(s->getCentersZ()),
                        h(s->getBankingAngles()), h(s->getHeadings()));
       }},
      {"a segment's geometry, every sequence from another", false, segment, segmentState,
       [](kelv::ModelElement const& e, Hand& h) {
         RoadSegment const s = as<RoadSegment>(e);
         s->setGeometry(h(s->getCentersY()), h(s->getCentersZ()), h(s->getBankingAngles()),
                        h(s->getHeadings()), h(s->getCentersX()));
       }},
      {"a marking's line", true, marking, markingState,
       [](kelv::ModelElement const& e, Hand& h) {
         MarkingLinear const m = as<MarkingLinear>(e);
         m->setPosition(h(m->getPositionX()), h(m->getPositionY()), h(m->getPositionZ()));
       }},
      {"a marking's line, rotated", false, marking, markingState,
       [](kelv::ModelElement const& e, Hand& h) {
         MarkingLinear const m = as<MarkingLinear>(e);
         m->setPosition(h(m->getPositionZ()), h(m->getPositionX()), h(m->getPositionY()));
       }},
      {"a marking's line, x thrice", false, marking, markingState,
       [](kelv::ModelElement const& e, Hand& h) {
         MarkingLinear const m = as<MarkingLinear>(e);
         m->setPosition(h(m->getPositionX()), h(m->getPositionX()), h(m->getPositionX()));
       }},
      {"a marking's colour", true, marking, markingState,
       [](kelv::ModelElement const& e, Hand& h) {
         MarkingLinear const m = as<MarkingLinear>(e);
         m->setColor(h(m->getColor()));
       }},
      {"a lane's colour", true, lane, laneState,
       [](kelv::ModelElement const& e, Hand& h) {
         LaneKnown const l = as<LaneKnown>(e);
         l->setColor(h(l->getColor()));
       }},
      {"an object's colour", true, object, objectState,
       [](kelv::ModelElement const& e, Hand& h) {
         Object const o = as<Object>(e);
         o->setColor(h(o->getColor()));
       }},
      {"a segment node's forward list", true, segmentNode, segmentNodeState,
       [](kelv::ModelElement const& e, Hand& h) {
         RoadSegmentNode const n = as<RoadSegmentNode>(e);
         n->setForwardIndexes(h(n->getForwardIndexes()));
       }},
      {"a segment node's backward list", true, segmentNode, segmentNodeState,
       [](kelv::ModelElement const& e, Hand& h) {
         RoadSegmentNode const n = as<RoadSegmentNode>(e);
         n->setBackwardIndexes(h(n->getBackwardIndexes()));
       }},
  };
  return table;
}

// What the journal shows of a call, without the elements' addresses.
std::vector<std::tuple<Ev, long, std::string>> events() {
  std::vector<std::tuple<Ev, long, std::string>> shown;
  for (auto const& event : journal().events()) {
    shown.emplace_back(event.kind, event.number, event.text);
  }
  return shown;
}

class OwnValues : public ::testing::Test {
 protected:
  void SetUp() override { (void)M(); }
  // The state after the row's setter is handed copies, on a fresh element.
  State withCopies(Row const& row) {
    kelv::ModelElement const e = row.make(model);
    Hand copies(true);
    row.set(e, copies);
    return row.state(e);
  }
  kelv::Model model = kelv::Model::create(u"own values");
};

// The same values and the same collection operations as with copies, and no transaction.
TEST_F(OwnValues, DoWhatCopiesDo) {
  for (Row const& row : rows()) {
    SCOPED_TRACE(row.what);
    kelv::ModelElement const twin = row.make(model);
    kelv::ModelElement const e = row.make(model);
    State const before = row.state(e);
    std::vector<std::tuple<Ev, long, std::string>> copied, own;
    {
      JournalScope const scope;
      Hand copies(true);
      row.set(twin, copies);
      copied = events();
    }
    {
      JournalScope const scope;
      Hand asTheyAre(false);
      row.set(e, asTheyAre);
      own = events();
      EXPECT_EQ(journal().count(Ev::TxBegin), 0u);
    }
    EXPECT_EQ(row.state(e), row.state(twin));
    if (row.keeps) {
      EXPECT_EQ(row.state(e), before);
    }
    EXPECT_EQ(own, copied);
  }
}

// Inside a caller's transaction: that one transaction only; it keeps the result when it
// commits and brings the old values back when it is abandoned.
TEST_F(OwnValues, InACallersTransaction) {
  for (Row const& row : rows()) {
    State const expected = withCopies(row);
    for (bool const commit : {true, false}) {
      SCOPED_TRACE(std::string(row.what) + (commit ? ", committed" : ", abandoned"));
      kelv::ModelElement const e = row.make(model);
      State const before = row.state(e);
      JournalScope const scope;
      {
        kelv::Transaction tx = model->beginTransaction(false);
        Hand asTheyAre(false);
        row.set(e, asTheyAre);
        EXPECT_EQ(row.state(e), expected);
        if (commit) {
          tx.commit({});
        }
      }
      EXPECT_EQ(journal().count(Ev::TxBegin), 1u);
      EXPECT_EQ(row.state(e), commit ? expected : before);
    }
  }
}

// A fault at any step leaves the old values, with copies as with the element's own values
// (where the kept copy the setter reads from is also the one it puts back), inside a caller's
// transaction that then commits too.
TEST_F(OwnValues, AFailingStepLeavesTheOldValues) {
  for (Row const& row : rows()) {
    State const expected = withCopies(row);
    for (bool const copies : {true, false}) {
      for (Point const point : {Point::Modifying, Point::NotifyModifying}) {
        for (bool const outer : {false, true}) {
          int failures = 0;
          for (int nth = 1;; ++nth) {
            SCOPED_TRACE(std::string(row.what) + (copies ? " from copies" : "") + " at " +
                         platform::probe::name(point) + " pass " + std::to_string(nth) +
                         (outer ? " in a committed transaction" : ""));
            kelv::ModelElement const e = row.make(model);
            State const before = row.state(e);
            bool failed = false;
            {
              std::optional<kelv::Transaction> tx;
              if (outer) {
                tx.emplace(model->beginTransaction(false));
              }
              {
                Hand hand(copies);
                ScopedFault const fault(point, nth);
                try {
                  row.set(e, hand);
                } catch (std::runtime_error const&) {
                  failed = true;
                }
              }
              if (tx) {
                tx->commit({});
              }
            }
            EXPECT_EQ(row.state(e), failed ? before : expected);
            if (!failed) {
              break;
            }
            ++failures;
          }
          EXPECT_GT(failures, 0);
        }
      }
    }
  }
}

}  // namespace
