// Message records: what an error says, as data. The text is made by the host from the
// component, the key and the arguments; the library holds none.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace resource_core {

// Argument alternatives: 0 a signed 64-bit integer, 1 a narrow string, 2 a UTF-16 string.
using MessageArgument = std::variant<long, std::string, std::u16string>;

class BaseMsgID {
 public:
  // `slotCount` slots, each holding the integer 0, then the two texts.
  BaseMsgID(std::string_view component, std::string_view key, unsigned slotCount)
      : arguments(slotCount), component(component), key(key) {}

  std::vector<MessageArgument> arguments;
  std::string component;  // catalogue, e.g. "roadnetwork:exceptions"
  std::string key;        // message key within the catalogue, e.g. "invalidLatitude"
};

// A string literal usable as a template argument.
template <std::size_t N>
struct FixedString {
  constexpr FixedString(char const (&text)[N]) { std::copy_n(text, N, chars); }
  constexpr std::string_view view() const { return {chars, N - 1}; }
  constexpr std::size_t size() const { return N - 1; }
  constexpr char operator[](std::size_t i) const { return chars[i]; }
  char chars[N];
};

namespace detail {

template <class A>
concept IntegerArgument = std::integral<A> && !std::same_as<A, bool> && !std::same_as<A, char> &&
                          !std::same_as<A, char16_t>;
template <class A>
concept NarrowArgument = std::convertible_to<A const&, std::string_view>;
template <class A>
concept WideArgument = std::convertible_to<A const&, std::u16string_view>;

// Kind letters: 'i' integer, 's' narrow string, 'u' UTF-16 string, 't' text of either width.
template <class A>
constexpr bool accepts(char kind) {
  switch (kind) {
    case 'i':
      return IntegerArgument<A>;
    case 's':
      return NarrowArgument<A>;
    case 'u':
      return WideArgument<A>;
    case 't':
      return NarrowArgument<A> || WideArgument<A>;
    default:
      return false;
  }
}

// Converts to the alternative that holds the argument. A UTF-16 literal is taken up to its
// first NUL, as a character pointer is.
template <class A>
MessageArgument toArgument(A const& value) {
  if constexpr (IntegerArgument<A>) {
    return static_cast<long>(value);
  } else if constexpr (NarrowArgument<A>) {
    return std::string(std::string_view(value));
  } else {
    return std::u16string(std::u16string_view(value));
  }
}

// True when each argument type fits the kind letter at its position.
template <FixedString Kinds, class... A>
constexpr bool kindsAccept() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return (accepts<std::remove_cvref_t<A>>(Kinds[I]) && ...);
  }
  (std::index_sequence_for<A...>{});
}

}  // namespace detail

// Base of the message tags: fills the record with the message's component, key and
// arguments. `Kinds` holds one kind letter per argument (see detail::accepts).
template <FixedString Component, FixedString Key, FixedString Kinds = "">
class MessageTag : public BaseMsgID {
 public:
  static constexpr std::string_view kComponent = Component.view();
  static constexpr std::string_view kKey = Key.view();
  static constexpr std::string_view kKinds = Kinds.view();

  MessageTag() requires(Kinds.size() == 0) : BaseMsgID(kComponent, kKey, 0) {}

  template <class... A>
  requires(sizeof...(A) == Kinds.size() && sizeof...(A) > 0 &&
           detail::kindsAccept<Kinds, A...>()) explicit MessageTag(A const&... values)
      : BaseMsgID(kComponent, kKey, sizeof...(A)) {
    std::size_t slot = 0;
    ((arguments[slot++] = detail::toArgument(values)), ...);
  }
};

}  // namespace resource_core
