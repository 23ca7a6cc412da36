// Primitive sequences and sets: their change brackets, the refusal of incompatible values and
// of positions outside a sequence, copies between collections, what a failure leaves behind,
// the ascending walk of sets and the collection factories of the enumerations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <platform/probe/faults.hpp>
#include <platform/probe/hidden_types.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/meta/enumerations.hpp>
#include <roadnetwork/meta/meta_package_zorvani.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/primitive_collections.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_probe.hpp"
#include "test_types.hpp"

namespace {

using namespace rntest;
using kelv::AbstractOwnedCollection;
using kelv::AbstractPrimitiveCollection;
using kelv::ModelElement;
using kelv::PrimitiveSequence;
using kelv::PrimitiveSet;
using kelv::Value;
using platform::probe::Ev;
using platform::probe::journal;

// Lets a test catch one particular message by its tag; the aliases below name the three refusals
// that the collections raise here.
template <class Tag>
using ErrorOf = foundation::core::except::Exception<Tag, std::exception, void>;
using Incompatible = ErrorOf<tqk::messages::CannotCastIncompatibleTypes>;
using InvalidValue = ErrorOf<tqk::messages::InvalidValue>;
using NoSuchType = ErrorOf<tqk::messages::NoSuchType>;

// The collection constructors take this as their first argument. Passing it lets the tests build
// collections directly, with an owner and property of their choice, instead of through
// createPrimitiveCollection.
constexpr ModelElement::CollectionPrivateTag tag{};

// The bracket as the journal saw it for one collection.
struct Brackets {
  // modifying counts the brackets opened, and commits and aborts count how they ended. The
  // defaulted comparison lets a test check all three at once.
  std::size_t modifying, commits, aborts;
  bool operator==(Brackets const&) const = default;
};

// The journal is asked by the collection's address, so changes to other collections in the same
// test do not disturb the counts.
Brackets bracketsOf(void const* collection) {
  return {journal().count(Ev::CollectionModifying, collection),
          journal().count(Ev::BracketCommit, collection),
          journal().count(Ev::BracketAbort, collection)};
}

// The three outcomes the tests expect of one call: no bracket opened, one opened and committed,
// one opened and aborted. The last still counts modifying as 1, because the event is recorded even
// when modifying() itself throws.
constexpr Brackets none{0, 0, 0};
constexpr Brackets one{1, 1, 0};
constexpr Brackets aborted{1, 0, 1};

// One name for both shapes, so that a test can compare any collection with a plain vector.
template <class T>
std::vector<T> contents(PrimitiveSequence<T> const& sequence) {
  return sequence.values();
}

// The vector keeps the order in which the set is walked, so comparing it checks the order as well
// as the members.
template <class E>
std::vector<E> contents(PrimitiveSet<E> const& set) {
  return {set.values().begin(), set.values().end()};
}

// The collection constructors take the property's Impl pointer, while the test types hold Property
// handles.
meta::Property::Impl* impl(meta::Property const& property) {
  return property.impl();
}

// The contents of the collections of the fixture below.
struct Snapshot {
  // Compared element by element with ==. A NaN is unequal to itself, so a snapshot that held one
  // would differ even from an unchanged collection; tests that compare snapshots keep NaN out of
  // reals.
  std::vector<double> reals;
  std::vector<unsigned long> uniqueIds;
  std::vector<Colour> colours;
  std::vector<Colour> colourSet;
  bool operator==(Snapshot const&) const = default;
};

// An owner element and one collection of each shape, filled without the journal watching.
class Filled : public ::testing::Test {
 protected:
  // Leaves reals and uniqueIds as 1, 2, 3, colours as Red, Green, Blue and colourSet with Red and
  // Blue. Several tests rely on these contents, for instance on Green being absent from the set.
  Filled() {
    for (double v : {1.0, 2.0, 3.0})
      reals.push_back(v);
    for (unsigned long v : {1ul, 2ul, 3ul})
      uniqueIds.push_back(v);
    for (Colour c : {Colour::Red, Colour::Green, Colour::Blue})
      colours.push_back(c);
    // Blue goes in before Red, yet snapshots list Red first, since a set is walked by value and
    // not by insertion.
    colourSet.genericAdd(colourValue(Colour::Blue));
    colourSet.genericAdd(colourValue(Colour::Red));
    // Drops the brackets of the filling above, so that allBrackets() starts from zero in each
    // test.
    journal().clear();
  }
  ~Filled() override { journal().clear(); }

  // Copies the contents, so a snapshot taken before a change stays as it was and can be compared
  // afterwards.
  Snapshot snapshot() const {
    return {contents(reals), contents(uniqueIds), contents(colours), contents(colourSet)};
  }
  // Adds up the counts of the four collections. A total of none therefore means that not one of
  // them opened a bracket, and a total of aborted that exactly one did.
  Brackets allBrackets() const {
    Brackets total{};
    for (void const* c :
         std::initializer_list<void const*>{&reals, &uniqueIds, &colours, &colourSet}) {
      Brackets const b = bracketsOf(c);
      total = {total.modifying + b.modifying, total.commits + b.commits, total.aborts + b.aborts};
    }
    return total;
  }

