// The state that the builder templates share across modules.
#include <roadnetwork/model/detail/builders.hpp>

namespace driving::roadnetwork::detail {

CreationRecord*& CreationRecord::innermost() noexcept {
  thread_local CreationRecord* kept = nullptr;
  return kept;
}

}  // namespace driving::roadnetwork::detail
