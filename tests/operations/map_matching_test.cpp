// Map matching on small networks drawn in units of 2^-12 degrees on the equator, where the
// distances are exact to the bit: the candidates, the best match per point, bridging and
// trimming, the outputs, refusals and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <candidate_search.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <monaco.hpp>
#include <numbers>
#include <random>
#include <roadnetwork/model.hpp>
#include <roadnetwork/operations/distances.hpp>
#include <set>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include "support.hpp"

namespace {

using namespace model_test;
using Doubles = std::vector<double>;
using Ids = std::vector<unsigned long>;

// Matches point traces against small hand-drawn networks and against the Monaco data, and compares
// the outcome with answers worked out from the geometry. World holds a model with its matching
// element and Line adds a standard set of roads; a test picks the outputs, calls match and reads
// the lists kept on the matching element. Those lists live on between calls, some reset and some
// appended to, so the order of calls within a test matters. MonacoMatching reads the road rows
// once for its tests and derives its expected lists from them. The last test bypasses the element
// and checks the candidate search itself.
constexpr double u = 1.0 / 4096;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Degrees of latitude per metre, the reciprocal of 111319, which is the factor the metres test
// multiplies by. Ten metres come to about 9e-5 degrees.
constexpr double perMetre = 8.98319244693179e-06;

// Returns by value, so a list taken before a later call does not change when that call resets or
// appends to the sequence.
Doubles values(tq::kelv::PrimitiveSequence<double> const& s) {
  return s.values();
}
Ids values(tq::kelv::PrimitiveSequence<unsigned long> const& s) {
  return s.values();
}

// A GPS point (longitude, latitude).
struct P {
  double x, y;
};

// A model with a network, a manager and a matching element; roads have one segment each.
struct World {
  explicit World(bool withManager = true) {
    (void)M();
    if (withManager) {
      // Without this the manager handle stays empty, which is the state the refusal tests need.
      manager = BackingStoreManager::create(model, {});
    }
  }
  // Empties the model while the handles are still there: members are destroyed after this body has
  // run.
  ~World() { model->destroyAllContents(); }
  Node node(unsigned long id, double x, double y) {
    Node n = Node::create(model, {});
    n->setID(id);
    n->setPosition({x, y, 0});
    return n;
  }
  // A segment with the given centres, made with a builder so that its lists may differ in length.
  RoadSegment segment(unsigned long id, Doubles const& x, Doubles const& y) {
    RoadSegment::Builder b(model);
    b.setOrAdd(M().p_RoadSegment_ID,
               kelv::Value::createPrimitiveValue<unsigned long>(M().p_RoadSegment_ID, id));
    // One setOrAdd per value appends to the list. Three x values and two y values therefore give
    // exactly such an uneven segment, which OnlyCentresWithBothCoordinatesAreExamined relies on.
    for (double v : x) {
      b.setOrAdd(M().p_RoadSegment_CentersX,
                 kelv::Value::createPrimitiveValue<double>(M().p_RoadSegment_CentersX, v));
    }
    for (double v : y) {
      b.setOrAdd(M().p_RoadSegment_CentersY,
                 kelv::Value::createPrimitiveValue<double>(M().p_RoadSegment_CentersY, v));
    }
    return as<RoadSegment>(b.create({}));
  }
  // The segment number is separate from the road's, so two roads can carry segments with the same
  // number, as TheCandidatesOwnSegmentGivesTheCorrectedPoint needs.
  Road road(unsigned long id, Node const& from, Node const& to, Doubles const& x, Doubles const& y,
            unsigned long segmentId) {
    Road r = Road::create(model, {});
    r->setID(id);
    r->setStartNode(from);
    r->setEndNode(to);
    r->getRoadSegmentsMutable().add(segment(segmentId, x, y));
    return r;
  }
  // A straight road with five centres from its start node to its end node.
  Road line(unsigned long id, Node const& from, Node const& to) {
    Doubles x, y;
    // Steps by quarters with both ends included: from x = 0 to 8u the centres are at 0, 2u, 4u, 6u
    // and 8u. Roads that meet at a node thus both have a centre exactly there.
    for (int k = 0; k <= 4; ++k) {
      x.push_back(from->getPositionX() + (to->getPositionX() - from->getPositionX()) * k / 4);
      y.push_back(from->getPositionY() + (to->getPositionY() - from->getPositionY()) * k / 4);
    }
    return road(id, from, to, x, y, id);
  }
  void match(std::vector<P> const& trace, double radius, double buffer) {
    Doubles lon, lat;
    for (P const& p : trace) {
      lon.push_back(p.x);
      lat.push_back(p.y);
    }
    // Latitudes go first here, although a P holds the longitude first; swapping the two lists
    // would still compile.
    matching->findRoadsByNodeProximityInDeg(lat, lon, radius, buffer);
  }
  Ids found() const { return values(matching->getFoundRoadIDs()); }
  std::size_t liveCentres() const {
    std::size_t count = 0;
    for (kelv::ModelElement const& e : model->getElements()) {
      // Adds 1 for an element whose class is Center and whose handle still tests true, so a
      // destroyed centre does not count. The failure test uses this to notice centres left behind
      // by an abandoned call.
      count += e.impl()->getMetaClass().impl() == Center::metaClass().impl() && bool(e);
    }
    return count;
  }
  // The three extra outputs are switched together; with extras off a test can read no more than
  // the road numbers.
  void outputs(bool trimming, bool bridging, bool extras) {
    matching->setDoTrimming(trimming);
    matching->setDoBridging(bridging);
    matching->setOutputDistances(extras);
    matching->setOutputCorrectedGPSPoints(extras);
    matching->setOutputRoadCenters(extras);
  }