  // The order of these members matters: the owner is built from the model, and the collections
  // from owner.impl() and the properties in t. Members are destroyed in reverse, so the
  // collections go before the owner and the model they were built with.
  TestTypes& t = types();
  kelv::Model model = kelv::Model::create();
  ModelElement owner{new ModelElement::Impl(model, {})};
  PrimitiveSequence<double> reals{tag, owner.impl(), impl(t.reals)};
  PrimitiveSequence<unsigned long> uniqueIds{tag, owner.impl(), impl(t.uniqueIds)};
  PrimitiveSequence<Colour> colours{tag, owner.impl(), impl(t.colours)};
  PrimitiveSet<Colour> colourSet{tag, owner.impl(), impl(t.colourSet)};
};

// A named call; the name goes into the trace, so a failure in a table shows which operation it
// belongs to.
struct Operation {
  char const* name;
  std::function<void()> run;
};

TEST(SequenceBrackets, EachChangeRunsOneBracketAndARefusedValueNone) {
  TestTypes& t = types();
  double const nan = std::numeric_limits<double>::quiet_NaN();
  using Reals = PrimitiveSequence<double>;
  // One change to a fresh sequence. unique selects the property, start the contents before the
  // change, after the contents expected, and brackets what the journal must show for the change
  // alone.
  struct Row {
    char const* name;
    bool unique;
    std::vector<double> start;
    std::function<void(Reals&)> change;
    std::vector<double> after;
    Brackets brackets;
  };
  // Boxes a double as a Value of the Real type, the form that the generic methods take.
  auto const real = [&](double v) { return single<double>(t.real, v); };
  auto const viewOf = [](Reals& s) { return s.getGenericInterface(); };
  // Uniqueness and search follow ==. -0.0 equals 0.0, so a unique sequence drops it; NaN differs
  // from itself, so a second one is added and genericRemove does not find one. A change that finds
  // nothing to do opens no bracket, but clear opens one even on an empty sequence. An empty
  // payload is added as 0. In a unique {1, 2}, replacing position 1 with 1 does nothing, because 1
  // is already held at position 0.
  Row const rows[] = {
      {"push_back", false, {1, 2}, [](Reals& s) { s.push_back(3); }, {1, 2, 3}, one},
      {"push_back of a duplicate", false, {1, 2}, [](Reals& s) { s.push_back(2); }, {1, 2, 2}, one},
      {"unique push_back of a present value",
       true,
       {1, 2},
       [](Reals& s) { s.push_back(2); },
       {1, 2},
       none},
      {"unique push_back of -0.0 beside 0.0",
       true,
       {0.0},
       [](Reals& s) { s.push_back(-0.0); },
       {0.0},
       none},
      {"unique push_back of a NaN beside a NaN",
       true,
       {nan},
       [&](Reals& s) { s.push_back(nan); },
       {nan, nan},
       one},
      {"insert", false, {1, 2}, [](Reals& s) { s.insert(s.begin() + 1, 9); }, {1, 9, 2}, one},
      {"unique insert of a present value",
       true,
       {1, 2},
       [](Reals& s) { EXPECT_EQ(s.insert(s.end(), 1), s.begin()); },
       {1, 2},
       none},
      {"erase", false, {1, 2, 3}, [](Reals& s) { EXPECT_EQ(*s.erase(s.begin()), 2); }, {2, 3}, one},
      {"clear", false, {1, 2}, [](Reals& s) { s.clear(); }, {}, one},
      {"clear of an empty sequence", false, {}, [](Reals& s) { s.clear(); }, {}, one},
      {"genericAdd", false, {1}, [&](Reals& s) { s.genericAdd(real(4)); }, {1, 4}, one},
      {"genericAdd without payload",
       false,
       {1},
       [&](Reals& s) { s.genericAdd(empty(t.real)); },
       {1, 0},
       one},
      {"genericRemove of the first equal",
       false,
       {1, 2, 1},
       [&](Reals& s) { s.genericRemove(real(1)); },
       {2, 1},
       one},
      {"genericRemove of an absent value",
       false,
       {1, 2},
       [&](Reals& s) { s.genericRemove(real(5)); },
       {1, 2},
       none},
      {"genericRemove of a NaN",
       false,
       {nan},
       [&](Reals& s) { s.genericRemove(real(nan)); },
       {nan},
       none},
      {"genericInsert",
       false,
       {1, 2},
       [&](Reals& s) { viewOf(s)->genericInsert(real(5), 0); },
       {5, 1, 2},
       one},
      {"genericInsert at the size appends",
       false,
       {1, 2},
       [&](Reals& s) { viewOf(s)->genericInsert(real(5), 2); },
       {1, 2, 5},
       one},
      {"unique genericInsert of a present value",
       true,
       {1, 2},
       [&](Reals& s) { viewOf(s)->genericInsert(real(2), 0); },
       {1, 2},
       none},
      {"genericReplace",
       false,
       {1, 2},
       [&](Reals& s) { viewOf(s)->genericReplace(real(7), 1); },
       {1, 7},
       one},
      {"unique genericReplace with the value in place",
       true,
       {1, 2},
       [&](Reals& s) { viewOf(s)->genericReplace(real(2), 1); },
       {1, 2},
       none},
      {"unique genericReplace with a value elsewhere",
       true,
       {1, 2},
       [&](Reals& s) { viewOf(s)->genericReplace(real(1), 1); },
       {1, 2},
       none},
      {"genericRemoveAt",
       false,
       {1, 2, 3},
       [&](Reals& s) { viewOf(s)->genericRemoveAt(1); },
       {1, 3},
       one},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // Built without an owner; the property alone decides whether the sequence is unique.
    Reals sequence(tag, nullptr, impl(row.unique ? t.uniqueReals : t.reals));
    for (double v : row.start) {
      // Filled before the journal scope opens, so the brackets of the filling are not counted. A
      // unique sequence would drop a repeated start value here, so the start lists of unique rows
      // have no duplicates.
      sequence.genericAdd(real(v));
    }
    platform::probe::JournalScope const scope;
    row.change(sequence);
    // A plain comparison would reject the rows that hold NaN, since NaN is unequal to itself; this
    // matcher treats two NaNs as equal.
    EXPECT_THAT(contents(sequence),
                ::testing::Pointwise(::testing::NanSensitiveDoubleEq(), row.after));
    EXPECT_EQ(bracketsOf(&sequence), row.brackets);
  }
}

TEST(SequenceBrackets, CopiesAreVerbatimAndIgnoreUniqueness) {
  TestTypes& t = types();
  PrimitiveSequence<double> source(tag, nullptr, impl(t.reals));
  // The duplicate 4 is the point of the test: the target's property is unique, and push_back would
  // drop the second one, but a copy must keep it.
  for (double v : {4.0, 4.0, 1.0})
    source.push_back(v);
  PrimitiveSequence<double> target(tag, nullptr, impl(t.uniqueReals));
  target.push_back(9);
  // Opened after the push_back of 9, which would otherwise add a fifth bracket to the count at the
  // end.
  platform::probe::JournalScope const scope;
  target.copyValues(source);
  EXPECT_EQ(contents(target), (std::vector<double>{4, 4, 1}));
  target.clear();
  target.copyContents(source);
  EXPECT_EQ(contents(target), (std::vector<double>{4, 4, 1}));
  // A copy that emptied the target before reading the source would lose everything here.
  target.copyContents(target);
  EXPECT_EQ(contents(target), (std::vector<double>{4, 4, 1})) << "a copy onto itself";
  // Four brackets for four changes: copyValues, clear, copyContents and the copy onto itself.
  EXPECT_EQ(bracketsOf(&target), (Brackets{4, 4, 0}));
}

TEST(SetBrackets, EveryChangeRunsTheWholeBracketEvenWhenItFindsNothingToDo) {
  TestTypes& t = types();
  using Colours = PrimitiveSet<Colour>;
  struct Row {
    char const* name;
    std::function<void(Colours&)> change;
    std::vector<Colour> after;
  };
  // Source for the copyContents row, which captures it by reference; it has to live until the loop
  // has run.
  Colours other(tag, nullptr, impl(t.colourSet));
  other.genericAdd(colourValue(Colour::Blue));
  other.genericAdd(colourValue(Colour::Red));
  // Every row starts from a set holding Green. Results are listed by value, so the payload-less
  // add, which stores Colour{0}, puts that value before Green. Unlike a sequence, a set opens its
  // bracket even to add a present value or erase an absent one, so no row needs an expected
  // bracket of its own.
  Row const rows[] = {
      {"genericAdd",
       [](Colours& s) { s.genericAdd(colourValue(Colour::Blue)); },
       {Colour::Green, Colour::Blue}},
      {"genericAdd of a present value",
       [](Colours& s) { s.genericAdd(colourValue(Colour::Green)); },
       {Colour::Green}},
      {"genericAdd without payload",
       [&](Colours& s) { s.genericAdd(empty(t.colour)); },
       {Colour{0}, Colour::Green}},
      {"genericRemove", [](Colours& s) { s.genericRemove(colourValue(Colour::Green)); }, {}},
      {"erase of an absent value", [](Colours& s) { s.erase(Colour::Red); }, {Colour::Green}},
      {"clear", [](Colours& s) { s.clear(); }, {}},
      {"copyContents", [&](Colours& s) { s.copyContents(other); }, {Colour::Red, Colour::Blue}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // A new set for each row, with Green added before the journal starts to count.
    Colours set(tag, nullptr, impl(t.colourSet));
    set.genericAdd(colourValue(Colour::Green));
    platform::probe::JournalScope const scope;
    row.change(set);
    EXPECT_EQ(contents(set), row.after);
    EXPECT_EQ(bracketsOf(&set), one);
  }
  // Separate from the table because its rows start with one element, and this case needs none.
  Colours blank(tag, nullptr, impl(t.colourSet));
  platform::probe::JournalScope const scope;
  blank.clear();
  EXPECT_EQ(bracketsOf(&blank), one) << "clear of an empty set";
}

TEST_F(Filled, AnIncompatibleValueIsRefusedBeforeAnyBracket) {
  auto const& views = *reals.getGenericInterface();
  auto const& colourView = *colours.getGenericInterface();
  // shape and id carry the same payload, the unsigned long 1, and differ only in their type.
  // Refusing shape for a colour collection therefore has to depend on the type, not on the stored
  // data.
  Value const colour = colourValue(Colour::Bus);
  Value const shape = single<unsigned long>(t.shape, 1);
  Value const real = single<double>(t.real, 1.0);
  Value const id = single<unsigned long>(t.uinteger64, 1);
  // refusedAs is the type name that the error must report. It is the type of the rejected value,
  // not that of the collection.
  struct Row {
    char const* name;
    std::function<void()> run;
    char16_t const* refusedAs;
  };
  Row const rows[] = {
      {"an enumeration to a real sequence", [&] { reals.genericAdd(colour); }, u"test.Colour"},
      {"an identifier to a real sequence", [&] { reals.genericRemove(id); }, u"UInteger64"},
      {"an enumeration to a real view", [&] { views.genericIndexOf(colour); }, u"test.Colour"},
      {"a real to an identifier sequence", [&] { uniqueIds.genericAdd(real); }, u"Real"},
      {"another enumeration to a colour sequence", [&] { colours.genericAdd(shape); },
       u"test.Shape"},
      {"an identifier to a colour sequence", [&] { colours.genericAdd(id); }, u"UInteger64"},
      {"another enumeration to a colour view",
       [&] { colours.getGenericInterface()->genericInsert(shape, 0); }, u"test.Shape"},
      {"a real to a colour view", [&] { colourView.genericIndexOf(real); }, u"Real"},
      {"another enumeration to a colour set", [&] { colourSet.genericAdd(shape); }, u"test.Shape"},
      {"a real to a colour set", [&] { colourSet.genericRemove(real); }, u"Real"},
  };
  // One snapshot serves all rows, since a refused call must leave nothing changed for the next
  // one.
  Snapshot const before = snapshot();
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      row.run();
      ADD_FAILURE() << "accepted";
    } catch (Incompatible const& error) {
      // The type name is expected in UTF-16, the encoding that a value check uses for this
      // message.
      EXPECT_EQ(error.GetBaseMsgIDObj().arguments,
                std::vector<resource_core::MessageArgument>{std::u16string(row.refusedAs)});
    }
    EXPECT_EQ(snapshot(), before);
    // The journal is not cleared between rows, so this also covers the rows before.
    EXPECT_EQ(allBrackets(), none);
  }
}

