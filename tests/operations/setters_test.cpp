// The validated setters of the geographic reference, objects and lanes.
#include <cmath>
#include <limits>
#include <vector>

#include "support.hpp"

namespace model_test {
namespace {

// Every ordered comparison with a NaN is false, so a range check that only looks for values beyond
// the limits would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct SettersTest : ::testing::Test {
  kelv::Model model = kelv::Model::create(u"setters");
};

// Gathers the origin so that one comparison covers all three values. It cannot be used when one of
// them is NaN, since the vectors would then never be equal.
std::vector<double> origin(GeoReference const& geo) {
  return {geo->getLatitudeOrigin(), geo->getLongitudeOrigin(), geo->getHeightOrigin()};
}

std::vector<double> colour(Object const& object) {
  return object->getColor().values();
}

// --- setOrigin

TEST_F(SettersTest, SetOriginStoresAcceptedValues) {
  struct Case {
    double lat, lon, height;
  };
  // The limits themselves are accepted: 90 and -90 for the latitude, 180 and -180 for the
  // longitude. The height may even be infinite.
  for (Case const c :
       {Case{90, -180, 0}, Case{-90, 180, 12.5}, Case{43.7, 7.4, -3}, Case{0, 0, kInf}}) {
    GeoReference const geo = GeoReference::create(model, {});
    geo->setOrigin(c.lat, c.lon, c.height);
    EXPECT_EQ(origin(geo), (std::vector<double>{c.lat, c.lon, c.height}));
  }
  // The height is not checked, not even for a NaN.
  GeoReference const geo = GeoReference::create(model, {});
  geo->setOrigin(1, 2, kNaN);
  EXPECT_EQ(geo->getLatitudeOrigin(), 1);
  EXPECT_EQ(geo->getLongitudeOrigin(), 2);
  EXPECT_TRUE(std::isnan(geo->getHeightOrigin()));
}

TEST_F(SettersTest, SetOriginRefusesOutOfRangeOrNaNAndKeepsTheOrigin) {
  struct Case {
    double lat, lon;
    bool latitude;  // which error: invalidLatitude, else invalidLongitude
  };
  // The latitude is checked first, so a pair that is wrong in both, such as 91 and 181, reports
  // the latitude. In the last case 90 is still valid, so the longitude is reported.
  Case const cases[] = {
      {90.5, 0, true},  {-90.5, 0, true},   {kNaN, 0, true},    {kInf, 0, true},
      {91, 181, true},  {kNaN, kNaN, true}, {0, 181, false},    {0, -180.5, false},
      {0, kNaN, false}, {0, -kInf, false},  {90, 180.1, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat << ", " << c.lon);
    GeoReference const geo = GeoReference::create(model, {});
    geo->setOrigin(10, 20, 30);
    if (c.latitude) {
      expectRaises<roadnetwork::exceptions::invalidLatitude>(
          [&] { geo->setOrigin(c.lat, c.lon, 5); });
    } else {
      expectRaises<roadnetwork::exceptions::invalidLongitude>(
          [&] { geo->setOrigin(c.lat, c.lon, 5); });
    }
    // The refused calls pass 5 as the height. Finding 30 here shows that nothing is written before
    // both angles have passed.
    EXPECT_EQ(origin(geo), (std::vector<double>{10, 20, 30}));
  }
}

// --- Object::setPosition and setColor

TEST_F(SettersTest, ObjectSetPositionWritesTheThreeCoordinates) {
  Object const object = Object::create(model, {});
  // Coordinates are stored unchecked, a NaN included.
  object->setPosition(1.5, -2, kNaN);
  EXPECT_EQ(object->getPositionX(), 1.5);
  EXPECT_EQ(object->getPositionY(), -2);
  EXPECT_TRUE(std::isnan(object->getPositionZ()));
}

TEST_F(SettersTest, ObjectSetColorReplacesTheColour) {
  Object const object = Object::create(model, {});
  object->setColor({0.5, 0.5, 0.5});
  EXPECT_EQ(colour(object), (std::vector<double>{0.5, 0.5, 0.5}));
  // Not range-checked, stored in the order given.
  object->setColor({3, -1, 2});
  EXPECT_EQ(colour(object), (std::vector<double>{3, -1, 2}));
}

TEST_F(SettersTest, ObjectSetColorRefusesOtherThanThreeValues) {
  // The first element spells out its type because the list's type is deduced from it; the bare
  // braces after it then become vectors as well.
  for (std::vector<double> const& bad : {std::vector<double>{}, {1}, {1, 2}, {1, 2, 3, 4}}) {
    SCOPED_TRACE(bad.size());
    Object const object = Object::create(model, {});
    object->setColor({0.1, 0.2, 0.3});
    expectRaises<roadnetwork::exceptions::invalidColor>([&] { object->setColor(bad); });
    EXPECT_EQ(colour(object), (std::vector<double>{0.1, 0.2, 0.3}));
  }
  // A fresh object keeps its empty colour.
  Object const fresh = Object::create(model, {});
  expectRaises<roadnetwork::exceptions::invalidColor>([&] { fresh->setColor({1, 2}); });
  // The refused call does not leave a partial colour of two values behind.
  EXPECT_FALSE(fresh->hasColor());
}

// The colour goes through the collection brackets, so an abandoned transaction restores it.
TEST_F(SettersTest, ObjectSetColorIsUndoneWithItsTransaction) {
  Object const object = Object::create(model, {});
  object->setColor({0.1, 0.2, 0.3});
  {
    // The transaction is not committed, so leaving the block abandons it and the earlier colour
    // returns.
    kelv::Transaction tx = model->beginTransaction(false);
    object->setColor({7, 8, 9});
  }
  EXPECT_EQ(colour(object), (std::vector<double>{0.1, 0.2, 0.3}));
}

// --- LaneBase::setLeftMarkingID and setRightMarkingID, inherited by every lane class

TEST_F(SettersTest, LaneMarkingIdentifiersAreStored) {
  // Three different lane classes are held through their common base, so the same inherited setters
  // are exercised on each.
  std::vector<LaneBase> const lanes = {LaneDriving::create(model, {}),
                                       LaneBicycle::create(model, {}),
                                       LaneUnknown::create(model, {})};
  for (LaneBase const& lane : lanes) {
    lane->setLeftMarkingID(7);
    EXPECT_EQ(lane->getLeftMarkingID(), 7u);
    // The right identifier is still at its default of 0, so setting one side does not touch the
    // other.
    EXPECT_EQ(lane->getRightMarkingID(), 0u);
    // The largest value is stored whole. No marking with either identifier exists here, so the
    // setters do not require one.
    lane->setRightMarkingID(std::numeric_limits<unsigned long>::max());
    EXPECT_EQ(lane->getRightMarkingID(), std::numeric_limits<unsigned long>::max());
    EXPECT_EQ(lane->getLeftMarkingID(), 7u);
  }
}

// --- The direct writes are outside any transaction

TEST_F(SettersTest, DirectWritesOpenNoTransactionAndAnnounceNothing) {
  GeoReference const geo = GeoReference::create(model, {});
  Object const object = Object::create(model, {});
  LaneBase const lane = LaneDriving::create(model, {});
  {
    // The journal scope opens after the elements are made, so the counts cover the four setters
    // alone.
    JournalScope const scope;
    geo->setOrigin(1, 2, 3);
    object->setPosition(4, 5, 6);
    lane->setLeftMarkingID(7);
    lane->setRightMarkingID(8);
    EXPECT_EQ(journal().count(Ev::TxBegin), 0u);
    EXPECT_EQ(journal().count(Ev::Modifying), 0u);
    EXPECT_EQ(journal().count(Ev::BracketOpen), 0u);
  }
  // An abandoned transaction around them does not restore them.
  {
    kelv::Transaction tx = model->beginTransaction(false);
    geo->setOrigin(-1, -2, -3);
    object->setPosition(-4, -5, -6);
    lane->setLeftMarkingID(70);
  }
  // Unlike the colour above, these values survive the abandoned transaction. A caller that needs
  // the old ones back must save and restore them itself.
  EXPECT_EQ(origin(geo), (std::vector<double>{-1, -2, -3}));
  EXPECT_EQ(object->getPositionX(), -4);
  EXPECT_EQ(object->getPositionZ(), -6);
  EXPECT_EQ(lane->getLeftMarkingID(), 70u);
}

}  // namespace
}  // namespace model_test
