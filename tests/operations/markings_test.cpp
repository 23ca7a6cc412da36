// The written operations of markings and the marking factory, and the aggregated marking's
// containment: setPosition, creation by MarkingType code, children from builders and one at a
// time, destruction with the children, reflection, undo, and the refusals that keep a failed
// or unsound change from leaving anything half-done.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/uuid/uuid_io.hpp>
#include <optional>
#include <stdexcept>
#include <tq/kelv/builder.hpp>
#include <tq/kelv/generic_interfaces.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/proxy.hpp>

#include "kinds.hpp"

namespace {

using namespace kinds_test;

using Line = std::vector<std::vector<double>>;  // x, y and z

// Copies the three coordinate sequences into plain vectors, so that one comparison covers both the
// lengths and the values of x, y and z.
Line lineOf(MarkingLinear const& m) {
  return {values(m->getPositionX()), values(m->getPositionY()), values(m->getPositionZ())};
}

// The classes with a polyline; all carry MarkingLinear's setPosition.
std::vector<std::pair<char const*, std::function<MarkingLinear(kelv::Model const&)>>> const&
lines() {
  // Each entry creates its own class but hands it back as a MarkingLinear, so the tests call
  // setPosition through the base handle whatever the element really is. The table is built on the
  // first call and shared afterwards.
  static std::vector<std::pair<char const*, std::function<MarkingLinear(kelv::Model const&)>>> const
      rows = {
          {"MarkingLinear", [](kelv::Model const& m) { return MarkingLinear::create(m, {}); }},
          {"MarkingSolid", [](kelv::Model const& m) { return MarkingSolid::create(m, {}); }},
          {"MarkingDoubleSolid",
           [](kelv::Model const& m) { return MarkingDoubleSolid::create(m, {}); }},
          {"MarkingWithDashes",
           [](kelv::Model const& m) { return MarkingWithDashes::create(m, {}); }},
          {"MarkingSolidDashed",
           [](kelv::Model const& m) { return MarkingSolidDashed::create(m, {}); }},
      };
  return rows;
}

// Gives each test two new models. Elements are made in the first; the second is there for builders
// that belong to a different model than the element they are used on.
class Markings : public ::testing::Test {
 protected:
  void SetUp() override { (void)M(); }
  // Number of elements in the first model. Tests take it before and after an operation to show
  // that a failed creation left nothing behind.
  std::size_t count() const { return model->size(); }
  kelv::Model model = kelv::Model::create(u"markings");
  kelv::Model other = kelv::Model::create(u"other");
};

// --- setPosition

TEST_F(Markings, SetPositionReplacesTheLineWhenTheThreeLengthsAgree) {
  // Longer than any line offered below, so an accepted replacement has to shrink the sequences and
  // a leftover old coordinate would show.
  Line const five = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}};
  struct Case {
    char const* what;
    Line offered;
    bool refused;
  } const cases[] = {
      {"z shorter", {{1, 2}, {3, 4}, {5}}, true},
      {"y longer", {{1}, {2, 3}, {4}}, true},
      {"y empty", {{1}, {}, {}}, true},
      {"z alone", {{}, {}, {1}}, true},
      {"two points", {{1, 2}, {3, 4}, {5, 6}}, false},
      {"no point", {{}, {}, {}}, false},
      {"repeats", {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, false},
  };
  for (auto const& [name, make] : lines()) {
    for (Case const& c : cases) {
      SCOPED_TRACE(std::string(name) + ", " + c.what);
      MarkingLinear const m = make(model);
      // Set before the journal scope opens, so the brackets of this preparation are not in the
      // counts below.
      m->setPosition(five[0], five[1], five[2]);
      JournalScope const scope;
      if (c.refused) {
        expectRaises<roadnetwork::exceptions::invalidPosition>(
            [&] { m->setPosition(c.offered[0], c.offered[1], c.offered[2]); });
        EXPECT_EQ(lineOf(m), five);
        // No bracket at all means the lengths are compared before the first clear. A check made
        // later would already have emptied a sequence.
        EXPECT_EQ(journal().count(Ev::BracketOpen), 0u);
      } else {
        m->setPosition(c.offered[0], c.offered[1], c.offered[2]);
        EXPECT_EQ(lineOf(m), c.offered);
        // Two points give 3 + 3 * 2 = 9 brackets, no point gives 3, and the three repeated points
        // give 12. Equal neighbouring coordinates are therefore appended like any others, not
        // merged.
        EXPECT_EQ(journal().count(Ev::BracketOpen), 3 + 3 * c.offered[0].size())
            << "three clears and one append per coordinate";
      }
      // Holds for both outcomes: setPosition opens no transaction of its own, so a caller who
      // wants it undone later has to open one around it.
      EXPECT_EQ(transactions(), 0u);
    }
  }
}

