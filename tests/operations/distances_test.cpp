// The distance functions: their constants, the two pieces of the norm, the great-circle
// distance on the sphere, and the approximate distance in degrees against geodesics of the
// WGS84 ellipsoid and of the sphere.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <distance_kernel.hpp>
#include <limits>
#include <numbers>
#include <random>
#include <roadnetwork/operations/distances.hpp>
#include <vector>

#include "support.hpp"

namespace {

using namespace model_test;
using Doubles = std::vector<double>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double radius = 6372800.0;
constexpr double degree = std::numbers::pi / 180;

TEST(Distances, ConstantsAreTheStoredValues) {
  namespace k = driving::roadnetwork::operations::distance;
  struct Case {
    char const* what;
    double value, expected;
  } const cases[] = {
      {"half", k::half, 0.5},
      {"twice the radius", k::sphereDiameter, 12745600.0},
      {"piece switch", k::pieceSwitch, 0.4142135},
      {"straight major", k::straightMajor, 0.99},
      {"straight minor", k::straightMinor, 0.197},
      {"diagonal major", k::diagonalMajor, 0.84},
      {"diagonal minor", k::diagonalMinor, 0.561},
      {"radians per degree", k::radiansPerDegree, 0.017453292519943295},
      {"degrees per metre", k::degreesPerMetre, 8.98319244693179e-06},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(c.value, c.expected) << c.what;
  }
}

TEST(ApproxNorm, TakesTheStraightPieceUpToTheSwitchAndTheDiagonalOneAbove) {
  double const atSwitch = 0.4142135 * 8.0;
  struct Case {
    double x, y, expected;
  } const cases[] = {
      {0, 0, 0},
      {1, 0, 0.99},
      {0, 1, 0.99},
      {10, 1, 0.99 * 10 + 0.197 * 1},
      {1, 10, 0.99 * 10 + 0.197 * 1},
      {3, 4, 0.84 * 4 + 0.561 * 3},
      {4, 3, 0.84 * 4 + 0.561 * 3},
      {1, 1, 0.84 + 0.561},
      // b exactly 0.4142135 a: still the straight piece; the next double above: diagonal.
      {8, atSwitch, 0.99 * 8 + 0.197 * atSwitch},
      {atSwitch, 8, 0.99 * 8 + 0.197 * atSwitch},
      {8, std::nextafter(atSwitch, inf), 0.84 * 8 + 0.561 * std::nextafter(atSwitch, inf)},
      {inf, 1, inf},
  };
  for (Case const& c : cases) {
    for (double sx : {1.0, -1.0}) {
      for (double sy : {1.0, -1.0}) {
        EXPECT_EQ(approxNorm(sx * c.x, sy * c.y), c.expected) << sx * c.x << ", " << sy * c.y;
      }
    }
  }
}

TEST(ApproxNorm, ANanXGivesNanAndANanYIsPassedOver) {
  EXPECT_TRUE(std::isnan(approxNorm(nan, 1)));
  EXPECT_TRUE(std::isnan(approxNorm(nan, nan)));
  // Both a and b become |x|.
  EXPECT_EQ(approxNorm(2, nan), 0.84 * 2 + 0.561 * 2);
  EXPECT_EQ(approxNorm(-2, nan), 0.84 * 2 + 0.561 * 2);
  EXPECT_EQ(approxNorm(0, nan), 0);
}

TEST(ApproxNorm, NeverFallsBelowTheLargerComponentScaled) {
  // What the map matching's pruned search relies on: no pair within a radius is skipped.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> any(-1e3, 1e3);
  for (int i = 0; i < 100000; ++i) {
    double const x = any(random), y = any(random);
    ASSERT_GE(approxNorm(x, y), 0.99 * std::max(std::fabs(x), std::fabs(y))) << x << ", " << y;
  }
}

TEST(Haversine, EqualPointsAndOneDegreeAlongAMeridianOrTheEquator) {
  double const oneDegree = radius * degree;
  struct Case {
    char const* what;
    double l1, p1, l2, p2, expected;
  } const cases[] = {
      {"equal points", 0.3, 0.7, 0.3, 0.7, 0},
      {"equal points at a pole", 1, std::numbers::pi / 2, 1, std::numbers::pi / 2, 0},
      {"along the meridian", 0, 0, 0, degree, oneDegree},
      {"along the meridian southwards", 0.5, 0.2, 0.5, 0.2 - degree, oneDegree},
      {"along the equator", 0, 0, degree, 0, oneDegree},
      {"along the equator westwards", 1, 0, 1 - degree, 0, oneDegree},
  };
  for (Case const& c : cases) {
    EXPECT_NEAR(haversine(c.l1, c.p1, c.l2, c.p2), c.expected, 1e-12 * oneDegree) << c.what;
  }
}

TEST(Haversine, RoundingNeverTurnsIntoNan) {
  // One point named twice: latitude 2.5 is over the pole, the same as pi - 2.5 on the far
  // meridian. The rounded h falls below 0 here.
  EXPECT_EQ(haversine(0, 2.5, std::numbers::pi, std::numbers::pi - 2.5), 0);
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> latitude(-std::numbers::pi, std::numbers::pi);
  std::uniform_real_distribution<double> longitude(-4 * std::numbers::pi, 4 * std::numbers::pi);
  double const most = std::numbers::pi * radius;
  for (int i = 0; i < 1000000; ++i) {
    double const l1 = longitude(random), p1 = latitude(random), l2 = longitude(random),
                 p2 = latitude(random);
    double const d = haversine(l1, p1, l2, p2);
    ASSERT_TRUE(d >= 0 && d <= most)
        << d << " for " << l1 << ", " << p1 << ", " << l2 << ", " << p2;
  }
  EXPECT_TRUE(std::isnan(haversine(nan, 0, 0, 0)));
  EXPECT_TRUE(std::isnan(haversine(0, 0, 0, nan)));
}

TEST(ApproxGreatCircleDistance, ScalesLongitudeByTheCosineOfThePointsLatitude) {
  struct Case {
    char const* what;
    double x, y;
    Doubles longitude, latitude, expected;
  } const cases[] = {
      {"east at 60 degrees", 0, 60, {1}, {60}, {approxNorm(std::cos(60 * degree), 0)}},
      {"north at the equator", 60, 0, {61}, {0}, {0.99}},
      {"east at the equator counts in full", 0, 0, {-2}, {0}, {1.98}},
      {"east near the pole counts almost nothing",
       0,
       89.999999,
       {1},
       {89.999999},
       {approxNorm(std::cos(89.999999 * degree), 0)}},
      {"beyond 90 degrees the cosine's sign is absorbed",
       0,
       120,
       {1},
       {120},
       {approxNorm(std::cos(60 * degree), 0)}},
      {"one per point, in order",
       7.42,
       43.73,
       {7.42, 7.43, 7.42, 7.44},
       {43.73, 43.73, 43.74, 43.75},
       {0, approxNorm(0.01 * std::cos(43.73 * degree), 0), approxNorm(0, 0.01),
        approxNorm(0.02 * std::cos(43.73 * degree), 0.02)}},
      {"a longer latitude list is read as far as longitude's", 0, 0, {1}, {0, 5, 6}, {0.99}},
      {"empty", 0, 0, {}, {}, {}},
      {"empty, whatever the latitudes", 0, 0, {}, {1, 2}, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Doubles const d = approxGreatCircleDistance(c.x, c.y, c.longitude, c.latitude, 0, 0);
    ASSERT_EQ(d.size(), c.expected.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
      EXPECT_NEAR(d[i], c.expected[i], 1e-12 * c.expected[i] + 1e-15) << i;
    }
  }
  EXPECT_NEAR(approxNorm(std::cos(60 * degree), 0), 0.495, 1e-15);
}

TEST(ApproxGreatCircleDistance, TheOffsetsNeverChangeTheResult) {
  Doubles const longitude{7.40, 7.41, 7.45, nan}, latitude{43.7, 43.8, 43.71, 43.72};
  Doubles const plain = approxGreatCircleDistance(7.42, 43.73, longitude, latitude, 0, 0);
  for (double offset : {1.0, -1e9, inf, nan}) {
    Doubles const d = approxGreatCircleDistance(7.42, 43.73, longitude, latitude, offset, -offset);
    ASSERT_EQ(d.size(), plain.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
      EXPECT_TRUE(d[i] == plain[i] || (std::isnan(d[i]) && std::isnan(plain[i]))) << offset;
    }
  }
}

TEST(ApproxGreatCircleDistance, NanCoordinatesFollowTheNorm) {
  // A NaN latitude difference is passed over by the norm: 1.401 times the longitude one.
  Doubles const d = approxGreatCircleDistance(0, 0, {nan, 1}, {0, nan}, 0, 0);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_TRUE(std::isnan(d[0]));
  EXPECT_EQ(d[1], 0.84 + 0.561);
}

TEST(ApproxGreatCircleDistance, AShorterLatitudeListIsRefused) {
  expectRaises<::roadnetwork::exceptions::invalidDimensionsForArguments>([] {
    approxGreatCircleDistance(0, 0, {1, 2}, {1}, 0, 0);
  });
  expectRaises<::roadnetwork::exceptions::invalidDimensionsForArguments>(
      [] { approxGreatCircleDistance(0, 0, {1}, {}, 0, 0); });
}

// From each start (longitude 7.42) every 15 degrees of azimuth and at five distances, the end
// point of the WGS84 geodesic; the approximation is held against the geodesic's length in
// degrees of 111,319 m, haversine against the sphere's and the ellipsoid's geodesics.
TEST(Distances, AgreeWithGeodesicsOfTheEllipsoidAndTheSphere) {
  GeographicLib::Geodesic const& wgs84 = GeographicLib::Geodesic::WGS84();
  GeographicLib::Geodesic const sphere(radius, 0);
  double const perMetre = 8.98319244693179e-06;
  struct Bound {
    double distance, upToLatitude, relative;
  } const bounds[] = {
      {10, 85, 0.017},  {100, 85, 0.017}, {1e3, 85, 0.017},
      {1e4, 85, 0.017}, {1e5, 60, 0.017}, {1e5, 85, 0.05},
  };
  double const lon1 = 7.42;
  int checked = 0;
  // Apart from its relative bound, haversine can be no closer than the rounding of the
  // coordinates in radians allows: a unit in the last place of a latitude up to 1.5 rad is
  // 1.4e-9 m on the sphere, which dominates at 10 m; a few of them are allowed.
  double const coordinateRounding = 1e-8;
  for (double lat1 : {0.0, 30.0, 43.73, 60.0, 75.0, 85.0}) {
    for (double s : {10.0, 100.0, 1e3, 1e4, 1e5}) {
      double bound = 0;
      for (Bound const& b : bounds) {
        if (b.distance == s && lat1 <= b.upToLatitude) {
          bound = b.relative;
          break;
        }
      }
      for (int azimuth = 0; azimuth < 360; azimuth += 15) {
        double lat2 = 0, lon2 = 0;
        wgs84.Direct(lat1, lon1, azimuth, s, lat2, lon2);
        SCOPED_TRACE(::testing::Message()
                     << "from " << lat1 << " at " << azimuth << " for " << s << " m");
        Doubles const d = approxGreatCircleDistance(lon1, lat1, {lon2}, {lat2}, 0, 0);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_NEAR(d[0] / (s * perMetre), 1.0, bound);
        double const h = haversine(lon1 * degree, lat1 * degree, lon2 * degree, lat2 * degree);
        double onSphere = 0;
        sphere.Inverse(lat1, lon1, lat2, lon2, onSphere);
        EXPECT_NEAR(h, onSphere, 1e-12 * onSphere + coordinateRounding);
        EXPECT_NEAR(h / s, 1.0, 0.006);
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 6 * 5 * 24);
}

TEST(Haversine, AgreesWithTheSphereNearTheAntipode) {
  GeographicLib::Geodesic const sphere(radius, 0);
  struct Case {
    double lat1, lon1, lat2, lon2;
  } const cases[] = {
      {0, 0, 0, 179.9},
      {0, 0, 0.1, -179.95},
      {43.73, 7.42, -43.7, -172.6},
      {10, 20, -10.01, -160},
  };
  for (Case const& c : cases) {
    double onSphere = 0;
    sphere.Inverse(c.lat1, c.lon1, c.lat2, c.lon2, onSphere);
    double const h = haversine(c.lon1 * degree, c.lat1 * degree, c.lon2 * degree, c.lat2 * degree);
    EXPECT_NEAR(h / onSphere, 1.0, 1e-7) << c.lat2 << ", " << c.lon2;
    // Past the antipode's neighbourhood the relative bound is the tight one again.
    EXPECT_GT(onSphere, 0.99 * std::numbers::pi * radius);
  }
}

}  // namespace
