// The distance functions. approxGreatCircleDistance costs one cosine per call, then per point
// two subtractions, one multiplication and approxNorm, which needs neither a square root nor a
// branch, so that the loop vectorises.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <roadnetwork/operations/distances.hpp>
#include <roadnetwork/runtime/messages.hpp>

#include "distance_kernel.hpp"

namespace driving::roadnetwork {

namespace k = operations::distance;

double haversine(double longitude1, double latitude1, double longitude2, double latitude2) {
  double const s1 = std::sin(k::half * (latitude2 - latitude1));
  double const c1 = std::cos(latitude1);
  double const c2 = std::cos(latitude2);
  double const s2 = std::sin(k::half * (longitude2 - longitude1));
  // Mathematically h lies in [0, 1]; rounding may leave it by an ulp, where asin and the square
  // root would give NaN. NaN inputs stay NaN.
  double const h = std::clamp(s2 * (c1 * c2 * s2) + s1 * s1, 0.0, 1.0);
  return std::asin(std::sqrt(h)) * k::sphereDiameter;
}

double approxNorm(double x, double y) {
  return k::norm(x, y);
}

std::vector<double> approxGreatCircleDistance(double x, double y,
                                              std::vector<double> const& longitude,
                                              std::vector<double> const& latititue,
                                              double longOffset, double latOffest) {
  (void)longOffset;
  (void)latOffest;
  std::size_t const n = longitude.size();
  if (n == 0) {
    return {};
  }
  if (latititue.size() < n) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidDimensionsForArguments());
  }
  // East-west degrees shrink with the cosine of the latitude.
  double const c = k::longitudeFactor(y);
  std::vector<double> result(n);
  k::approximateAll(x, y, c, longitude.data(), latititue.data(), result.data(), n);
  return result;
}

}  // namespace driving::roadnetwork