TEST_F(Markings, AnAbandonedTransactionRestoresTheLine) {
  // Covers a line with points and an empty one. For the empty one the undo has to take the new
  // point out again instead of putting old ones back.
  for (Line const& old : {Line{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, Line{{}, {}, {}}}) {
    MarkingSolid const m = MarkingSolid::create(model, {});
    m->setPosition(old[0], old[1], old[2]);
    {
      // Never committed, so leaving this block abandons the transaction and has to undo the
      // setPosition made inside it.
      kelv::Transaction tx = model->beginTransaction(false);
      m->setPosition({9}, {9}, {9});
    }
    EXPECT_EQ(lineOf(m), old);
  }
}

// A failure at any step puts every coordinate sequence back: the old line, three equal
// lengths.
TEST_F(Markings, AFailingStepOfSetPositionLeavesTheOldLine) {
  // The old line has three points and the new one two, so a mixture of both is recognised by its
  // lengths as well as by its values.
  Line const three = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  Line const two = {{10, 20}, {30, 40}, {50, 60}};
  for (Point const point : {Point::Modifying, Point::NotifyModifying}) {
    for (bool const outer : {false, true}) {
      int failures = 0;
      // Lets the first passage of the point fail, then the second, and so on, with a new marking
      // each time. The loop ends at the first pass in which nothing fails, so the number of
      // failures equals the number of passages setPosition makes through that point.
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE(std::string(platform::probe::name(point)) + " pass " + std::to_string(nth) +
                     (outer ? " in a committed transaction" : ""));
        MarkingDashed const m = MarkingDashed::create(model, {});
        m->setPosition(three[0], three[1], three[2]);
        bool failed = false;
        {
          // With an outer transaction the failure is caught and the transaction still commits. The
          // commit undoes nothing, so the old line can only be back if setPosition restored it
          // itself before letting the exception out.
          std::optional<kelv::Transaction> tx;
          if (outer) {
            tx.emplace(model->beginTransaction(false));
          }
          {
            // Ends before the commit below, so the fault can only strike inside setPosition.
            ScopedFault const fault(point, nth);
            try {
              m->setPosition(two[0], two[1], two[2]);
            } catch (std::runtime_error const&) {
              failed = true;
            }
          }
          if (tx) {
            tx->commit({});
          }
        }
        EXPECT_EQ(lineOf(m), failed ? three : two);
        if (!failed) {
          break;
        }
        ++failures;
      }
      // Three clears and six appends; in a transaction each sequence's first change also
      // fills its undo snapshot through a bracket of its own.
      int const passes = outer && point == Point::Modifying ? 12 : 9;
      EXPECT_EQ(failures, passes) << platform::probe::name(point);
    }
  }
}

// --- MarkingFactory::createMarking

TEST_F(Markings, EachCodeMakesItsClassWithItsDefaultsInOneCommittedTransaction) {
  // Codes 1 to 10 each have a class. Any other value offered here, including 0 and the largest
  // 32-bit number, yields a MarkingUnsupported instead of an error.
  struct Case {
    std::uint32_t code;
    char const* made;
  } const cases[] = {
      {1, "MarkingUnknown"},
      {2, "MarkingUnsupported"},
      {3, "MarkingUnmarked"},
      {4, "MarkingSolid"},
      {5, "MarkingDashed"},
      {6, "MarkingDoubleSolid"},
      {7, "MarkingDoubleDashed"},
      {8, "MarkingSolidDashed"},
      {9, "MarkingDashedSolid"},
      {10, "MarkingAggregated"},
      {0, "MarkingUnsupported"},
      {11, "MarkingUnsupported"},
      {0x7FFFFFFF, "MarkingUnsupported"},
      {0xFFFFFFFF, "MarkingUnsupported"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " makes " + c.made);
    std::size_t const before = count();
    JournalScope const scope;
    MarkingBase const m = MarkingFactory::createMarking(model, static_cast<MarkingType>(c.code));
    // The third argument is true for five of the rows: code 2 and the four codes outside 1 to 10.
    // The code itself is passed along so the helper can compare it with the element made.
    expectFactoryMade(m, c.made, std::string(c.made) == "MarkingUnsupported", c.code, model);
    // Exactly one element per call, for codes outside the range too.
    EXPECT_EQ(count(), before + 1);
  }
}

