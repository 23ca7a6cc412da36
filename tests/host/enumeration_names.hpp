// The host class names of the package's six enumerations, in the order the package registers
// them and the load registers their marshalers.
#pragma once

#include <array>

namespace host_names {

inline constexpr std::array<char const*, 6> kEnumerations = {
    "driving.roadnetwork.AxesOrientationType",
    "driving.roadnetwork.DirectionOfTravel",
    "driving.roadnetwork.LaneType",
    "driving.roadnetwork.MarkingType",
    "driving.roadnetwork.ObjectType",
    "driving.roadnetwork.TaperType"};

}  // namespace host_names