  // Has to stay the first member: the ones below are created in this model, and members are
  // initialised in the order of their declaration.
  kelv::Model model = kelv::Model::create(u"matching");
  RoadNetwork network = RoadNetwork::create(model, {});
  BackingStoreManager manager;
  MapMatching matching = MapMatching::create(model, {});
};

// On the equator, 8u apart: A (10) N1-N2, B (11) N2-N3, C (12) N3-N4 in a row; X (13) a spur
// from N1 northwards; Z (14) far off, alone; with `fork`, W (16) and Y (15) spurs southwards
// from N2 and N3. Centres 2u apart.
struct Line : World {
  explicit Line(bool fork = false) {
    Node const n1 = node(1, 0, 0), n2 = node(2, 8 * u, 0), n3 = node(3, 16 * u, 0),
               n4 = node(4, 24 * u, 0), n5 = node(5, 0, 8 * u), n6 = node(6, 100 * u, 8 * u),
               n7 = node(7, 108 * u, 8 * u);
    // The order of creation is part of the layout, since the tests expect the look-up to give the
    // roads back as 10, 11, 12, 13, and that order decides ties and the order of the outputs.
    line(10, n1, n2);
    line(11, n2, n3);
    line(12, n3, n4);
    line(13, n1, n5);
    line(14, n6, n7);
    // Made after the five standard roads, so the optional spurs leave the order of those
    // unchanged.
    if (fork) {
      line(15, n3, node(8, 16 * u, -8 * u));
      line(16, n2, node(9, 8 * u, -8 * u));
    }
  }
  // Near the interior centre k (1 to 3) of a road, u/8 off its line.
  static P on(unsigned long road, int k) {
    // Road 11 with k = 1 gives (10u, u/8), which is u/8 from the centre at 10u. The ends, k = 0
    // and 4, are left out because a neighbouring road may have a centre at the same place.
    double const along = 2 * u * k;
    switch (road) {
      case 10:
        return {along, u / 8};
      case 11:
        return {8 * u + along, u / 8};
      case 12:
        return {16 * u + along, u / 8};
      case 13:
        return {u / 8, along};
      case 15:
        return {16 * u + u / 8, -along};
      case 16:
        return {8 * u + u / 8, -along};
      default:
        return {100 * u + along, 8 * u + u / 8};
    }
  }
  // Smaller than half the spacing of 2u, so a point made by on() has a single candidate, the
  // centre it was made for.
  static constexpr double radius = u / 2;
  static constexpr double buffer = 8 * u;
};

// A point with no centre within the radius, inside the box.
constexpr P nowhere{4 * u, 4 * u};

TEST(MapMatching, TrimmingAndBridgingRefineTheMatchedRoads) {
  struct Case {
    char const* what;
    bool trimming, bridging;
    // A road with one matched neighbour survives mid-trace if its hits exceed this number. Road 13
    // with one hit is dropped at threshold 1 and kept at 0; with two hits it is kept at 1.
    unsigned long threshold;
    std::vector<P> trace;
    // Road numbers in the order of the points, followed by the bridges. For points on 10, 12 and
    // 12 the list is 10, 12, 12 and then 11, 11, as both entries of road 12 call for the same
    // bridge.
    Ids expected;
    // Rows that leave this out get false. When set, nodes N2 and N3 have a third road, which the
    // junction cases need.
    bool fork = false;
  } const cases[] = {
      {"both off: one entry per matched point",
       false,
       false,
       1,
       {Line::on(10, 1), Line::on(10, 2), Line::on(11, 1), Line::on(11, 3), Line::on(13, 2)},
       {10, 10, 11, 11, 13}},
      {"a point without candidates adds nothing",
       false,
       false,
       1,
       {Line::on(10, 1), nowhere, Line::on(12, 1)},
       {10, 12}},
      {"a road with two matched neighbours stays whatever its hits",
       true,
       false,
       1000,
       {Line::on(10, 1), Line::on(11, 1), Line::on(12, 1)},
       {10, 11, 12}},
      {"a weak spur mid-trace is dropped",
       true,
       false,
       1000,
       {Line::on(10, 1), Line::on(13, 1), Line::on(10, 2), Line::on(11, 1), Line::on(12, 1)},
       {10, 10, 11, 12}},
      {"threshold 0 drops no road with one matched neighbour",
       true,
       false,
       0,
       {Line::on(10, 1), Line::on(13, 1), Line::on(10, 2), Line::on(11, 1), Line::on(12, 1)},
       {10, 13, 10, 11, 12}},
      {"one hit is not above the default threshold",
       true,
       false,
       1,
       {Line::on(10, 1), Line::on(13, 1), Line::on(10, 2), Line::on(11, 1), Line::on(12, 1)},
       {10, 10, 11, 12}},
      {"two hits are above it",
       true,
       false,
       1,
       {Line::on(10, 1), Line::on(13, 1), Line::on(13, 2), Line::on(10, 2), Line::on(11, 1),
        Line::on(12, 1)},
       {10, 13, 13, 10, 11, 12}},
      {"a lone road mid-trace is dropped",
       true,
       false,
       0,
       {Line::on(10, 1), Line::on(14, 1), Line::on(11, 1)},
       {10, 11}},
      {"a lone road first is kept by the ends rule",
       true,
       false,
       0,
       {Line::on(14, 1), Line::on(10, 1), Line::on(11, 1)},
       {14, 10, 11}},
      // Points 0 to 3, none near point 1: the entry at position 1 (point 2) finds L = 2, which
      // is the last position.
      {"the ends rule takes the position as a point index",
       true,
       false,
       1000,
       {Line::on(10, 1), nowhere, Line::on(13, 1), Line::on(10, 2)},
       {10, 13, 10}},
      {"with every point matched the same entry is inside",
       true,
       false,
       1000,
       {Line::on(10, 1), Line::on(10, 3), Line::on(13, 1), Line::on(10, 2)},
       {10, 10}},
      {"a bridge is appended once per matched entry of the road it serves",
       false,
       true,
       1,
       {Line::on(10, 1), Line::on(12, 1), Line::on(12, 2)},
       {10, 12, 12, 11, 11}},
      {"no bridge without a matched road on each side",
       false,
       true,
       1,
       {Line::on(12, 1), Line::on(12, 2)},
       {12, 12}},
      // B, the one road entering C's start node, would close the gap but for the second
      // matched road at one of its ends.
      {"no bridge whose end node is a junction of two matched roads",
       false,
       true,
       1,
       {Line::on(10, 1), Line::on(15, 1), Line::on(12, 1)},
       {10, 15, 12},
       true},
      {"no bridge whose start node is a junction of two matched roads",
       false,
       true,
       1,
       {Line::on(10, 1), Line::on(16, 1), Line::on(12, 1)},
       {10, 16, 12},
       true},
      {"with the spurs unmatched the gap is bridged",
       false,
       true,
       1,
       {Line::on(10, 1), Line::on(12, 1)},
       {10, 12, 11},
       true},
      // The gap leaves A and C without matched neighbours: only the ends rule keeps them.
      {"trimming judges the match before the bridges are appended",
       true,
       true,
       1,
       {Line::on(10, 1), Line::on(10, 2), Line::on(12, 1), Line::on(12, 2)},
       {10, 12, 11, 11}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // A new network per row, so neither the results nor the settings of one row reach the next.
    Line w(c.fork);
    w.outputs(c.trimming, c.bridging, false);
    w.matching->setTrimThreshold(c.threshold);
    w.match(c.trace, Line::radius, Line::buffer);
    EXPECT_EQ(w.found(), c.expected);
  }
}

TEST(MapMatching, ACandidateIsStrictlyCloserThanTheRadius) {
  // Computed with the library's own function from the same offset, so the radius in the first row
  // equals the candidate's distance to the bit.
  double const d = approxNorm(0, u / 8);
  struct Case {
    double radius;
    Ids expected;
  } const cases[] = {
      {d, {}},
      {std::nextafter(d, 1.0), {10}},
  };
  // At a radius of exactly d the point finds nothing; at the next double above d it finds road 10.
  // A comparison with "or equal" would fail the first row.
  for (Case const& c : cases) {
    Line w;
    w.match({Line::on(10, 1)}, c.radius, Line::buffer);
    EXPECT_EQ(w.found(), c.expected) << c.radius;
  }
}

TEST(MapMatching, OfEqualDistancesTheEarlierInTableOrderWins) {
  // Two parallel roads 2u apart and a point half-way: the road made first is first in the
  // look-up's order. Within one road the lower centre index wins.
  for (bool southFirst : {false, true}) {
    World w;
    w.outputs(false, false, true);
    Node const a = w.node(1, 0, 0), b = w.node(2, 8 * u, 0), c = w.node(3, 0, -2 * u),
               d = w.node(4, 8 * u, -2 * u);
    if (southFirst) {
      w.line(20, c, d);
      w.line(10, a, b);
    } else {
      w.line(10, a, b);
      w.line(20, c, d);
    }
    // The point is u away from the centre (2u, 0) of road 10 and equally far from (2u, -2u) of
    // road 20. The next centres along either road are beyond the radius of 1.5u.
    w.match({{2 * u, -u}}, 1.5 * u, 8 * u);
    EXPECT_EQ(w.found(), (Ids{southFirst ? 20ul : 10ul}));
    EXPECT_EQ(values(w.matching->getGpsCorrectedLatitude()), (Doubles{southFirst ? -2 * u : 0}));
    // The losing centre of the tie is still filed as a candidate; the order decides the best match
    // and nothing else.
    ASSERT_EQ(w.matching->getCandidateCenters().size(), 2u);
  }
  Line w;
  w.outputs(false, false, true);
  // Half-way between the centres at 2u and 4u of road 10, both u away, so the corrected longitude
  // of 2u shows that the lower index won.
  w.match({{3 * u, 0}}, 1.5 * u, 8 * u);
  EXPECT_EQ(w.found(), (Ids{10}));
  EXPECT_EQ(values(w.matching->getGpsCorrectedLongitude()), (Doubles{2 * u}));
  EXPECT_EQ(values(w.matching->getFoundDistances()), (Doubles{approxNorm(u, 0)}));
}

TEST(MapMatching, OutputsHoldTheBestMatchAndEveryCandidate) {
  Line w;
  w.outputs(false, false, true);
  // The second point is within the radius of A's last centre and of B's first two.
  double const radius = 1.5 * u;
  // The second point is 1.5u from the node at 8u, where A ends and B starts, and u/2 from B's
  // centre at 10u. B therefore wins, with 10u as the corrected longitude.
  w.match({Line::on(10, 1), {9.5 * u, 0}}, radius, Line::buffer);
  EXPECT_EQ(w.found(), (Ids{10, 11}));
  EXPECT_EQ(values(w.matching->getFoundDistances()),
            (Doubles{approxNorm(0, u / 8), approxNorm(u / 2, 0)}));
  EXPECT_EQ(values(w.matching->getGpsCorrectedLongitude()), (Doubles{2 * u, 10 * u}));
  EXPECT_EQ(values(w.matching->getGpsCorrectedLatitude()), (Doubles{0, 0}));
  std::vector<std::pair<double, double>> candidates;
  for (auto it = w.matching->getCandidateCentersMutable().begin();
       it != w.matching->getCandidateCentersMutable().end(); ++it) {
    Center const centre = *it;
    // A candidate carries the coordinates of one centre, held as lists of length one.
    ASSERT_EQ(centre->getLatitude().size(), 1u);
    candidates.emplace_back(centre->getLongitude().values()[0], centre->getLatitude().values()[0]);
  }
  // The place 8u is there twice because A and B each have a centre at their common node;
  // candidates are not merged by position. They come road by road, and within a road by centre.
  EXPECT_EQ(candidates, (std::vector<std::pair<double, double>>{
                            {2 * u, 0}, {8 * u, 0}, {8 * u, 0}, {10 * u, 0}}));
  // Every centre of every road at a node in the box, in the look-up's order: A, B, C, X.
  EXPECT_EQ(w.matching->getRoadSegmentCentersX().size(), 20u);
  EXPECT_EQ(w.matching->getRoadSegmentCentersY().size(), 20u);
  // Entries 0 to 4 are the centres of A, so entry 5 is the first of B, at 8u. Four roads with five
  // centres each make the 20; the far road Z adds none.
  EXPECT_EQ(w.matching->getRoadSegmentCentersX().values()[5], 8 * u);
}

TEST(MapMatching, NothingToMatchLeavesTheResultsEmpty) {
  struct Case {
    char const* what;
    std::vector<P> trace;
    double buffer;
    std::size_t commits, aborts;
  } const cases[] = {
      {"no road in the box", {{1000 * u, 1000 * u}}, u, 0, 1},
      {"no centre within the radius", {nowhere}, Line::buffer, 0, 1},
      {"a match", {Line::on(10, 1)}, Line::buffer, 1, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Line w;
    w.outputs(false, false, true);
    // Old results are planted so that an empty list afterwards proves a reset, not merely that
    // nothing was written.
    w.matching->getFoundRoadIDsMutable().push_back(99);
    w.matching->getFoundDistancesMutable().push_back(1);
    // Drops the events of building the network, leaving those of the match to be counted.
    journal().clear();
    w.match(c.trace, Line::radius, c.buffer);
    // A call that finds nothing still opens a transaction and abandons it, also when the box holds
    // no road.
    EXPECT_EQ(journal().count(Ev::TxCommit), c.commits);
    EXPECT_EQ(journal().count(Ev::TxAbort), c.aborts);
    // The number of commits doubles as the expected length: the one row that commits has a trace
    // of a single matched point.
    EXPECT_EQ(w.found().size(), c.commits);
    EXPECT_EQ(w.matching->getFoundDistances().size(), c.commits);
    EXPECT_EQ(w.matching->getGpsCorrectedLatitude().size(), c.commits);
    // The centres examined without a candidate were appended in the abandoned transaction.
    EXPECT_EQ(w.matching->getRoadSegmentCentersX().empty(), c.commits == 0);
  }
}

TEST(MapMatching, AnEmptyTraceClearsOnlyTheLatestResults) {
  Line w;
  w.outputs(false, false, true);
  w.match({Line::on(10, 1), Line::on(11, 1)}, Line::radius, Line::buffer);
  ASSERT_EQ(w.found().size(), 2u);
  Doubles const centres = values(w.matching->getRoadSegmentCentersX());
  Elements const candidates = entries(w.matching->getCandidateCenters());
  journal().clear();
  // With no points the call empties the four lists of the latest match and returns before a
  // transaction is opened. The centres and candidates gathered by earlier calls stay.
  w.match({}, Line::radius, Line::buffer);
  EXPECT_TRUE(w.found().empty());
  EXPECT_TRUE(w.matching->getFoundDistances().empty());
  EXPECT_TRUE(w.matching->getGpsCorrectedLatitude().empty());
  EXPECT_TRUE(w.matching->getGpsCorrectedLongitude().empty());
  EXPECT_EQ(values(w.matching->getRoadSegmentCentersX()), centres);
  EXPECT_EQ(entries(w.matching->getCandidateCenters()), candidates);
  EXPECT_EQ(journal().count(Ev::TxBegin), 0u);
}

TEST(MapMatching, LaterCallsAppendToTheCentresAndCandidates) {
  Line w;
  w.outputs(false, false, true);
  w.match({Line::on(10, 1)}, Line::radius, Line::buffer);
  Doubles const first = values(w.matching->getRoadSegmentCentersX());
  Elements const firstCandidates = entries(w.matching->getCandidateCenters());
  ASSERT_EQ(firstCandidates.size(), 1u);
  // The second trace lies at the far road Z, so the call examines just its five centres: the list
  // grows by 5 and ends with 108u, the last centre of Z.
  w.match({Line::on(14, 1), Line::on(14, 2)}, Line::radius, u);
  Doubles const both = values(w.matching->getRoadSegmentCentersX());
  ASSERT_EQ(both.size(), first.size() + 5);
  EXPECT_EQ(Doubles(both.begin(), both.begin() + first.size()), first);
  EXPECT_EQ(both.back(), 108 * u);
  Elements const candidates = entries(w.matching->getCandidateCenters());
  // One candidate from the first call and one for each of the two points of the second.
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0], firstCandidates[0]);
  // The road numbers of the first call are gone: this list is reset by each call, unlike the
  // centres and the candidates.
  EXPECT_EQ(w.found(), (Ids{14, 14}));
}

// A trace taken from the element's own outputs, which the call resets or appends to, is
// matched as a copy of it would be.
TEST(MapMatching, ATraceOfItsOwnOutputsMatchesAsACopy) {
  using Output = kelv::PrimitiveSequence<double> const& (MapMatching::Impl::*)() const;
  struct Case {
    char const* what;
    // A null entry means that the coordinates of the first trace are used for that side.
    Output latitude, longitude;
  } const cases[] = {
      {"the corrected points", &MapMatching::Impl::getGpsCorrectedLatitude,
       &MapMatching::Impl::getGpsCorrectedLongitude},
      {"the corrected longitudes only", nullptr, &MapMatching::Impl::getGpsCorrectedLongitude},
      {"the distances as latitudes", &MapMatching::Impl::getFoundDistances, nullptr},
      {"the centres examined", &MapMatching::Impl::getRoadSegmentCentersY,
       &MapMatching::Impl::getRoadSegmentCentersX},
  };
  // The outputs of a first match; a missing side is the first trace's own.
  std::vector<P> const trace{Line::on(10, 1), Line::on(10, 3), Line::on(11, 2), Line::on(13, 1)};
  auto firstMatch = [&](Line& w) {
    w.outputs(false, false, true);
    w.match(trace, Line::radius, Line::buffer);
    // ASSERT_EQ leaves just this lambda. Four points with four matches make these outputs four
    // long, so an output can be paired with the first trace's latitudes or longitudes without a
    // refusal for unequal lengths.
    ASSERT_EQ(w.found(), (Ids{10, 10, 11, 13}));
  };
  Doubles firstLatitude, firstLongitude;
  for (P const& p : trace) {
    firstLatitude.push_back(p.y);
    firstLongitude.push_back(p.x);
  }
  // Turns the outputs into lists of double, so one comparison covers them; the candidates are
  // represented by their number.
  auto results = [](Line const& w) {
    MapMatching::Impl const& m = *w.matching.impl();
    Ids const found = w.found();
    return std::vector<Doubles>{
        Doubles(found.begin(), found.end()), values(m.getFoundDistances()),
        values(m.getGpsCorrectedLatitude()), values(m.getGpsCorrectedLongitude()),
        values(m.getRoadSegmentCentersX()),  {double(m.getCandidateCenters().size())}};
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Line own, copied;
    firstMatch(own);
    firstMatch(copied);
    MapMatching::Impl const& m = *own.matching.impl();
    // Binds to the vector inside the element, not to a copy. The call on own therefore gets an
    // argument that it clears or extends itself while matching.
    Doubles const& latitude = c.latitude ? (m.*c.latitude)().values() : firstLatitude;
    Doubles const& longitude = c.longitude ? (m.*c.longitude)().values() : firstLongitude;
    // Copied before either call, because own's lists change during its match and would no longer
    // show what was handed in.
    Doubles const latitudeCopy(latitude), longitudeCopy(longitude);
    copied.matching->findRoadsByNodeProximityInDeg(latitudeCopy, longitudeCopy, Line::radius,
                                                   Line::buffer);
    own.matching->findRoadsByNodeProximityInDeg(latitude, longitude, Line::radius, Line::buffer);
    EXPECT_FALSE(copied.found().empty());
    EXPECT_EQ(results(own), results(copied));
  }
}

TEST(MapMatching, MetresGiveTheSameMatchAsDegrees) {
  std::vector<P> const trace{Line::on(10, 1), Line::on(13, 1), Line::on(10, 2),
                             Line::on(11, 1), Line::on(12, 3), Line::on(14, 2)};
  Line deg;
  deg.match(trace, Line::radius, Line::buffer);
  Line m;
  Doubles lon, lat;
  for (P const& p : trace) {
    lon.push_back(p.x * 111319);
    lat.push_back(p.y * 111319);
  }
  // Radius and buffer are scaled by the same factor as the points. The road numbers alone are
  // compared, since scaling up and back down may change the last bits of a coordinate.
  m.matching->findRoadsByNodeProximityInM(lat, lon, Line::radius * 111319, Line::buffer * 111319);
  EXPECT_FALSE(deg.found().empty());
  EXPECT_EQ(m.found(), deg.found());
}

TEST(MapMatching, TheDistanceOperationsForward) {
  Line w;
  EXPECT_EQ(w.matching->approxNorm(3, -4), approxNorm(3, -4));
  // The last two arguments differ, 5 and 6 against 0 and 0, and the results must still agree, so
  // these two have no influence on the distance.
  EXPECT_EQ(w.matching->approxGreatCircleDistance(7.4, 43.7, {7.41, 7.5}, {43.71, 43.6}, 5, 6),
            approxGreatCircleDistance(7.4, 43.7, {7.41, 7.5}, {43.71, 43.6}, 0, 0));
  EXPECT_TRUE(w.matching->approxGreatCircleDistance(0, 0, {}, {}, 0, 0).empty());
  expectRaises<::roadnetwork::exceptions::invalidDimensionsForArguments>([&] {
    w.matching->approxGreatCircleDistance(0, 0, {1, 2}, {1}, 0, 0);
  });
}

TEST(MapMatching, RefusalsComeBeforeTheReset) {
  struct Case {
    char const* what;
    bool manager;
    Doubles lat, lon;
    // Tells which of the two errors is expected. The row that has both faults, unequal lengths and
    // no manager, expects the one about lengths, which fixes the order of the tests.
    bool dimensions;  // else no manager
  } const cases[] = {
      {"latitude shorter", true, {}, {1}, true},
      {"latitude longer", true, {1, 2}, {1}, true},
      {"lengths first, then the manager", false, {}, {1}, true},
      {"no manager", false, {0}, {0}, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    World w(c.manager);
    // Planted values: if they are still there after the refusal, the reset had not begun.
    w.matching->getFoundRoadIDsMutable().push_back(7);
    w.matching->getFoundDistancesMutable().push_back(1);
    if (c.dimensions) {
      expectRaises<::roadnetwork::exceptions::invalidDimensionsForArguments>(
          [&] { w.matching->findRoadsByNodeProximityInDeg(c.lat, c.lon, 1, 1); });
    } else {
      expectRaises<tqk::messages::InvalidValue>(
          [&] { w.matching->findRoadsByNodeProximityInDeg(c.lat, c.lon, 1, 1); });
    }
    EXPECT_EQ(w.found(), (Ids{7}));
    EXPECT_EQ(values(w.matching->getFoundDistances()), (Doubles{1}));
  }
  // Without a manager an empty trace still resets.
  World w(false);
  w.matching->getFoundRoadIDsMutable().push_back(7);
  // The lists are equally long, both empty, and the call returns before it needs the manager.
  w.matching->findRoadsByNodeProximityInDeg({}, {}, 1, 1);
  EXPECT_TRUE(w.found().empty());
}

// A proxy can take no candidate centre: with corrected points asked for, it is refused before
// the reset; without them it matches as any element does, filing nothing.
TEST(MapMatching, AProxyIsRefusedBeforeTheResetWhenItWouldTakeCentres) {
  for (bool const corrected : {true, false}) {
    SCOPED_TRACE(corrected ? "corrected points" : "no corrected points");
    Line w;
    w.outputs(false, false, corrected);
    // Converted after the outputs are chosen, so the settings are in place when the element
    // becomes a proxy.
    w.matching.impl()->convertToProxy(kelv::ProxyId{kelv::ElementId{u"", u"nowhere"}, {}});
    w.matching->getFoundRoadIDsMutable().push_back(7);
    std::size_t const before = w.model->size();
    if (corrected) {
      expectRaises<tqk::messages::CannotModifyProxy>(
          [&] { w.match({Line::on(11, 2)}, Line::radius, Line::buffer); });
      EXPECT_EQ(w.found(), (Ids{7}));
    } else {
      w.match({Line::on(11, 2)}, Line::radius, Line::buffer);
      EXPECT_EQ(w.found(), (Ids{11}));
    }
    // Holds for both rows: the refused call creates nothing, and the one that matches road 11
    // makes no Center because no corrected points were asked for.
    EXPECT_EQ(w.model->size(), before);
    EXPECT_EQ(w.liveCentres(), 0u);
  }
}

TEST(MapMatching, TheNetworkAndItsGeoReferenceAreNotNeeded) {
  std::vector<P> const trace{Line::on(10, 1), Line::on(11, 2), Line::on(12, 3)};
  Line plain;
  plain.match(trace, Line::radius, Line::buffer);
  ASSERT_EQ(plain.found(), (Ids{10, 11, 12}));
  Line geo;
  GeoReference const origin = GeoReference::create(geo.model, {});
  geo.network->setGeoReference(origin);
  // The origin is far from the roads, which lie around 0, 0. If the match shifted its coordinates
  // by it, no road would be found.
  origin->setOrigin(43.7, 7.4, 0);
  geo.match(trace, Line::radius, Line::buffer);
  EXPECT_EQ(geo.found(), plain.found());
  Line none;
  // Line does not add its roads to the network, so they remain in the model and the manager still
  // finds them.
  none.network->destroy();
  none.match(trace, Line::radius, Line::buffer);
  EXPECT_EQ(none.found(), plain.found());
}

TEST(MapMatching, OnlyCentresWithBothCoordinatesAreExamined) {
  World w;
  w.outputs(false, false, true);
  Node const a = w.node(1, 0, 0), b = w.node(2, 2 * u, 0);
  // Three x values but two y values: the third centre, at 2u, has no latitude and is left out, so
  // the centres examined are 0 and u.
  w.road(10, a, b, {0, u, 2 * u}, {0, 0}, 1);
  // A point at the third x, which has no y, and one at the second.
  w.match({{2 * u, 0}, {u, 0}}, u / 2, 4 * u);
  EXPECT_EQ(values(w.matching->getRoadSegmentCentersX()), (Doubles{0, u}));
  // The point at 2u is u away from the last usable centre, outside the radius of u/2, so the one
  // entry comes from the second point.
  EXPECT_EQ(w.found(), (Ids{10}));
  EXPECT_EQ(values(w.matching->getGpsCorrectedLongitude()), (Doubles{u}));
}

TEST(MapMatching, TheCandidatesOwnSegmentGivesTheCorrectedPoint) {
  // B, made first, has segment 1 with two centres; A has a segment 1 with five.
  World w;
  w.outputs(false, true, true);
  Node const b1 = w.node(1, 0, 40 * u), b2 = w.node(2, u, 40 * u);
  w.road(20, b1, b2, {0, u}, {40 * u, 40 * u}, 1);
  Node const a1 = w.node(3, 0, 0), a2 = w.node(4, 8 * u, 0);
  w.road(10, a1, a2, {0, 2 * u, 4 * u, 6 * u, 8 * u}, {0, u / 4, u / 2, 3 * u / 4, u}, 1);
  // The first point is u/16 from the fifth centre of A. Segment 1 of road B has no fifth centre,
  // so finding the segment again by its number would go to the wrong list. The buffer of 50u takes
  // B into the search, and the second point, u away from that centre, matches nothing.
  w.match({{8 * u, u + u / 16}, {7 * u, u}}, u / 2, 50 * u);
  EXPECT_EQ(w.found(), (Ids{10}));
  EXPECT_EQ(values(w.matching->getGpsCorrectedLongitude()), (Doubles{8 * u}));
  EXPECT_EQ(values(w.matching->getGpsCorrectedLatitude()), (Doubles{u}));
}

TEST(MapMatching, PointsWithoutFiniteCoordinatesTakeNoPart) {
  // A NaN latitude at a centre's longitude would be matched on longitude alone.
  for (double bad : {nan, std::numeric_limits<double>::infinity()}) {
    // One world serves the three calls, as the road numbers are reset by each of them.
    Line w;
    w.match({{2 * u, bad}}, Line::radius, Line::buffer);
    EXPECT_TRUE(w.found().empty()) << bad;
    w.match({{bad, 0}}, Line::radius, Line::buffer);
    EXPECT_TRUE(w.found().empty()) << bad;
    // Beside a finite point, which makes the box.
    w.match({Line::on(10, 1), {4 * u, bad}, {bad, 0}}, Line::radius, Line::buffer);
    EXPECT_EQ(w.found(), (Ids{10})) << bad;
  }
  // Put first, far off: neither the box nor the matches change.
  std::vector<P> const trace{Line::on(10, 1), Line::on(11, 2), Line::on(12, 3)};
  Line plain;
  plain.outputs(false, false, true);
  plain.match(trace, Line::radius, Line::buffer);
  Line w;
  w.outputs(false, false, true);
  std::vector<P> withNan{{nan, 1000 * u}, {-1000 * u, nan}};
  // The first of the added points has a latitude of 1000u and the second a longitude of -1000u.
  // Taken into the box, these finite halves would stretch it.
  withNan.insert(withNan.end(), trace.begin(), trace.end());
  w.match(withNan, Line::radius, Line::buffer);
  EXPECT_EQ(w.found(), plain.found());
  EXPECT_EQ(values(w.matching->getFoundDistances()), values(plain.matching->getFoundDistances()));
  // Equal lists of examined centres show that the box brought in the same roads, which equal
  // matches alone would not prove.
  EXPECT_EQ(values(w.matching->getRoadSegmentCentersX()),
            values(plain.matching->getRoadSegmentCentersX()));
  // No finite point at all: back after the reset, no transaction.
  journal().clear();
  // The second point has a finite latitude but is still left out: both coordinates have to be
  // finite.
  w.match({{nan, nan}, {nan, 0}}, Line::radius, Line::buffer);
  EXPECT_TRUE(w.found().empty());
  EXPECT_EQ(journal().count(Ev::TxBegin), 0u);
}

// A fault at any step leaves the four results empty (the reset stands) and the centres and
// candidates of earlier calls as they were, with no new centre alive.
TEST(MapMatching, AFailureLeavesOnlyTheReset) {
  std::vector<P> const trace{Line::on(10, 1), Line::on(12, 1), {9 * u, 0}};
  // The same trace and settings in a world without faults, as the yardstick for the pass that
  // finally succeeds.
  Line reference;
  reference.outputs(true, true, true);
  reference.match(trace, 1.5 * u, Line::buffer);
  for (Point point :
       {Point::TxCommit, Point::NotifyModifying, Point::Modifying, Point::QueryExecute,
        Point::CursorNext, Point::EnterModel, Point::NotifyCreated}) {
    SCOPED_TRACE(platform::probe::name(point));
    Line w;
    w.outputs(true, true, true);
    // Leaves one candidate and a list of centres from an earlier call, which the failing calls
    // below must not disturb.
    w.match({Line::on(11, 2)}, Line::radius, Line::buffer);
    ASSERT_EQ(w.matching->getCandidateCenters().size(), 1u);
    int failures = 0;
    for (int nth = 1;; ++nth) {
      // Ends the test should the fault strike on every pass, which would otherwise loop for ever.
      ASSERT_LT(nth, 10000);
      // The four lists are emptied before each pass, so the checks for empty results hold even if
      // the fault strikes during the call's own reset.
      w.matching->getFoundRoadIDsMutable().clear();
      w.matching->getFoundDistancesMutable().clear();
      w.matching->getGpsCorrectedLatitudeMutable().clear();
      w.matching->getGpsCorrectedLongitudeMutable().clear();
      // Taken anew on each pass and compared after a failure, so the pass that left something
      // behind is the one reported.
      Doubles const centresX = values(w.matching->getRoadSegmentCentersX());
      Doubles const centresY = values(w.matching->getRoadSegmentCentersY());
      Elements const candidates = entries(w.matching->getCandidateCenters());
      std::size_t const alive = w.liveCentres();
      try {
        // Lives inside the try block, so it is gone before the checks read the element.
        ScopedFault fault(point, nth);
        w.match(trace, 1.5 * u, Line::buffer);
      } catch (std::runtime_error const&) {
        ++failures;
        EXPECT_TRUE(w.found().empty()) << nth;
        EXPECT_TRUE(w.matching->getFoundDistances().empty()) << nth;
        EXPECT_TRUE(w.matching->getGpsCorrectedLatitude().empty()) << nth;
        EXPECT_TRUE(w.matching->getGpsCorrectedLongitude().empty()) << nth;
        EXPECT_EQ(values(w.matching->getRoadSegmentCentersX()), centresX) << nth;
        EXPECT_EQ(values(w.matching->getRoadSegmentCentersY()), centresY) << nth;
        EXPECT_EQ(entries(w.matching->getCandidateCenters()), candidates) << nth;
        EXPECT_EQ(w.liveCentres(), alive) << nth;
        // The same world goes on to the next pass, so remains of a failed call would also show in
        // the totals after the loop.
        continue;
      }
      break;
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(w.found(), reference.found());
    EXPECT_EQ(values(w.matching->getGpsCorrectedLatitude()),
              values(reference.matching->getGpsCorrectedLatitude()));
    // The earlier call contributes the 1; any centre left over from the failed passes would make
    // the sum too large.
    EXPECT_EQ(w.matching->getCandidateCenters().size(),
              1 + reference.matching->getCandidateCenters().size());
  }
}

// --- On the Monaco network

// The Monaco network with a manager and a matching element, and what the files say of it.
struct MonacoMatching : ::testing::Test {
  // Runs once for the whole suite. The rows and centres are read here and afterwards only looked
  // up, so the tests can share them while each has a model of its own.
  static void SetUpTestSuite() {
    (void)M();
    rows = monaco::readRoads(ROADNETWORK_MONACO_DIR);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t k = 0; k < rows[r].longitudes.size(); ++k) {
        centres.push_back({rows[r].longitudes[k], rows[r].latitudes[k], r, k});
      }
    }
  }
  // Destroying the network breaks the counts that roads and nodes hold on each other.
  ~MonacoMatching() override { network->destroy(); }

  // row is an index into rows, not a road number, and k is the place of the centre in that row's
  // coordinate lists.
  struct Centre {
    double x, y;
    std::size_t row, k;
  };
  // A trace point at a centre of a road of the files.
  struct Truth {
    P point;
    std::size_t row, k;
  };

  // Metres between two points given in degrees.
  static double metres(double x1, double y1, double x2, double y2) {
    // Turns degrees into radians (pi / 180), which haversine is given here.
    double const rad = 0.017453292519943295;
    return haversine(x1 * rad, y1 * rad, x2 * rad, y2 * rad);
  }
  // Whether every centre but (row, k) is farther than `clearance` metres from (row, k).
  static bool clear(std::size_t row, std::size_t k, double clearance) {
    double const x = rows[row].longitudes[k], y = rows[row].latitudes[k];
    for (Centre const& c : centres) {
      // A cheap test in degrees spares most of the haversine calls. 1e-3 degrees are about 111 m
      // northwards and some 80 m eastwards at this latitude, so it suits clearances well below
      // that, such as the 6 m used here. Another road's centre at the very same place counts as
      // too near.
      if ((c.row != row || c.k != k) && std::fabs(c.y - y) < 1e-3 && std::fabs(c.x - x) < 1e-3 &&
          metres(x, y, c.x, c.y) <= clearance) {
        return false;
      }
    }
    return true;
  }

  // A chain of at least 20 roads of the files, picked with a fixed seed: each starts where the
  // previous ends, no loop road, no node twice, and no other road joins two of its nodes.
  static std::vector<std::size_t> chain() {
    // The roads at each node, by index into rows; a road that starts and ends at one node is
    // entered twice there.
    std::map<unsigned long, std::vector<std::size_t>> at;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      at[rows[r].start].push_back(r);
      at[rows[r].end].push_back(r);
    }
    auto other = [&](std::size_t r, unsigned long node) {
      return rows[r].start == node ? rows[r].end : rows[r].start;
    };
    std::mt19937_64 random(14);
    std::vector<std::size_t> starts(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      starts[r] = r;
    }
    std::shuffle(starts.begin(), starts.end(), random);
    for (std::size_t first : starts) {
      std::vector<std::size_t> picked;
      std::set<unsigned long> nodes{rows[first].start};
      // No road at the first node but the first road may come back to it.
      bool fits = true;
      // Turns down a first node at which another road starts and ends. If the first road is itself
      // such a loop, the test of its end node below stops the chain at once.
      for (std::size_t q : at[rows[first].start]) {
        fits = fits && (q == first || other(q, rows[first].start) != rows[first].start);
      }
      unsigned long end = rows[first].start;
      std::size_t next = first;
      // Chains are cut at 25 roads; with the lower limit of 20 below, a result has 20 to 25.
      while (fits && picked.size() < 25) {
        unsigned long const node = rows[next].end;
        bool ok = rows[next].start == end && !nodes.count(node);
        // Looks at the other roads at the new node: none may be a loop or lead to a node already
        // in the chain. Without this a road outside the chain could join two of its nodes and
        // appear as a bridge that the bridging test does not expect.
        for (std::size_t q : at[node]) {
          ok = ok && (q == next || (other(q, node) != node && !nodes.count(other(q, node))));
        }
        if (!ok) {
          break;
        }
        picked.push_back(next);
        nodes.insert(node);
        end = node;
        std::vector<std::size_t> onward;
        // Collects the roads that lead on from the new end. They are not tested here: an
        // unsuitable pick ends the chain at the top of the loop, and the search moves on to
        // another first road.
        for (std::size_t q : at[end]) {
          if (rows[q].start == end && q != next) {
            onward.push_back(q);
          }
        }
        if (onward.empty()) {
          break;
        }
        next = onward[random() % onward.size()];
      }
      if (picked.size() >= 20) {
        return picked;
      }
    }
    // Reached if no first road gave a chain long enough; the callers then get no points to work
    // with, and EveryPointMatchesItsOwnRoadAndCentre stops at its length check.
    return {};
  }