// The same type is asked for twice, so a marking shared or cached per type would fail here.
TEST_F(Markings, TwoCallsMakeTwoMarkingsWithDistinctUuids) {
  MarkingBase const a = MarkingFactory::createMarking(model, MarkingType::DashedSolid);
  MarkingBase const b = MarkingFactory::createMarking(model, MarkingType::DashedSolid);
  EXPECT_NE(a.impl(), b.impl());
  EXPECT_FALSE(a->getUuid().is_nil());
  EXPECT_NE(a->getUuid(), b->getUuid());
}

TEST(MarkingsWithoutModel, AreRefusedBeforeAnyTransaction) {
  (void)M();
  // An ordinary class, the one that holds children, and a code outside the range: the refusal must
  // not depend on which class would have been made.
  for (MarkingType const type : {MarkingType::Solid, MarkingType::Aggregated, MarkingType(0)}) {
    expectRefusedWithoutUsableModel(std::to_string(static_cast<int>(type)), [&](auto const& m) {
      (void)MarkingFactory::createMarking(m, type);
    });
  }
}

// --- The aggregated marking

std::vector<kelv::ModelElement> stored(MarkingAggregated const& a) {
  // Lists the entries as they are held, proxies included and unresolved. The checks rely on this,
  // since a listing that resolved proxies would change the very state they look at.
  return a->getMarkings().getAllValuesAndProxies();
}

// The same name gives an equal id, which is how a marking turned into a proxy is tied to the
// answer that a test scripts on the model.
kelv::ProxyId proxyId(char16_t const* name) {
  return kelv::ProxyId{kelv::ElementId{u"", name}, {}};
}

// One child builder has the parent's model and two have none, so the model has to reach those two
// from the parent when it creates them. The third is itself an aggregate.
TEST_F(Markings, ChildBuildersAreCreatedInOrderEachContainedWithItsOwnUuid) {
  MarkingAggregated::Builder builder(model);
  std::vector<BuilderPtr> children;
  children.push_back(std::make_unique<MarkingSolid::Builder>());
  children.push_back(std::make_unique<MarkingDashed::Builder>(model));
  children.push_back(std::make_unique<MarkingAggregated::Builder>());
  for (BuilderPtr& child : children) {
    // The builder pointer is taken over and left null. The returned 3 is the number of the bit
    // that has to be set in the mask.
    EXPECT_EQ(builder.getLevel().doSetOrAdd(M().p_MarkingAggregated_Markings, child), 3);
    EXPECT_EQ(child, nullptr) << "taken";
  }
  // Needed because the children were added directly on the level, which leaves the mask alone. The
  // second half of the test goes through setOrAdd, where this step falls away.
  builder.getSetMask().set(3);
  MarkingAggregated const a = as<MarkingAggregated>(builder.create({}));
  EXPECT_EQ(a->getType(), MarkingType::Aggregated);
  std::vector<kelv::ModelElement> const made = stored(a);
  ASSERT_EQ(made.size(), 3u);
  // The expected classes in the order in which the builders were added: solid, dashed, aggregated.
  unsigned const slots[] = {158, 133, 128};
  // A set drops duplicates, so three entries at the end prove three different uuids.
  std::set<std::string> uuids;
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i].impl()->getMetaClass(), M().slot(slots[i]));
    EXPECT_EQ(made[i].impl()->container(), a);
    EXPECT_EQ(made[i].impl()->containmentFeature(), M().p_MarkingAggregated_Markings);
    EXPECT_FALSE(made[i].impl()->getUuid().is_nil());
    uuids.insert(boost::uuids::to_string(made[i].impl()->getUuid()));
  }
  EXPECT_EQ(uuids.size(), 3u);

  // Through the builder's setOrAdd the bit is set too.
  MarkingAggregated::Builder again(model);
  BuilderPtr child = std::make_unique<MarkingUnknown::Builder>();
  again.setOrAdd(M().p_MarkingAggregated_Markings, child);
  EXPECT_TRUE(again.getSetMask().test(3));
  EXPECT_EQ(stored(as<MarkingAggregated>(again.create({}))).size(), 1u);
}

