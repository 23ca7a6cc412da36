#include "platform/probe/hidden_types.hpp"

#include <algorithm>
#include <mutex>
#include <tq/kelv/meta/registry.hpp>

namespace platform::probe {

// The registry's friend: the registry keeps the list, so that its look-ups need no call-out.
struct HiddenTypes {
  static void set(tq::kelv::meta::MetaRegistry& registry, std::u16string const& name, bool hidden) {
    std::lock_guard const guard(registry.mutex_);
    std::vector<std::u16string>& names = registry.hidden_;
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
    if (hidden) {
      names.push_back(name);
    }
  }
};

void setPrimitiveTypeHidden(std::u16string const& name, bool hidden) {
  HiddenTypes::set(tq::kelv::meta::MetaRegistry::getInstance(), name, hidden);
}

}  // namespace platform::probe
