// Interned names of the host: equal texts give equal tokens, compared by address.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vobj {

class InternedName {
 public:
  // The null token: no name.
  constexpr InternedName() noexcept = default;
  explicit constexpr InternedName(std::string const* text) noexcept : text_(text) {}

  explicit operator bool() const noexcept { return text_ != nullptr; }
  // The text; empty for the null token.
  std::string const& str() const noexcept;
  char const* c_str() const noexcept { return str().c_str(); }
  friend bool operator==(InternedName a, InternedName b) noexcept { return a.text_ == b.text_; }
  std::string const* key() const noexcept { return text_; }

 private:
  std::string const* text_ = nullptr;
};

namespace internal {
// The token of a text; the same text always gives the same token. An empty text gives a
// token too (the library passes the null token for a missing name itself).
InternedName makeInterned(std::string const& text);
}  // namespace internal

}  // namespace vobj

template <>
struct std::hash<vobj::InternedName> {
  std::size_t operator()(vobj::InternedName name) const noexcept {
    return std::hash<void const*>{}(name.key());
  }
};
