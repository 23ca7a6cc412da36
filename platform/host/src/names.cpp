#include <mutex>
#include <string>
#include <unordered_set>
#include <vobj/interned.hpp>

namespace vobj {

std::string const& InternedName::str() const noexcept {
  static std::string const empty;
  return text_ != nullptr ? *text_ : empty;
}

InternedName internal::makeInterned(std::string const& text) {
  // Never freed: tokens outlive every user, static destructors included.
  static auto* texts = new std::unordered_set<std::string>;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  return InternedName(&*texts->insert(text).first);
}

}  // namespace vobj