  // A point at each interior centre of the chain's roads, moved by up to rho metres, kept where
  // every other centre is farther than 3 rho.
  static std::vector<Truth> pointsOn(std::vector<std::size_t> const& roads, double rho,
                                     std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Truth> points;
    for (std::size_t r : roads) {
      // Leaves out the first and last centre, which lie at the ends of the road. Written as k + 1
      // < size because size - 1 would wrap round on an empty list.
      for (std::size_t k = 1; k + 1 < rows[r].longitudes.size(); ++k) {
        // The point moves by at most rho and other centres are more than 3 rho away, so they stay
        // more than 2 rho from the point. With rho = 2 that is at most 2 m to its own centre
        // against more than 4 m to the others.
        if (!clear(r, k, 3 * rho)) {
          continue;
        }
        double const y = rows[r].latitudes[k];
        double const angle = 2 * std::numbers::pi * unit(random);
        // The square root spreads the points evenly over the disc; without it they would crowd
        // around the centre.
        double const m = rho * std::sqrt(unit(random));
        double const dy = m * std::sin(angle) * perMetre;
        // A degree of longitude is shorter than one of latitude away from the equator, so the
        // eastward part is divided by the cosine: at 43.7 degrees a metre takes about 1.38 times
        // as many degrees.
        double const dx = m * std::cos(angle) * perMetre / std::cos(y * std::numbers::pi / 180);
        points.push_back({{rows[r].longitudes[k] + dx, y + dy}, r, k});
      }
    }
    return points;
  }