// An identifier sequence accepts enumeration values, which the colour and real sequences refuse
// when the type is not their own. Bus is stored as 8. Below is negative: 0xFFFFFFFFFFFFFFFB is
// 2^64 - 5, the value -5 widened with its sign.
TEST_F(Filled, AnIdentifierSequenceTakesEnumerationValuesSignExtended) {
  PrimitiveSequence<unsigned long> ids(tag, owner.impl(), impl(t.ids));
  ids.genericAdd(colourValue(Colour::Bus));
  ids.genericAdd(colourValue(Colour::Below));
  EXPECT_EQ(contents(ids), (std::vector<unsigned long>{8, 0xFFFFFFFFFFFFFFFBul}));
}

TEST_F(Filled, WhenModifyingThrowsNothingChanges) {
  auto* const realView = reals.getGenericInterface();
  // Every operation here would really change its collection. For sequences this is needed: a call
  // with nothing to do, such as removing an absent value, opens no bracket and would not reach the
  // fault. The copies read from empty temporaries, so a copy that went through would show as lost
  // contents.
  Operation const operations[] = {
      {"push_back", [&] { reals.push_back(4); }},
      {"insert", [&] { reals.insert(reals.begin(), 4); }},
      {"erase", [&] { reals.erase(reals.begin()); }},
      {"clear", [&] { reals.clear(); }},
      {"copyValues", [&] { reals.copyValues(PrimitiveSequence<double>(tag, nullptr, nullptr)); }},
      {"copyContents",
       [&] { colours.copyContents(PrimitiveSequence<Colour>(tag, nullptr, nullptr)); }},
      {"genericAdd", [&] { uniqueIds.genericAdd(single<unsigned long>(t.uinteger64, 9)); }},
      {"genericRemove", [&] { uniqueIds.genericRemove(single<unsigned long>(t.uinteger64, 2)); }},
      {"genericInsert", [&] { realView->genericInsert(single<double>(t.real, 5), 1); }},
      {"genericReplace", [&] { realView->genericReplace(single<double>(t.real, 5), 1); }},
      {"genericRemoveAt", [&] { realView->genericRemoveAt(0); }},
      {"set genericAdd", [&] { colourSet.genericAdd(colourValue(Colour::Green)); }},
      {"set genericRemove", [&] { colourSet.genericRemove(colourValue(Colour::Red)); }},
      {"set erase", [&] { colourSet.erase(Colour::Blue); }},
      {"set clear", [&] { colourSet.clear(); }},
      {"set copyContents",
       [&] { colourSet.copyContents(PrimitiveSet<Colour>(tag, nullptr, nullptr)); }},
  };
  Snapshot const before = snapshot();
  for (Operation const& operation : operations) {
    SCOPED_TRACE(operation.name);
    // A scope for each operation, so the brackets counted below belong to that operation alone.
    platform::probe::JournalScope const scope;
    {
      // The fault is confined to the inner block and is gone before the collections are read
      // again.
      platform::probe::ScopedFault const fault(platform::probe::Point::Modifying, 1);
      EXPECT_THROW(operation.run(), std::runtime_error);
    }
    EXPECT_EQ(snapshot(), before);
    // The one bracket opened must be closed by an abort, even though it was modifying() that
    // threw.
    EXPECT_EQ(allBrackets(), aborted);
  }
}

