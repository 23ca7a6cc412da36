// Distances between geographic points: the great-circle distance on a sphere, and a cheap
// approximation in degrees that map matching measures with. x pairs with longitude and y with
// latitude throughout.
#pragma once

#include <vector>

namespace driving::roadnetwork {

// The great-circle distance in metres between (longitude1, latitude1) and (longitude2,
// latitude2), in radians, on a sphere of radius 6,372,800 m. Equal points give 0; a NaN
// coordinate gives NaN.
double haversine(double longitude1, double latitude1, double longitude2, double latitude2);

// An approximation of the length of (x, y) without a square root: with a the larger and b the
// smaller of |x| and |y|, 0.99 a + 0.197 b while b is at most 0.4142135 a, else
// 0.84 a + 0.561 b. Always at least 0.99 a. A NaN x gives NaN; a NaN y is passed over.
double approxNorm(double x, double y);

// The approximate distance in degrees from the point (x, y) to each point (longitude[i],
// latititue[i]), in degrees: approxNorm of the longitude difference scaled by the cosine of
// the point's latitude y, and the latitude difference. One result per element of longitude;
// a non-empty longitude with a shorter latititue raises
// "roadnetwork:exceptions"/invalidDimensionsForArguments. The two offsets are not used.
std::vector<double> approxGreatCircleDistance(double x, double y,
                                              std::vector<double> const& longitude,
                                              std::vector<double> const& latititue,
                                              double longOffset, double latOffest);

}  // namespace driving::roadnetwork