  void match(std::vector<P> const& trace, double radiusMetres, double bufferMetres) {
    Doubles lon, lat;
    for (P const& p : trace) {
      lon.push_back(p.x);
      lat.push_back(p.y);
    }
    // Both lengths are turned into degrees with the one factor for latitude.
    matching->findRoadsByNodeProximityInDeg(lat, lon, radiusMetres * perMetre,
                                            bufferMetres * perMetre);
  }
  static std::vector<P> trace(std::vector<Truth> const& truths) {
    std::vector<P> t;
    for (Truth const& truth : truths) {
      t.push_back(truth.point);
    }
    return t;
  }
  Ids found() const { return values(matching->getFoundRoadIDs()); }

  static inline std::vector<monaco::RoadRow> rows;
  static inline std::vector<Centre> centres;
  kelv::Model model = kelv::Model::create(u"monaco");
  RoadNetwork network = monaco::load(model, ROADNETWORK_MONACO_DIR);
  BackingStoreManager manager = BackingStoreManager::create(model, {});
  MapMatching matching = MapMatching::create(model, {});
};

// The greatest shift of a trace point, in metres.
constexpr double rho = 2;

TEST_F(MonacoMatching, EveryPointMatchesItsOwnRoadAndCentre) {
  std::vector<std::size_t> const roads = chain();
  ASSERT_GE(roads.size(), 20u);
  std::vector<Truth> const truths = pointsOn(roads, rho, 1);
  ASSERT_GE(truths.size(), 20u);
  matching->setDoTrimming(false);
  matching->setDoBridging(false);
  matching->setOutputDistances(true);
  matching->setOutputCorrectedGPSPoints(true);
  match(trace(truths), 10, 150);
  // Equal sizes mean that no point went unmatched, so entry i of the outputs belongs to point i in
  // the loop below.
  ASSERT_EQ(found().size(), truths.size());
  Doubles const distances = values(matching->getFoundDistances());
  Doubles const lat = values(matching->getGpsCorrectedLatitude());
  Doubles const lon = values(matching->getGpsCorrectedLongitude());
  ASSERT_EQ(lat.size(), truths.size());
  for (std::size_t i = 0; i < truths.size(); ++i) {
    monaco::RoadRow const& row = rows[truths[i].row];
    EXPECT_EQ(found()[i], row.id) << i;
    EXPECT_LT(distances[i], 10 * perMetre) << i;
    // Compared exactly: the corrected point is the centre's stored coordinate itself, not a
    // position calculated between centres.
    EXPECT_EQ(lon[i], row.longitudes[truths[i].k]) << i;
    EXPECT_EQ(lat[i], row.latitudes[truths[i].k]) << i;
  }
}