TEST_F(Markings, CreateIntoMarkingsAppendsInOneCommittedTransactionKeepingAGivenUuid) {
  MarkingAggregated const a = MarkingAggregated::create(model, {});
  MarkingSolid const first = MarkingSolid::create(model, {});
  a->getMarkingsMutable().add(first);
  uuids::uuid u;
  u.data[0] = 0x42;
  u.data[15] = 0x17;
  // Bound to the other model on purpose. The child must nevertheless end up in the model of the
  // aggregate that takes it.
  MarkingDashed::Builder b(other);
  JournalScope const scope;
  MarkingBase const child = a->createIntoMarkings(b, u);
  // Creating the child and appending it share one outermost transaction, so no state in which the
  // child exists without its owner is ever committed.
  EXPECT_EQ(outermost(), 1u);
  EXPECT_EQ(journal().count(Ev::TxCommit), 1u);
  EXPECT_EQ(child->getUuid(), u);
  EXPECT_EQ(child->getModel(), model);
  // The new child comes after the one already held, and that one keeps its place.
  EXPECT_EQ(stored(a), (std::vector<kelv::ModelElement>{first, child}));
  EXPECT_EQ(child->container(), a);
}

TEST_F(Markings, DestroyingTheOwnerDestroysItsChildrenAndLeavesProxiesAlone) {
  MarkingAggregated const a = MarkingAggregated::create(model, {});
  MarkingSolid const p = MarkingSolid::create(model, {});
  MarkingSolid const x = MarkingSolid::create(model, {});
  MarkingAggregated const y = MarkingAggregated::create(model, {});
  MarkingUnknown const z = MarkingUnknown::create(model, {});
  y->getMarkingsMutable().add(z);
  for (MarkingBase const& m : {MarkingBase(p), MarkingBase(x), MarkingBase(y)}) {
    a->getMarkingsMutable().add(m);
  }
  // Turned into a proxy after it was added, so the aggregate's own entry becomes the proxy while x
  // and y remain ordinary markings.
  p->convertToProxy(proxyId(u"far"));
  a->destroy();
  EXPECT_FALSE(x);
  EXPECT_FALSE(y);
  EXPECT_FALSE(z) << "depth first";
  EXPECT_TRUE(p.impl()->isProxy());
  // The destroyed aggregate can still be read through its handle. Its sequence is empty, so the
  // entry for the proxy was dropped too, although the proxy itself was not destroyed.
  EXPECT_TRUE(a->getMarkings().empty());
}

TEST_F(Markings, AReflectiveReadResolvesProxiesOnlyUnderPublicAccess) {
  struct Case {
    char const* what;
    Tag const* tag;
    bool resolves;
  } const cases[] = {{"IN_MEMORY_ONLY", &Tag::IN_MEMORY_ONLY, false},
                     {"NO_PROXY_RESOLVE", &Tag::NO_PROXY_RESOLVE, false},
                     {"PUBLIC_ACCESS", &Tag::PUBLIC_ACCESS, true}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    MarkingAggregated const a = MarkingAggregated::create(model, {});
    MarkingSolid const p = MarkingSolid::create(model, {});
    a->getMarkingsMutable().add(p);
    p->convertToProxy(proxyId(u"answered"));
    MarkingSolid const answer = MarkingSolid::create(model, {});
    // Each turn scripts the same id again, and the answer that counts is the one from the current
    // turn.
    model->scriptProxy(proxyId(u"answered"), answer);
    kelv::Value const view = a->getPropertyValue(M().p_MarkingAggregated_Markings, *c.tag);
    // The value points at the aggregate's own collection and not at a copy. The inner cast matters
    // because a void pointer carries no type: it has to be the address of the
    // AbstractOwnedCollection part to compare equal.
    EXPECT_EQ(view.data, static_cast<void const*>(
                             static_cast<kelv::AbstractOwnedCollection const*>(&a->getMarkings())));
    // Read after the reflective access, to see whether that access replaced the proxy in the
    // sequence by its answer.
    kelv::ModelElement const entry = stored(a).at(0);
    if (c.resolves) {
      EXPECT_EQ(entry, answer);
    } else {
      EXPECT_EQ(entry, p);
      EXPECT_TRUE(entry.impl()->isProxy());
    }
    a->getMarkingsMutable().eraseAt(a->getMarkingsMutable().begin());
  }
}

