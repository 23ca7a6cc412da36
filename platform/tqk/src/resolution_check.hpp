// Debug check of what the collections that walk their proxy tables rely on: while a collection
// asks what one of its proxies stands for, the resolution reaches no operation of that
// collection, so the table it walks stays as it was.
#pragma once

#include <cassert>

namespace tq::kelv {

class AbstractOwnedCollection;

namespace detail {

#ifndef NDEBUG
// The collection whose proxy this thread is resolving, or null.
inline thread_local AbstractOwnedCollection const* resolvingFor = nullptr;

class ResolutionScope {
 public:
  explicit ResolutionScope(AbstractOwnedCollection const* collection) noexcept
      : previous_(resolvingFor) {
    resolvingFor = collection;
  }
  ~ResolutionScope() { resolvingFor = previous_; }
  ResolutionScope(ResolutionScope const&) = delete;
  ResolutionScope& operator=(ResolutionScope const&) = delete;

 private:
  AbstractOwnedCollection const* previous_;
};

inline void assertNotResolving(AbstractOwnedCollection const* collection) noexcept {
  assert(collection != resolvingFor && "a resolution reached the collection that asked for it");
  (void)collection;
}
#else
class ResolutionScope {
 public:
  explicit ResolutionScope(AbstractOwnedCollection const*) noexcept {}
};
inline void assertNotResolving(AbstractOwnedCollection const*) noexcept {}
#endif

}  // namespace detail
}  // namespace tq::kelv