TEST_F(MonacoMatching, BridgesCloseTheGapsOfTheChainOnly) {
  std::vector<std::size_t> const roads = chain();
  std::vector<Truth> const truths = pointsOn(roads, rho, 2);
  std::set<std::size_t> withPoints;
  Ids matched;
  for (Truth const& t : truths) {
    withPoints.insert(t.row);
    matched.push_back(rows[t.row].id);
  }
  // A chain road without points between two with points, once per point of the road after it.
  Ids expected = matched;
  std::size_t gaps = 0;
  for (Truth const& t : truths) {
    auto const at = std::find(roads.begin(), roads.end(), t.row) - roads.begin();
    // If the chain has points on roads 0 and 2 but none on road 1, and road 2 has three of them,
    // road 1 is expected three times. Roads before position 2 have no pair of predecessors and are
    // skipped.
    if (at >= 2 && !withPoints.count(roads[at - 1]) && withPoints.count(roads[at - 2])) {
      expected.push_back(rows[roads[at - 1]].id);
      ++gaps;
    }
  }
  // Without a gap the expected list would equal the plain match and the test would prove nothing
  // about bridges.
  ASSERT_GT(gaps, 0u) << "the chain has no one-road gap";
  // Bridging is not set here; the expected list relies on it being on by default.
  matching->setDoTrimming(false);
  match(trace(truths), 10, 150);
  EXPECT_EQ(found(), expected);

  // Points 1 km north of the data add nothing.
  double north = -90, west = 180, east = -180;
  for (Centre const& c : centres) {
    north = std::max(north, c.y);
    west = std::min(west, c.x);
    east = std::max(east, c.x);
  }
  std::vector<P> outside = trace(truths);
  for (int i = 0; i < 5; ++i) {
    P const far{west + (east - west) * i / 4, north + 1000 * perMetre};
    // Spreads the far points from the front of the trace (i = 0) to its end (i = 4), so an
    // unmatched point is met first, in between and last.
    outside.insert(outside.begin() + static_cast<long>(outside.size() * i / 4), far);
  }
  matching->setDoBridging(false);
  match(outside, 10, 150);
  EXPECT_EQ(found(), matched);
}