// The undo of the sequence: an abandoned addition empties it again; at commit a change that
// ends with the same single marking counts as none, one with the same two markings does not,
// and empty to empty is none.
TEST_F(Markings, TheSequencesUndoAndWhatCountsAsUnchanged) {
  MarkingAggregated const a = MarkingAggregated::create(model, {});
  MarkingSolid const m = MarkingSolid::create(model, {});
  {
    kelv::Transaction tx = model->beginTransaction(false);
    a->getMarkingsMutable().add(m);
  }
  EXPECT_TRUE(a->getMarkings().empty());
  // Undoing the sequence alone would not be enough, as the marking would still name a container
  // that no longer lists it.
  EXPECT_FALSE(m->container());

  MarkingSolid const n = MarkingSolid::create(model, {});
  // Runs a change in a transaction that commits and returns the text journalled for the
  // aggregate's kept changes. An empty text means a snapshot was taken but nothing in it counted
  // as changed, which is different from no snapshot at all.
  auto keptOf = [&](auto&& change) {
    JournalScope const scope;
    {
      kelv::Transaction tx = model->beginTransaction(false);
      change();
      tx.commit({});
    }
    for (auto const& event : journal().events()) {
      // Compared with the aggregate because the markings being added and removed are changed in
      // the same transaction and are not what is asked about.
      if (event.kind == Ev::KeptChanges && event.subject == a.impl()) {
        return event.text;
      }
    }
    return std::string("(no snapshot)");
  };
  auto& markings = a->getMarkingsMutable();
  EXPECT_EQ(keptOf([&] {
              markings.add(m);
              markings.eraseAt(markings.begin());
            }),
            "")
      << "empty to empty";
  markings.add(m);
  EXPECT_EQ(keptOf([&] {
              markings.eraseAt(markings.begin());
              markings.add(m);
            }),
            "")
      << "the same single marking";
  markings.add(n);
  // The sequence goes from m, n to m and back to m, n. Although the content ends up equal, the
  // change is kept, unlike the single marking above.
  EXPECT_EQ(keptOf([&] {
              markings.eraseAt(markings.at(1));
              markings.add(n);
            }),
            "3")
      << "the same two markings";
}

// A marking that another aggregate takes leaves the one it was in; abandoned, the move is
// undone: the first holds it again, in its place, the second as it was, the container the first.
TEST_F(Markings, AMoveIntoAnotherAggregateLeavesTheFirstAndIsUndoneWithItsContainer) {
  using Sequence = kelv::ElementSequence<MarkingBase>;
  // Four ways into a sequence, each of which has to take the marking out of its former owner.
  struct Way {
    char const* what;
    std::function<void(Sequence&, MarkingBase const&)> insert;
  } const ways[] = {
      {"add", [](Sequence& s, MarkingBase const& e) { s.add(e); }},
      {"insertAt", [](Sequence& s, MarkingBase const& e) { s.insertAt(s.begin(), e); }},
      {"setAt", [](Sequence& s, MarkingBase const& e) { s.setAt(s.begin(), e); }},
      {"genericAdd",
       [](Sequence& s, MarkingBase const& e) {
         static_cast<kelv::GenericSequenceInterface*>(s.getGenericInterface())->genericAdd(e);
       }},
  };
  for (Way const& way : ways) {
    for (bool const commit : {false, true}) {
      SCOPED_TRACE(std::string(way.what) + (commit ? ", committed" : ", abandoned"));
      MarkingAggregated const a = MarkingAggregated::create(model, {});
      MarkingAggregated const b = MarkingAggregated::create(model, {});
      MarkingDashed const c = MarkingDashed::create(model, {});
      MarkingSolid const before = MarkingSolid::create(model, {});
      MarkingSolid const after = MarkingSolid::create(model, {});
      MarkingUnknown const filler = MarkingUnknown::create(model, {});
      // The marking that moves sits between two others, so an undo that merely appended it again
      // would give a different order.
      for (MarkingBase const& m : {MarkingBase(before), MarkingBase(c), MarkingBase(after)}) {
        a->getMarkingsMutable().add(m);
      }
      // Gives the second aggregate an entry, which setAt needs as something to replace. It also
      // shows that the undo brings a replaced marking back.
      b->getMarkingsMutable().add(filler);
      std::vector<kelv::ModelElement> const inA = stored(a);
      std::vector<kelv::ModelElement> const inB = stored(b);
      {
        kelv::Transaction tx = model->beginTransaction(false);
        way.insert(b->getMarkingsMutable(), c);
        // Checked before the commit: the marking leaves its first owner at once, not when the
        // transaction ends.
        EXPECT_EQ(stored(a), (std::vector<kelv::ModelElement>{before, after}));
        EXPECT_EQ(c->container(), b);
        if (commit) {
          tx.commit({});
        }
      }
      if (commit) {
        EXPECT_EQ(stored(a), (std::vector<kelv::ModelElement>{before, after}));
        EXPECT_EQ(c->container(), b);
        std::vector<kelv::ModelElement> const inBNow = stored(b);
        // Where the marking ends up depends on the way: last for add, first for insertAt, in place
        // of the filler for setAt. So only its single presence is checked.
        EXPECT_EQ(std::count(inBNow.begin(), inBNow.end(), kelv::ModelElement(c)), 1);
      } else {
        EXPECT_EQ(stored(a), inA);
        EXPECT_EQ(stored(b), inB);
        EXPECT_EQ(c->container(), a);
      }
    }
  }
}