// Runs `operation` with the first, second, ... allocation failing until it completes without
// reaching the failure; every failing run must leave the collections as they were, with the
// bracket uncommitted and nothing leaked. Returns how many runs failed after modifying().
int failEveryAllocation(void const* subject, std::function<void()> const& operation,
                        std::function<Snapshot()> const& snapshot) {
  int insideBracket = 0;
  // Taken before a failure is armed, because copying the contents allocates too.
  Snapshot const before = snapshot();
  // For an operation with three allocations, nth runs from 1 to 4: the first three runs fail, and
  // the fourth completes with its countdown not used up.
  for (long nth = 1;; ++nth) {
    journal().clear();
    // Read after the journal is cleared, so that memory given back by the clearing cannot hide a
    // leak of the operation.
    long const live = liveAllocations();
    bool failed = false;
    {
      // Lives just around the call. Its end disarms the countdown, so the checks after the block
      // can allocate freely.
      FailingAllocation const failure(nth);
      try {
        operation();
      } catch (std::bad_alloc const&) {
        failed = true;
      }
      // The two differ if the operation swallowed the failure and went on, or if a bad_alloc came
      // from somewhere other than the probe.
      EXPECT_EQ(failed, failure.fired()) << "allocation " << nth;
    }
    // The operation has completed and changed its collection, so the comparisons below no longer
    // apply.
    if (!failed) {
      return insideBracket;
    }
    // Computed before the trace and the snapshot, because both allocate and would be taken for a
    // leak.
    long const leftAllocated = liveAllocations() - live;
    SCOPED_TRACE("allocation " + std::to_string(nth) + " failed");
    EXPECT_EQ(leftAllocated, 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(journal().count(Ev::BracketCommit, subject), 0u);
    // The bracket was open when the allocation failed. Failures before it, such as while boxing an
    // argument, are checked as strictly but not counted.
    if (journal().count(Ev::CollectionModifying, subject) == 1) {
      ++insideBracket;
    }
  }
}

TEST_F(Filled, AFailedAllocationLeavesEverythingAsItWas) {
  // Used in place of reals, which was grown by push_back and may have spare room; an addition that
  // fits would not allocate and there would be nothing to fail.
  PrimitiveSequence<double> fresh(tag, owner.impl(), impl(t.reals));
  fresh.copyValues(reals);  // capacity 3: one more value needs new storage
  PrimitiveSequence<Colour> source(tag, nullptr, impl(t.colours));
  for (Colour c : {Colour::Bus, Colour::Below, Colour::Green, Colour::Red})
    source.push_back(c);
  PrimitiveSet<Colour> sourceSet(tag, nullptr, impl(t.colourSet));
  for (Colour c : {Colour::Bus, Colour::Below, Colour::Green}) {
    sourceSet.genericAdd(colourValue(c));
  }
  // The rows change fresh and not reals, so its contents take the place of reals in the snapshot.
  auto const snap = [&] {
    Snapshot s = snapshot();
    s.reals = contents(fresh);
    return s;
  };
  // subject is the collection whose brackets are watched. minInsideBracket is the least number of
  // failures that must fall inside an open bracket; it keeps a row from passing when its
  // allocations all happen before the bracket.
  struct Row {
    char const* name;
    void const* subject;
    std::function<void()> run;
    int minInsideBracket;
  };
  // The minimum for the set copy is 3, one for each element of sourceSet. The last two rows only
  // read, so they open no bracket and expect 0.
  Row const rows[] = {
      {"push_back into full storage", &fresh, [&] { fresh.push_back(4); }, 1},
      {"insert into full storage", &fresh, [&] { fresh.insert(fresh.begin(), 4); }, 1},
      {"genericInsert into full storage", &fresh,
       [&] { fresh.getGenericInterface()->genericInsert(single<double>(t.real, 4), 0); }, 1},
      // {c, d, e, f} over {a, b, c}: the one allocation of the new storage fails.
      {"sequence copyContents", &colours, [&] { colours.copyContents(source); }, 1},
      // {c, d, e} over {a, b}: each node of the copy can fail, the middle one included.
      {"set copyContents", &colourSet, [&] { colourSet.copyContents(sourceSet); }, 3},
      {"set genericAdd", &colourSet, [&] { colourSet.genericAdd(colourValue(Colour::Green)); }, 1},
      {"getAllValues", &colours, [&] { (void)colours.getAllValues(); }, 0},
      {"genericAt", &colours, [&] { (void)colours.getGenericInterface()->genericAt(1); }, 0},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // The last run inside this call succeeds and leaves its change in place, which is why the
    // collections are restored below.
    EXPECT_GE(failEveryAllocation(row.subject, row.run, snap), row.minInsideBracket);
    // Put the collections back for the next row.
    fresh.copyValues(reals);
    // Copying from an empty sequence empties colours before the three values are pushed again;
    // otherwise they would be added behind the old ones.
    colours.copyValues(PrimitiveSequence<Colour>(tag, nullptr, nullptr));
    for (Colour c : {Colour::Red, Colour::Green, Colour::Blue})
      colours.push_back(c);
    PrimitiveSet<Colour> original(tag, nullptr, nullptr);
    original.genericAdd(colourValue(Colour::Red));
    original.genericAdd(colourValue(Colour::Blue));
    colourSet.copyContents(original);
  }
  // Checks that the restoring above has worked before the copy is tried without a fault.
  EXPECT_EQ(contents(colourSet), (std::vector<Colour>{Colour::Red, Colour::Blue}));
  colourSet.copyContents(sourceSet);
  EXPECT_EQ(contents(colourSet), contents(sourceSet)) << "without the fault the copy is equal";
}

TEST_F(Filled, PositionsOutsideTheSequenceAreRefusedBeforeAnyBracket) {
  auto* const realView = reals.getGenericInterface();
  auto* const idView = uniqueIds.getGenericInterface();
  Value const five = single<double>(t.real, 5);
  // Must not be in uniqueIds, which holds 1, 2, 3: a unique sequence returns early for a value it
  // holds, and the position would not be checked.
  Value const nine = single<unsigned long>(t.uinteger64, 9);
  unsigned long const size = 3;
  // The top bit alone. It would be negative as a signed 64-bit number, so a position check made
  // with signed values would let it through.
  unsigned long const huge = 1ul << 63;
  struct Row {
    char const* name;
    std::function<void(unsigned long)> run;
    // For a sequence of three, the positions 0 to 2 are valid. genericInsert also takes 3, which
    // appends, so its lists start at 4.
    std::vector<unsigned long> positions;
  };
  Row const rows[] = {
      {"genericAt", [&](unsigned long p) { (void)realView->genericAt(p); }, {size, size + 1, huge}},
      {"genericReplace",
       [&](unsigned long p) { realView->genericReplace(five, p); },
       {size, size + 1, huge}},
      {"genericRemoveAt",
       [&](unsigned long p) { realView->genericRemoveAt(p); },
       {size, size + 1, huge}},
      {"genericInsert",
       [&](unsigned long p) { realView->genericInsert(five, p); },
       {size + 1, huge}},
      {"unique genericAt", [&](unsigned long p) { (void)idView->genericAt(p); }, {size, huge}},
      {"unique genericReplace",
       [&](unsigned long p) { idView->genericReplace(nine, p); },
       {size, huge}},
      {"unique genericRemoveAt",
       [&](unsigned long p) { idView->genericRemoveAt(p); },
       {size, huge}},
      {"unique genericInsert",
       [&](unsigned long p) { idView->genericInsert(nine, p); },
       {size + 1, huge}},
  };
  Snapshot const before = snapshot();
  for (Row const& row : rows) {
    for (unsigned long position : row.positions) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(position));
      EXPECT_THROW(row.run(position), InvalidValue);
      EXPECT_EQ(snapshot(), before);
      // Not cleared between positions, so a bracket opened by any earlier call would show here
      // too.
      EXPECT_EQ(allBrackets(), none);
    }
  }
  // A value that a unique sequence already holds returns silently before the position counts.
  idView->genericInsert(single<unsigned long>(t.uinteger64, 2), huge);
  idView->genericReplace(single<unsigned long>(t.uinteger64, 2), huge);
  EXPECT_EQ(snapshot(), before);
  // The two early returns are no errors, but they must leave the contents and the journal alone as
  // well.
  EXPECT_EQ(allBrackets(), none);

  idView->genericInsert(nine, size);
  EXPECT_EQ(contents(uniqueIds), (std::vector<unsigned long>{1, 2, 3, 9})) << "size appends";
}

