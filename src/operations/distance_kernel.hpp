// The constants of the distance functions, as they are stored, and the approximate distance
// that both approxGreatCircleDistance and map matching's candidate search compute, so that the
// two give the same value bit for bit.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace driving::roadnetwork::operations::distance {

inline constexpr double half = 0.5;
// Twice the sphere's radius of 6,372,800 m.
inline constexpr double sphereDiameter = 12745600.0;
// tan 22.5 degrees: where approxNorm switches from its straight to its diagonal piece.
inline constexpr double pieceSwitch = 0.4142135;
inline constexpr double straightMajor = 0.99;
inline constexpr double straightMinor = 0.197;
inline constexpr double diagonalMajor = 0.84;
inline constexpr double diagonalMinor = 0.561;
// pi / 180.
inline constexpr double radiansPerDegree = 0.017453292519943295;
// The double nearest to 1 / 111319: degrees of latitude per metre.
inline constexpr double degreesPerMetre = 8.98319244693179e-06;

// approxNorm without a branch, so that loops over it vectorise. The selections are written so
// that a NaN y falls through to |x| for both a and b.
inline double norm(double x, double y) {
  double const ax = std::fabs(x);
  double const ay = std::fabs(y);
  double const a = ax < ay ? ay : ax;
  double const b = ay < ax ? ay : ax;
  double const straight = straightMajor * a + straightMinor * b;
  double const diagonal = diagonalMajor * a + diagonalMinor * b;
  return pieceSwitch * a < b ? diagonal : straight;
}

// The longitude factor of a point at latitude y (degrees).
inline double longitudeFactor(double y) {
  return std::cos(y * radiansPerDegree);
}

// The approximate distance in degrees from (x, y), whose longitude factor is c, to (lon, lat).
inline double approximate(double x, double y, double c, double lon, double lat) {
  return norm(std::fabs(x - lon) * c, std::fabs(y - lat));
}

// approximate() from (x, y), whose longitude factor is c, to each of n points, into out: two
// points at a time in vector lanes, which compute exactly what the scalar steps compute (the
// same IEEE operations, selections and sign clearing), then the rest one by one.
inline void approximateAll(double x, double y, double c, double const* lon, double const* lat,
                           double* out, std::size_t n) {
  using Lanes = double __attribute__((vector_size(16)));
  using Bits = std::int64_t __attribute__((vector_size(16)));
  constexpr std::size_t width = sizeof(Lanes) / sizeof(double);
  Bits const magnitude = Bits{} + std::int64_t{0x7fffffffffffffff};
  Lanes const vx = Lanes{} + x, vy = Lanes{} + y, vc = Lanes{} + c;
  std::size_t i = 0;
  for (; i + width <= n; i += width) {
    Lanes lo, la;
    std::memcpy(&lo, lon + i, sizeof lo);
    std::memcpy(&la, lat + i, sizeof la);
    // fabs clears the sign bit, as here.
    Lanes const dx = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(vx - lo) & magnitude) * vc;
    Lanes const ax = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(dx) & magnitude);
    Lanes const ay = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(vy - la) & magnitude);
    Lanes const a = ax < ay ? ay : ax;
    Lanes const b = ay < ax ? ay : ax;
    Lanes const straight = straightMajor * a + straightMinor * b;
    Lanes const diagonal = diagonalMajor * a + diagonalMinor * b;
    Lanes const r = pieceSwitch * a < b ? diagonal : straight;
    std::memcpy(out + i, &r, sizeof r);
  }
  for (; i < n; ++i) {
    out[i] = approximate(x, y, c, lon[i], lat[i]);
  }
}

}  // namespace driving::roadnetwork::operations::distance