// An aggregate cannot come to contain itself, directly or through the aggregates it is in:
// every way into the sequence refuses before anything changes, and an entry that stands for
// the aggregate (a proxy resolving to it) stays unresolved on every path that resolves.
TEST_F(Markings, AnAggregateRefusesItselfAndItsContainers) {
  using Sequence = kelv::ElementSequence<MarkingBase>;
  using Insert = std::function<void(Sequence&, MarkingBase const&)>;
  auto generic = [](Sequence& s) {
    return static_cast<kelv::GenericSequenceInterface*>(s.getGenericInterface());
  };
  auto last = [](Sequence& s) { return s.at(s.size() - 1); };
  struct Way {
    char const* what;
    Insert insert;
    // Otherwise the sequence's last entry is a proxy resolving to the element, and the way
    // reads it.
    bool refused = true;
  } const ways[] = {
      {"add", [](auto& s, MarkingBase const& e) { s.add(e); }},
      {"insertAt", [](auto& s, MarkingBase const& e) { s.insertAt(s.begin(), e); }},
      {"setAt", [](auto& s, MarkingBase const& e) { s.setAt(s.begin(), e); }},
      {"genericAdd", [&](auto& s, MarkingBase const& e) { generic(s)->genericAdd(e); }},
      {"genericInsert", [&](auto& s, MarkingBase const& e) { generic(s)->genericInsert(e, 0); }},
      {"genericReplace", [&](auto& s, MarkingBase const& e) { generic(s)->genericReplace(e, 0); }},
      {"genericEnsureAt",
       [&](auto& s, MarkingBase const& e) { generic(s)->genericEnsureAt(e, 0); }},
      {"a proxy resolving to it, read in place",
       [&](auto& s, MarkingBase const&) { EXPECT_TRUE(s.resolvingGet(last(s)).impl()->isProxy()); },
       false},
      {"a proxy resolving to it, walked",
       [](auto& s, MarkingBase const&) {
         for (MarkingBase const& m : s) {
           (void)m;
         }
       },
       false},
      {"a proxy resolving to it, listed",
       [](auto& s, MarkingBase const& e) {
         // The listing must leave out the aggregate that the proxy stands for, since handing it
         // out would mean the resolution had gone through.
         std::vector<kelv::ModelElement> const values = s.getAllValues();
         EXPECT_EQ(std::count(values.begin(), values.end(), e), 0);
       },
       false},
      {"a proxy resolving to it, resolveAll", [](auto& s, MarkingBase const&) { s.resolveAll(); },
       false},
      {"a proxy resolving to it, genericAt",
       [&](auto& s, MarkingBase const&) { (void)generic(s)->genericAt(s.size() - 1); }, false},
      {"a proxy resolving to it, genericRemove",
       [&](auto& s, MarkingBase const& e) { generic(s)->genericRemove(e); }, false},
      {"a proxy resolving to it, basicContainsProxyTo",
       [](auto& s, MarkingBase const& e) { EXPECT_FALSE(s.basicContainsProxyTo(e)); }, false},
      {"a proxy resolving to it, replaceProxy",
       [](auto& s, MarkingBase const& e) { s.replaceProxy(e, s.size() - 1); }, false},
  };
  for (Way const& way : ways) {
    // a contains b, b contains c; each holds one marking of its own first.
    MarkingAggregated const a = MarkingAggregated::create(model, {});
    MarkingAggregated const b = MarkingAggregated::create(model, {});
    MarkingAggregated const c = MarkingAggregated::create(model, {});
    // The first marking gives setAt, genericReplace and the other ways that use index 0 an entry
    // to work on, so a refusal cannot come from an empty sequence.
    for (MarkingAggregated const& owner : {a, b, c}) {
      owner->getMarkingsMutable().add(MarkingSolid::create(model, {}));
    }
    a->getMarkingsMutable().add(b);
    b->getMarkingsMutable().add(c);
    // From here on a proxy with this id resolves to the top of the chain, which would close a
    // cycle in any of the three aggregates.
    model->scriptProxy(proxyId(u"a"), a);
    struct Target {
      char const* what;
      MarkingAggregated into;
    } const targets[] = {{"itself", a}, {"its child", b}, {"its grandchild", c}};
    for (Target const& t : targets) {
      SCOPED_TRACE(std::string(way.what) + " of a into " + t.what);
      // The marking is added while it is still an ordinary one, which is allowed, and becomes a
      // proxy for the top aggregate only afterwards.
      if (!way.refused) {
        MarkingSolid const p = MarkingSolid::create(model, {});
        t.into->getMarkingsMutable().add(p);
        p->convertToProxy(proxyId(u"a"));
      }
      std::vector<kelv::ModelElement> const before = stored(t.into);
      // Compared afterwards to show that a refused insertion or resolution leaves no reference to
      // the aggregate behind.
      std::uint32_t const count = a.impl()->useCount();
      JournalScope const scope;
      if (way.refused) {
        expectRaises<tqk::messages::InvalidValue>(
            [&] { way.insert(t.into->getMarkingsMutable(), a); });
      } else {
        way.insert(t.into->getMarkingsMutable(), a);
      }
      // Zero for the reading ways too: an unwanted resolution is given up before the sequence is
      // opened for change, not undone afterwards.
      EXPECT_EQ(journal().count(Ev::BracketOpen), 0u);
      // Held, a would contain itself and its destruction below would not end.
      ASSERT_EQ(stored(t.into), before);
      EXPECT_EQ(a.impl()->useCount(), count);
      EXPECT_FALSE(a->container());
    }
    // The chain holds no cycle, so destroying its top ends.
    a->destroy();
    EXPECT_FALSE(b);
    EXPECT_FALSE(c);
  }
}