TEST_F(Filled, IndexOfAnAbsentValueIsThe32BitAllOnesValue) {
  auto* const view = reals.getGenericInterface();
  // reals is now 1, 2, 3, 2, and the search must stop at position 1, not go on to 3.
  reals.push_back(2);
  EXPECT_EQ(view->genericIndexOf(single<double>(t.real, 2)), 1u) << "the first equal";
  // No zero is stored yet, so -0.0 is absent; once 0.0 is pushed at position 4, the same search
  // finds it.
  EXPECT_EQ(view->genericIndexOf(single<double>(t.real, -0.0)), 0xFFFFFFFFul);
  reals.push_back(0.0);
  EXPECT_EQ(view->genericIndexOf(single<double>(t.real, -0.0)), 4u) << "-0.0 finds 0.0";
  double const nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is in the sequence from here on, yet the search reports it absent, because NaN does not
  // equal itself.
  reals.push_back(nan);
  unsigned long const absent = view->genericIndexOf(single<double>(t.real, nan));
  EXPECT_EQ(absent, 4294967295ul);
  EXPECT_EQ(absent, kelv::GenericPrimitiveSequenceInterface::NOT_FOUND);
  // The result type has 64 bits, but the value for absent fills only the lower 32. A caller that
  // compared it with the largest unsigned long would take it for a position.
  EXPECT_NE(absent, std::numeric_limits<unsigned long>::max());
  EXPECT_EQ(colours.getGenericInterface()->genericIndexOf(colourValue(Colour::Bus)), 0xFFFFFFFFul);
}