TEST_F(MonacoMatching, TrimmingDropsAStrayRoad) {
  std::vector<std::size_t> const roads = chain();
  std::vector<Truth> const truths = pointsOn(roads, rho, 3);
  std::set<unsigned long> chainNodes;
  for (std::size_t r : roads) {
    chainNodes.insert(rows[r].start);
    chainNodes.insert(rows[r].end);
  }
  // The first road, in file order, that shares no node with the chain and has a clear
  // interior centre.
  std::size_t stray = rows.size(), centre = 0;
  // Stops at the first suitable road, as stray then differs from its starting value of
  // rows.size(), which stands for none found.
  for (std::size_t r = 0; r < rows.size() && stray == rows.size(); ++r) {
    if (chainNodes.count(rows[r].start) || chainNodes.count(rows[r].end)) {
      continue;
    }
    for (std::size_t k = 1; k + 1 < rows[r].longitudes.size(); ++k) {
      if (clear(r, k, 3 * rho)) {
        stray = r;
        centre = k;
        break;
      }
    }
  }
  ASSERT_LT(stray, rows.size());
  std::vector<P> t = trace(truths);
  std::size_t const middle = t.size() / 2;
  // Put in the middle because a lone road at either end of the trace would be kept by the ends
  // rule. The point lies exactly on the centre.
  t.insert(t.begin() + static_cast<long>(middle),
           P{rows[stray].longitudes[centre], rows[stray].latitudes[centre]});
  matching->setDoBridging(false);
  matching->setDoTrimming(false);
  match(t, 10, 150);
  Ids const untrimmed = found();
  // One entry per point, so the index of the inserted point is also its index in the result.
  ASSERT_EQ(untrimmed.size(), t.size());
  EXPECT_EQ(untrimmed[middle], rows[stray].id);
  matching->setDoTrimming(true);
  match(t, 10, 150);
  Ids const trimmed = found();
  EXPECT_FALSE(trimmed.empty());
  // The stray road shares no node with the chain, so it has no matched neighbour and is dropped
  // whatever the threshold.
  EXPECT_EQ(std::count(trimmed.begin(), trimmed.end(), rows[stray].id), 0);
}