// --- Nothing half-done

TEST_F(Markings, AFailedAppendOfABuildersValuesLeavesNoElement) {
  // Only x gets values here. A builder, unlike setPosition, does not ask for three equal lengths,
  // so the pass without a fault creates the element.
  int failures = 0;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    MarkingLinear::Builder b(model);
    for (double x : {1.0, 2.0, 3.0}) {
      b.setOrAdd(M().p_MarkingLinear_PositionX, boxed(M().p_MarkingLinear_PositionX, x));
    }
    std::size_t const before = count();
    bool failed = false;
    kelv::ModelElement made;
    JournalScope const scope;
    {
      ScopedFault const fault(Point::Modifying, nth);
      try {
        made = b.create({});
      } catch (std::runtime_error const&) {
        failed = true;
      }
    }
    // A failed creation must not commit, because a commit would keep the element with only some of
    // its values.
    EXPECT_EQ(journal().count(Ev::TxCommit), failed ? 0u : 1u);
    if (!failed) {
      EXPECT_EQ(count(), before + 1);
      EXPECT_EQ(values(as<MarkingLinear>(made)->getPositionX()), (std::vector<double>{1, 2, 3}));
      break;
    }
    ++failures;
    EXPECT_EQ(count(), before);
  }
  EXPECT_GE(failures, 3) << "one pass per value at least";
}

TEST_F(Markings, AFailedChildCreationLeavesNothingAndTheBuilderCanCreateAgain) {
  MarkingAggregated::Builder builder(model);
  for (int i = 0; i < 3; ++i) {
    BuilderPtr child = std::make_unique<MarkingSolid::Builder>();
    builder.setOrAdd(M().p_MarkingAggregated_Markings, child);
  }
  std::size_t const before = count();
  {
    // The third announcement belongs to the second child, so the parent and the first child
    // already exist when the failure strikes and both have to go.
    JournalScope const scope;
    // The parent announces itself first, then A, then B.
    ScopedFault const fault(Point::NotifyCreated, 3);
    EXPECT_THROW((void)builder.create({}), std::runtime_error);
    EXPECT_EQ(journal().count(Ev::TxCommit), 0u);
  }
  EXPECT_EQ(count(), before);
  // The size alone would not reveal a destroyed element that is still listed, so each entry is
  // also checked to be alive.
  for (kelv::ModelElement const& e : model->getElements()) {
    EXPECT_TRUE(e);
  }
  MarkingAggregated const a = as<MarkingAggregated>(builder.create({}));
  EXPECT_EQ(stored(a).size(), 3u);
  // The parent and its three children. The failed attempt did not use up the child builders.
  EXPECT_EQ(count(), before + 4);
}