TEST_F(Filled, ElementsAreBoxedByThePayloadConventions) {
  // Appended behind the three colours of the fixture, hence position 3 below. Its negative value
  // shows how the payload is widened.
  colours.push_back(Colour::Below);
  Value const at = colours.getGenericInterface()->genericAt(3);
  EXPECT_EQ(at.meta.type, t.colour) << "the property's declared type";
  EXPECT_EQ(at.meta.flags, kelv::VALUE_SINGLE);
  // An enumeration is boxed as an unsigned long, so it carries that type's hasher and its data can
  // be read through such a pointer.
  EXPECT_EQ(at.hasher, &Value::genericHasher<unsigned long>);
  EXPECT_EQ(*static_cast<unsigned long const*>(at.data), 0xFFFFFFFFFFFFFFFBul)
      << "the upper 32 bits set";

  std::vector<Value> const all = reals.getAllValues();
  ASSERT_EQ(all.size(), 3u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].meta.type, t.real);
    // reals holds 1, 2, 3, so element i must be i + 1: the values come in order, one box for each.
    EXPECT_EQ(all[i].getValue<double>(), static_cast<double>(i + 1));
  }
  // With neither a property nor an element, there is simply nothing to box, and no error.
  EXPECT_TRUE(PrimitiveSequence<Colour>(tag, nullptr, nullptr).getAllValues().empty());

  // Without a property there is no declared type to put on the boxed value, so the type registered
  // for the element type is used.
  PrimitiveSequence<unsigned long> detached(tag, nullptr, nullptr);
  detached.push_back(6);
  EXPECT_EQ(detached.getGenericInterface()->genericAt(0).meta.type, t.uinteger64)
      << "without property, the element type";
}

TEST_F(Filled, ASetWalksAscending) {
  PrimitiveSet<Colour> set(tag, owner.impl(), impl(t.colourSet));
  // Bus is added twice and must appear once.
  for (Colour c : {Colour::Bus, Colour::Red, Colour::Green, Colour::Below, Colour::Bus}) {
    set.genericAdd(colourValue(c));
  }
  // Below comes first because the order follows the signed enumeration value. Its unsigned payload
  // is the largest of the four and would put it last.
  std::vector<Colour> const ascending{Colour::Below, Colour::Red, Colour::Green, Colour::Bus};
  EXPECT_EQ(contents(set), ascending);
  std::vector<Colour> boxed;
  for (Value const& value : set.getAllValues()) {
    EXPECT_EQ(value.meta.type, t.colour);
    boxed.push_back(value.getValue<Colour>());
  }
  EXPECT_EQ(boxed, ascending);
  EXPECT_EQ(set.getKind(), kelv::PRIMITIVE_SET);
  // A set offers no generic view; callers have to expect null here, while a sequence returns its
  // view.
  EXPECT_EQ(set.getGenericInterface(), nullptr);
}

