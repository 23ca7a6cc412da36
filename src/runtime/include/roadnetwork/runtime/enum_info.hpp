// The enumerations of the model as the runtime sees them: 32-bit signed values and the
// qualified name under which the metamodel registry holds each one's meta type.
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace roadnetwork::runtime {

// Specialized once per enumeration, beside the enumeration's definition, so that every use
// of the enumeration sees it:
//
//   template <>
//   struct EnumInfo<driving::roadnetwork::LaneType> {
//     static constexpr std::u16string_view qualifiedName = u"driving.roadnetwork.LaneType";
//     static constexpr std::string_view shortName = "LaneType";
//     static constexpr unsigned slot = 318;  // of its meta enumeration in the package's table
//   };
template <class E>
struct EnumInfo;

// The enumerations of a package, in one pack.
template <class... E>
struct EnumList {};

// An enumeration whose values travel as 32-bit signed integers (0 is no literal) and whose
// meta type the registry finds by its qualified name.
template <class E>
concept ModelEnum =
    std::is_enum_v<E> && std::same_as<std::underlying_type_t<E>, std::int32_t> && requires {
  { EnumInfo<E>::qualifiedName } -> std::convertible_to<std::u16string_view>;
};

}  // namespace roadnetwork::runtime