TEST_F(Markings, CreateIntoMarkingsRefusesBeforeCreatingAndUndoesALateFailure) {
  MarkingAggregated const a = MarkingAggregated::create(model, {});
  MarkingSolid const held = MarkingSolid::create(model, {});
  a->getMarkingsMutable().add(held);
  std::vector<kelv::ModelElement> const before = stored(a);
  std::size_t const elements = count();

  JournalScope const scope;
  // No builder.
  expectRaises<tqk::messages::InvalidValue>(
      [&] { a->createIntoMarkings(MarkingBase::BuilderWrapper(), {}); });
  // A builder of no marking class cannot be wrapped.
  LaneDriving::Builder lane(model);
  // The cast hides the builder's own class, so the mismatch is found at run time by the wrapper.
  // The call that would create a child is never reached.
  expectRaises<tqk::messages::InvalidValue>(
      [&] { MarkingBase::BuilderWrapper{static_cast<kelv::ModelElement::Builder&>(lane)}; });
  EXPECT_EQ(stored(a), before);
  EXPECT_EQ(count(), elements);
  EXPECT_EQ(transactions(), 0u);

  // A proxy owner: refused first, the caller's builder keeps its model.
  MarkingAggregated const far = MarkingAggregated::create(model, {});
  far->convertToProxy(proxyId(u"far"));
  MarkingSolid::Builder b(other);
  std::size_t const withProxy = count();
  // Clears what making the proxy owner has journalled, so that the count of transactions below
  // covers the refused call only.
  journal().clear();
  expectRaises<tqk::messages::CannotModifyProxy>([&] { far->createIntoMarkings(b, {}); });
  EXPECT_EQ(count(), withProxy);
  // A successful call would create the child in the owner's model. The builder still naming the
  // other model shows that the refusal came before it was touched.
  EXPECT_EQ(b.getModel(), other);
  EXPECT_EQ(transactions(), 0u) << "refused before any transaction";

  // A failure at the append, inside a transaction of the caller that commits: the child is
  // gone, the sequence as it was.
  int failures = 0;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    MarkingDashed::Builder child(model);
    std::size_t const now = count();
    bool failed = false;
    {
      // Commits even after a failure, so it cannot be what removes the child: createIntoMarkings
      // has to undo its own part.
      kelv::Transaction tx = model->beginTransaction(false);
      {
        ScopedFault const fault(Point::Modifying, nth);
        try {
          (void)a->createIntoMarkings(child, {});
        } catch (std::runtime_error const&) {
          failed = true;
        }
      }
      tx.commit({});
    }
    if (!failed) {
      EXPECT_EQ(stored(a).size(), before.size() + 1);
      break;
    }
    ++failures;
    EXPECT_EQ(stored(a), before);
    EXPECT_EQ(count(), now);
    // Restoring the sequence must not detach the marking that was there before.
    EXPECT_EQ(held->container(), a);
  }
  EXPECT_GE(failures, 1);
}

TEST_F(Markings, AChildBuilderOfAnotherModelIsRefusedBeforeAnythingIsCreated) {
  MarkingAggregated::Builder builder(model);
  BuilderPtr here = std::make_unique<MarkingSolid::Builder>(model);
  BuilderPtr there = std::make_unique<MarkingSolid::Builder>(other);
  // The acceptable child comes first, so creating the children one by one and stopping at the
  // second would leave elements behind. The models of all children have to be checked beforehand.
  builder.setOrAdd(M().p_MarkingAggregated_Markings, here);
  builder.setOrAdd(M().p_MarkingAggregated_Markings, there);
  std::size_t const inModel = model->size();
  std::size_t const inOther = other->size();
  JournalScope const scope;
  expectRaises<tqk::messages::CannotCreateCrossModelAssociation>([&] { (void)builder.create({}); });
  EXPECT_EQ(model->size(), inModel);
  EXPECT_EQ(other->size(), inOther);
  EXPECT_EQ(journal().count(Ev::TxCommit), 0u);
}

}  // namespace