TEST_F(Filled, CopyContentsRefusesACollectionOfAnotherInstance) {
  PrimitiveSequence<unsigned long> ids(tag, nullptr, impl(t.ids));
  // The sources hold values that the targets could show, so a copy that was partly carried out
  // would not go unnoticed.
  ids.push_back(7);
  PrimitiveSequence<Colour> colourSequence(tag, nullptr, impl(t.colours));
  colourSequence.push_back(Colour::Green);
  kelv::meta::ImportedUriList foreign(nullptr, kelv::meta::Property());
  // Both sides are held as references to the common base class, so the call compiles for any pair
  // and the mismatch has to be found at run time.
  struct Row {
    char const* name;
    AbstractOwnedCollection& target;
    AbstractOwnedCollection const& source;
  };
  Row const rows[] = {
      {"identifiers into reals", reals, ids},
      {"a colour set into a colour sequence", colours, colourSet},
      {"a colour sequence into a colour set", colourSet, colourSequence},
      {"a collection of the framework into a set", colourSet, foreign},
  };
  Snapshot const before = snapshot();
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(row.target.copyContents(row.source), InvalidValue);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(allBrackets(), none);
  }
  // The counter-check: between two sequences of the same element type the copy goes through,
  // although the source has no owner.
  colours.copyContents(colourSequence);
  EXPECT_EQ(contents(colours), contents(colourSequence));
}

// Makes the registry answer no type of that name while it lives.
struct HiddenType {
  explicit HiddenType(std::u16string name) : name(std::move(name)) {
    // Written with this-> because the parameter of the same name has already been moved from and
    // hides the member.
    platform::probe::setPrimitiveTypeHidden(this->name, true);
  }
  // Here name is the member, kept so that exactly the type hidden by the constructor becomes
  // visible again.
  ~HiddenType() { platform::probe::setPrimitiveTypeHidden(name, false); }
  std::u16string name;
};

// Returns the arguments of the NoSuchType error that getAllValues raises, or an empty list if it
// raises none. Other errors pass through to the test.
std::vector<resource_core::MessageArgument> missingType(AbstractPrimitiveCollection const& c) {
  try {
    (void)c.getAllValues();
  } catch (NoSuchType const& error) {
    return error.GetBaseMsgIDObj().arguments;
  }
  return {};
}

TEST_F(Filled, AnUnknownEnumerationTypeHidesNoValues) {
  // Has the same property as colours but no elements, to show that the type is needed only when
  // there is a value to box.
  PrimitiveSequence<Colour> emptySequence(tag, nullptr, impl(t.colours));
  {
    HiddenType const hidden(u"test.Colour");
    // Asking for the type just gives an empty handle; it is reading the values that fails, and the
    // error names the missing type.
    EXPECT_FALSE(colours.getCollectionType());
    EXPECT_EQ(missingType(colours),
              std::vector<resource_core::MessageArgument>{std::u16string(u"test.Colour")});
    EXPECT_EQ(missingType(colourSet),
              std::vector<resource_core::MessageArgument>{std::u16string(u"test.Colour")});
    EXPECT_TRUE(emptySequence.getAllValues().empty()) << "nothing to box, nothing to miss";
  }
  // With the type visible again, the same collections must work, so the failed look-up has left
  // nothing behind.
  EXPECT_EQ(colours.getCollectionType(), t.colour);
  EXPECT_EQ(colours.getAllValues().size(), 3u);
}

// The cached "UInteger64" of a process whose first look-up misses; the process's exit code
// says whether the miss stuck.
int cacheAfterAMiss() {
  // Obtained first, while "UInteger64" can still be found; t.uinteger64 is what the later look-up
  // is compared with.
  TestTypes& t = types();
  PrimitiveSequence<unsigned long> ids(tag, nullptr, impl(t.ids));
  ids.push_back(5);
  bool ok = true;
  {
    // The shared handle is saved and emptied, so that the look-up cannot be answered from it, and
    // put back before the block ends.
    meta::PrimitiveType const shared = meta::StandardTypes::uinteger64Meta;
    meta::StandardTypes::uinteger64Meta = {};
    HiddenType const hidden(u"UInteger64");
    // The &= evaluates its right side even when ok is already false, so every later step still
    // runs. A short-circuiting && would skip look-ups that the scenario needs.
    ok &= !ids.getCollectionType();
    ok &= missingType(ids) ==
          std::vector<resource_core::MessageArgument>{std::u16string(u"UInteger64")};
    meta::StandardTypes::uinteger64Meta = shared;
  }
  // If the miss had been cached, the type would still be empty here although the registry answers
  // again.
  ok &= ids.getCollectionType() == t.uinteger64;
  ok &= ids.getAllValues().size() == 1;
  // The parent process matches this text as well as the exit code, so both must say the same.
  std::cerr << (ok ? "filled once found" : "a miss stuck");
  return ok ? 0 : 1;
}

// The cache lives as long as the process, so the scenario needs a fresh one: the threadsafe
// death test style runs this test again, alone, in a new process.
TEST(PrimitiveTypeCache, AMissIsNotCached) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(cacheAfterAMiss()), ::testing::ExitedWithCode(0), "filled once found");
}