// The pruned search's table against a plain scan of every centre against every point.
TEST_F(MonacoMatching, ThePrunedSearchFindsWhatAPlainScanFinds) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<std::size_t> anyCentre(0, centres.size() - 1);
    // One point exactly at the radius of a centre, due north: the radius is its distance.
    Centre const at = centres[anyCentre(random)];
    double const north = at.y + 12 * perMetre;
    // The radius is the computed distance itself, so for this pair the two are the same double and
    // the strict comparison must leave it out. A search that prunes with a slightly different
    // formula would be caught here.
    double const radius = approxGreatCircleDistance(at.x, at.y, {at.x}, {north}, 0, 0)[0];
    std::vector<P> t{{at.x, north}};
    for (int i = 0; i < 400; ++i) {
      // Half of the points fall within 2e-4 degrees of a centre, a tenth exactly on one, three
      // tenths anywhere in the area, and the rest have one coordinate that is not a number.
      double const pick = unit(random);
      Centre const& c = centres[anyCentre(random)];
      if (pick < 0.5) {  // near a centre
        t.push_back({c.x + (unit(random) - 0.5) * 4e-4, c.y + (unit(random) - 0.5) * 4e-4});
      } else if (pick < 0.6) {  // on a centre
        t.push_back({c.x, c.y});
      } else if (pick < 0.9) {  // anywhere around
        t.push_back({7.40 + unit(random) * 0.04, 43.72 + unit(random) * 0.03});
      } else if (pick < 0.95) {
        t.push_back({c.x, nan});
      } else {
        t.push_back({nan, c.y});
      }
    }
    Doubles lon, lat;
    for (P const& p : t) {
      lon.push_back(p.x);
      lat.push_back(p.y);
    }
    // Both searches get this one list of roads, so their entries can be compared in order as well
    // as in content.
    std::vector<Road> const roads = manager->findRoadsByNodeLocation(7.3, 7.5, 43.6, 43.8);
    operations::CandidateTable const table = operations::findCandidates(roads, lon, lat, radius);

    struct Entry {
      double distance;
      unsigned long road, point, centre, segment;
      bool operator==(Entry const& o) const {
        // Compares the bits of the distance: the pruned search has to give the very same double,
        // not merely a close one.
        return std::memcmp(&distance, &o.distance, sizeof distance) == 0 && road == o.road &&
               point == o.point && centre == o.centre && segment == o.segment;
      }
    };
    std::vector<Entry> plain, pruned;
    for (Road const& road : roads) {
      for (auto it = road->getRoadSegmentsMutable().begin();
           it != road->getRoadSegmentsMutable().end(); ++it) {
        RoadSegment const segment = *it;
        Doubles const& x = segment->getCentersX().values();
        Doubles const& y = segment->getCentersY().values();
        // Goes as far as the shorter of the two lists, as a centre needs both coordinates.
        for (std::size_t k = 0; k < std::min(x.size(), y.size()); ++k) {
          Doubles const d = approxGreatCircleDistance(x[k], y[k], lon, lat, 0, 0);
          for (std::size_t j = 0; j < d.size(); ++j) {
            if (std::isfinite(lon[j]) && std::isfinite(lat[j]) && d[j] < radius) {
              // The nesting of the loops fixes the order that the table must have: road, segment,
              // centre, then point.
              plain.push_back({d[j], road->getID(), j, k, segment->getID()});
            }
          }
        }
      }
    }
    for (std::size_t e = 0; e < table.size(); ++e) {
      pruned.push_back({table.distance[e], table.roadId[e], table.point[e], table.centre[e],
                        table.segmentId[e]});
    }
    // Makes sure that the comparison is not between two empty or nearly empty lists.
    EXPECT_GT(plain.size(), 100u);
    EXPECT_TRUE(pruned == plain) << pruned.size() << " entries against " << plain.size();
  }
}

}  // namespace