TEST(EnumerationFactories, AnOrderedPropertyGetsASequenceAndAnyOtherASet) {
  TestTypes& t = types();
  kelv::Model const model = kelv::Model::create();
  ModelElement const owner(new ModelElement::Impl(model, {}));
  // sequence tells which shape the factory must return; unique is compared only for sequences, as
  // a set has no duplicates in either case.
  struct Row {
    char const* name;
    meta::Property property;
    bool sequence;
    bool unique;
  };
  Row const rows[] = {
      {"ordered", t.colours, true, false},
      {"ordered and unique", t.uniqueColours, true, true},
      {"not ordered", t.colourSet, false, false},
      {"not ordered but unique", t.uniqueColourSet, false, false},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // Other holders, the table row among them, also count, so the checks use the difference from
    // this number.
    std::uint32_t const references = row.property.impl()->useCount();
    {
      // The factory returns a raw pointer whose ownership passes to the caller.
      std::unique_ptr<AbstractOwnedCollection> const first(
          kelv::createPrimitiveCollection<Colour>(owner, row.property));
      std::unique_ptr<AbstractOwnedCollection> const second(
          kelv::createPrimitiveCollection<Colour>(owner, row.property));
      EXPECT_EQ(row.property.impl()->useCount(), references + 2) << "one reference each";
      auto* const collection = dynamic_cast<AbstractPrimitiveCollection*>(first.get());
      ASSERT_NE(collection, nullptr);
      // The collection must refer to the given owner and property themselves, not to equal ones
      // made for it.
      EXPECT_EQ(collection->getOwner(), owner.impl());
      EXPECT_EQ(collection->getCollectionProperty(), row.property);
      EXPECT_EQ(collection->getCollectionType(), t.colour);
      EXPECT_TRUE(collection->empty());
      auto* const sequence = dynamic_cast<PrimitiveSequence<Colour>*>(collection);
      if (row.sequence) {
        ASSERT_NE(sequence, nullptr);
        EXPECT_EQ(sequence->isUnique(), row.unique);
        EXPECT_EQ(collection->getKind(), kelv::PRIMITIVE_SEQUENCE);
        EXPECT_NE(collection->getGenericInterface(), nullptr);
        // Asking twice must give the same view, so a caller may keep the pointer instead of
        // fetching it again.
        EXPECT_EQ(collection->getGenericInterface(), collection->getGenericInterface());
      } else {
        EXPECT_NE(dynamic_cast<PrimitiveSet<Colour>*>(collection), nullptr);
        EXPECT_EQ(collection->getKind(), kelv::PRIMITIVE_SET);
        EXPECT_EQ(collection->getGenericInterface(), nullptr);
      }
      // Changes the first collection only; the second was made with the same owner and property
      // and must not share its contents.
      collection->genericAdd(colourValue(Colour::Red));
      EXPECT_TRUE(second->empty()) << "each call makes its own collection";
    }
    // Both collections are destroyed at the end of the block and must have given their references
    // back.
    EXPECT_EQ(row.property.impl()->useCount(), references);
  }
}

// The collections of the package's own LaneType (slot 318), made by its factory for properties
// of test doubles typed with it, and detached from any property.
TEST(EnumerationFactories, LaneTypeCollectionsHaveTheRegisteredTypeAndListTheirValues) {
  using driving::roadnetwork::LaneType;
  auto const& table = driving::roadnetwork::MetaPackageZorvani::getInstance();
  meta::Type const laneType = meta::Type::of(table.slot(318));
  // The slot and the named member must stand for one type. The rest of the test builds on
  // laneType, so it stops here if they differ.
  ASSERT_TRUE(laneType == meta::Type(table.e_LaneType));
  TestTypes& t = types();
  meta::Property const lanes = t.property(u"Lanes", laneType, kelv::VALUE_SEQUENCE);
  // The final false makes the property unordered, and for that the factory must return a set.
  meta::Property const laneSet = t.property(u"LaneSet", laneType, kelv::VALUE_SEQUENCE, false);
  kelv::Model const model = kelv::Model::create();
  ModelElement const owner(new ModelElement::Impl(model, {}));
  // Typed as LaneType but carrying an integer payload, the form in which enumeration values are
  // boxed.
  Value const bus =
      single<unsigned long>(laneType, roadnetwork::runtime::detail::enumPayload(LaneType::Bus));

  // Holds the collection through the common base, so the loop runs the same checks on factory-made
  // and directly built ones.
  struct Row {
    char const* name;
    std::unique_ptr<AbstractOwnedCollection> collection;
  };
  Row rows[3];
  rows[0] = {"sequence", std::unique_ptr<AbstractOwnedCollection>(
                             kelv::createPrimitiveCollection<LaneType>(owner, lanes))};
  rows[1] = {"set", std::unique_ptr<AbstractOwnedCollection>(
                        kelv::createPrimitiveCollection<LaneType>(owner, laneSet))};
  rows[2] = {"detached sequence",
             std::make_unique<PrimitiveSequence<LaneType>>(tag, nullptr, nullptr)};
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* const collection = dynamic_cast<AbstractPrimitiveCollection*>(row.collection.get());
    ASSERT_NE(collection, nullptr);
    // Holds for the detached sequence too: with no property to ask, the type comes from the
    // element type.
    EXPECT_TRUE(collection->getCollectionType() == laneType);
    collection->genericAdd(bus);
    std::vector<Value> const all = collection->getAllValues();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].meta.type == laneType);
    EXPECT_EQ(all[0].getValue<LaneType>(), LaneType::Bus);
    // One payload read in two ways: as the enumeration it gives Bus, as an integer 8.
    EXPECT_EQ(all[0].getValue<unsigned long>(), 8u);
  }
  // Checked outside the loop, since the shape is the one thing in which these rows are meant to
  // differ.
  EXPECT_NE(dynamic_cast<PrimitiveSequence<LaneType>*>(rows[0].collection.get()), nullptr);
  EXPECT_NE(dynamic_cast<PrimitiveSet<LaneType>*>(rows[1].collection.get()), nullptr);
}

}  // namespace
