// What the element collections (ordered sequences, keyed maps, unordered sets) share: the shape
// of a model class's handle, the class test of their views, the upkeep of an element's other
// end, and the typed level that holds the values.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/reference_collection.hpp>
#include <tq/kelv/services/hashers.hpp>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace roadnetwork::collections {

// A model class's handle: one counted pointer, as its ModelElement base, and the class's meta
// class.
template <class X>
concept ModelClassHandle = std::derived_from<X, tq::kelv::ModelElement> &&
                               std::default_initializable<X> &&
                               sizeof(X) == sizeof(tq::kelv::ModelElement) &&
                           requires {
  { X::metaClass() } -> std::convertible_to<tq::kelv::meta::Class const&>;
};

}  // namespace roadnetwork::collections

// The hash of a model class's handles in the unordered sets: the framework's hash of the
// element's uuid, 0 for an empty handle. Not noexcept, so that libstdc++ keeps each entry's
// hash in its node: an erase by position and a rehash then never hash a uuid again. Hash and
// equality (the identity of the element) take any handle, so that a look-up needs no counted
// X handle of the element.
template <roadnetwork::collections::ModelClassHandle X>
struct std::hash<X> {
  using is_transparent = void;
  std::size_t operator()(tq::kelv::ModelElement const& element) const {
    tq::kelv::ModelElement::Impl const* const impl = element.impl();
    return impl == nullptr
               ? 0
               : static_cast<std::size_t>(
                     tq::kelv::services::hashers::TQKHasher<uuids::uuid, void>{}(impl->getUuid()));
  }
};

template <roadnetwork::collections::ModelClassHandle X>
struct std::equal_to<X> {
  using is_transparent = void;
  bool operator()(tq::kelv::ModelElement const& a, tq::kelv::ModelElement const& b) const noexcept {
    return a.impl() == b.impl();
  }
};

namespace roadnetwork::collections {
namespace detail {

// A handle of X for the same element, with one reference of its own; no type test.
template <class X>
X handleOf(tq::kelv::ModelElement const& element) {
  X handle;
  static_cast<tq::kelv::ModelElement&>(handle) = element;
  return handle;
}

inline bool same(tq::kelv::ModelElement const& a, tq::kelv::ModelElement const& b) noexcept {
  return a.impl() == b.impl();
}

// Runs a step whose failure must not end the operation: an undo step of an operation that
// failed (its first error is the one that propagates), or a look-up that only sharpens such an
// undo.
template <class F>
void bestEffort(F&& step) noexcept {
  try {
    std::forward<F>(step)();
  } catch (...) {
  }
}

// Whether the element's class is X's meta class or a subclass of it.
template <class X>
bool isOfClass(tq::kelv::ModelElement const& element) {
  return element.impl()->getMetaClass()->isKindOf(X::metaClass());
}

// The class test of the views: false when the element is not usable; an element of another
// class raises "tqk:messages"/CannotAddIncompatibleTypes with its class's qualified name and
// X's.
template <class X>
bool admits(tq::kelv::ModelElement const& element) {
  if (!element) {
    return false;
  }
  if (!isOfClass<X>(element)) {
    tq::kelv::reportException(tqk::messages::CannotAddIncompatibleTypes(
        element.impl()->getMetaClass()->getQualifiedName(), X::metaClass()->getQualifiedName()));
  }
  return true;
}

// The same, giving the element as an X handle; none when it is not usable.
template <class X>
std::optional<X> admit(tq::kelv::ModelElement const& element) {
  if (!admits<X>(element)) {
    return std::nullopt;
  }
  return handleOf<X>(element);
}

// The same without error: none for another class too.
template <class X>
std::optional<X> admitSilently(tq::kelv::ModelElement const& element) {
  if (!element || !isOfClass<X>(element)) {
    return std::nullopt;
  }
  return handleOf<X>(element);
}

// --- The upkeep of an element's other end

// Whether a child that comes to be contained by `owner` through `property` leaves its present
// container `old` (contained there through `feature`): only a move between two owners of one
// containment property. Under another property the child only gets its new container and
// stays in the old one's collection too.
inline bool leavesOldContainer(tq::kelv::ModelElement::Impl const* old,
                               tq::kelv::meta::Property const& feature,
                               tq::kelv::ModelElement::Impl const* owner,
                               tq::kelv::meta::Property const& property) {
  return old != nullptr && old != owner && feature == property;
}

// An element that entered the collection: with an opposite property the owner makes it name
// the owner, for a containment the owner becomes its container; a plain reference, or a
// collection without owner, does nothing. A child moved from another owner of the same
// containment property leaves that one's collection through the old container's raw hook,
// which takes its undo snapshot; when that fails, the child gets its old container back and
// the error passes.
inline void link(tq::kelv::ReferenceCollection const& collection,
                 tq::kelv::ModelElement const& element) {
  using Impl = tq::kelv::ModelElement::Impl;
  Impl* const owner = collection.getOwner();
  if (owner == nullptr) {
    return;
  }
  if (collection.hasOpposite()) {
    owner->_inverseAddThis(element, collection.getOppositeProperty(), false);
  } else if (collection.isComposite()) {
    tq::kelv::meta::Property const& property = collection.getCollectionProperty();
    Impl* const old = element.impl()->basicContainer();
    tq::kelv::meta::Property const feature = element.impl()->containmentFeature();
    tq::kelv::ModelElement const holder(old);  // the old container may hold the last reference
    owner->_setContainedByThis(element, property);
    if (leavesOldContainer(old, feature, owner, property)) {
      try {
        old->inverseRemove(element, feature);
      } catch (...) {
        bestEffort([&] { element.impl()->basicSetContainer(old, feature, Impl::NO_INDEX); });
        throw;
      }
    }
  }
}

// An element about to leave: it stops naming the owner, or loses its container. The owner and
// the opposite are held by the caller, once for a whole range.
inline void detach(tq::kelv::ModelElement const& element, tq::kelv::ModelElement const& heldOwner,
                   tq::kelv::meta::Property const& opposite, bool composite) {
  if (opposite) {
    element.impl()->inverseRemove(heldOwner, opposite);
  } else if (composite) {
    element.impl()->basicSetContainer(nullptr, {}, tq::kelv::ModelElement::Impl::NO_INDEX);
  }
}

// Undoes detach of an element whose end was the owner.
inline void reattach(tq::kelv::ReferenceCollection const& collection,
                     tq::kelv::ModelElement const& element, tq::kelv::ModelElement const& heldOwner,
                     tq::kelv::meta::Property const& opposite, bool composite) {
  if (opposite) {
    element.impl()->inverseAdd(heldOwner, opposite);
  } else if (composite) {
    element.impl()->basicSetContainer(heldOwner.impl(), collection.getCollectionProperty(),
                                      tq::kelv::ModelElement::Impl::NO_INDEX);
  }
}

// Detaches elements one after another (a range erase, a replaced entry) and, when a later step
// of the same operation fails, gives each back the end it had: usually the owner, but an entry
// need not be linked to it. A raw entry may name another element or nothing, and an entry
// resolved in place keeps the container it had. Only such ends are recorded, so the usual walk
// stores nothing. With a single-valued opposite each release reads the element's end once.
class ReleaseWalk {
  using Impl = tq::kelv::ModelElement::Impl;

 public:
  ReleaseWalk(tq::kelv::ReferenceCollection const& collection, bool composite)
      : collection_(collection),
        owner_(collection.getOwner()),
        opposite_(collection.getOppositeProperty()),
        composite_(!opposite_ && composite) {}

  // Records the element's end when it is not the owner, then detaches it. When the detach
  // fails, the element counts as not released.
  void release(tq::kelv::ModelElement const& element) {
    Earlier earlier;
    if (!ownerIsEnd(element, earlier)) {
      earlier.step = released_;
      earlier_.push_back(std::move(earlier));
      try {
        detach(element, owner_, opposite_, composite_);
      } catch (...) {
        earlier_.pop_back();
        throw;
      }
    } else {
      detach(element, owner_, opposite_, composite_);
    }
    ++released_;
  }

  // Gives the element of the latest release not yet undone its end back; best effort.
  void undoLast(tq::kelv::ModelElement const& element) noexcept {
    if (released_ == 0) {
      return;
    }
    --released_;
    if (!earlier_.empty() && earlier_.back().step == released_) {
      Earlier const earlier = std::move(earlier_.back());
      earlier_.pop_back();
      bestEffort([&] { restore(element, earlier); });
    } else {
      bestEffort([&] { reattach(collection_, element, owner_, opposite_, composite_); });
    }
  }

 private:
  // An end other than the owner: what a single-valued opposite named (empty: nothing), whether
  // a many-valued one listed the owner (it did not, or there would be no record), or the
  // container and its feature.
  struct Earlier {
    std::size_t step = 0;
    tq::kelv::ModelElement named;
    Impl* container = nullptr;
    tq::kelv::meta::Property feature;
  };

  bool ownerIsEnd(tq::kelv::ModelElement const& element, Earlier& earlier) const {
    if (owner_.impl() == nullptr) {
      return true;  // an ownerless copy is not erased from
    }
    if (opposite_) {
      if (opposite_->getUpper() != 1) {
        return owner_.impl()->_inverseContainsThis(element, opposite_);
      }
      earlier.named = element.impl()
                          ->getPropertyValue(opposite_, Impl::ReflectionPrivateTag::PUBLIC_ACCESS)
                          .template getValue<tq::kelv::ModelElement>();
      return earlier.named.impl() == owner_.impl();
    }
    if (composite_) {
      earlier.container = element.impl()->basicContainer();
      earlier.feature = element.impl()->containmentFeature();
      return earlier.container == owner_.impl() &&
             earlier.feature == collection_.getCollectionProperty();
    }
    return true;
  }

  void restore(tq::kelv::ModelElement const& element, Earlier const& earlier) {
    if (opposite_) {
      if (earlier.named.impl() != nullptr) {
        element.impl()->inverseAdd(earlier.named, opposite_);
      }
    } else if (earlier.container != nullptr || earlier.feature) {
      element.impl()->basicSetContainer(earlier.container, earlier.feature, Impl::NO_INDEX);
    }
  }

  tq::kelv::ReferenceCollection const& collection_;
  tq::kelv::ModelElement const owner_;
  tq::kelv::meta::Property const opposite_;
  bool const composite_;
  std::size_t released_ = 0;
  std::vector<Earlier> earlier_;
};

}  // namespace detail
}  // namespace roadnetwork::collections

namespace tq::kelv {

// The level of a reference collection that holds its values: X handles in C, a std::vector of
// them (a sequence), a std::map from key to them (a keyed map) or a std::unordered_set of them
// (a set). Every stored handle holds one reference.
template <class X, class C>
class TypedReferenceCollection : public ReferenceCollection {
  static constexpr bool isHashSet = std::is_same_v<C, std::unordered_set<X>>;
  static constexpr bool isMap = !isHashSet && !std::is_same_v<C, std::vector<X>>;

 public:
  // X's meta class, whatever the values, the owner or the property.
  meta::Type getCollectionType() const override { return meta::Type(X::metaClass()); }
  // Unresolved references count only where they are values (sequences keep them in place).
  bool empty() const override { return values_.empty(); }
  // The test that every addition of the typed levels and their views passes first, before any
  // bracket: a destroyed owner raises "tqk:messages"/InvalidValue (nothing would reach what it
  // holds, and a live element would name a dead one), then the model test of the base.
  void checkCompatibleModel(ModelElement const& element) const {
    if (ModelElement::Impl const* const owner = this->getOwner();
        owner != nullptr && !owner->isValid()) [[unlikely]] {
      tq::kelv::reportException(tqk::messages::InvalidValue());
    }
    ReferenceCollection::checkCompatibleModel(element);
  }
  // The raw clear: modifying(), then every value released, without bracket, resolution or
  // upkeep. The values are released out of the collection, so that an element ending on its
  // last release never sees it half-released; a vector's storage and a hash set's buckets come
  // back for later additions.
  void basicClear() override {
    this->modifying();
    C old;
    old.swap(values_);
    release(old);
    if constexpr (!isMap) {
      if (values_.empty()) {
        values_.swap(old);
      }
    }
  }

 protected:
  using ReferenceCollection::ReferenceCollection;
  ~TypedReferenceCollection() override {
    C old;
    old.swap(values_);
    release(old);
  }

  // Releases every handle in container order and empties the container. A hash set's
  // entries cannot be moved out: its nodes are freed in order as it clears.
  static void release(C& values) noexcept {
    if constexpr (isHashSet) {
      values.clear();
    } else {
      for (auto& entry : values) {
        if constexpr (isMap) {
          X const dropped = std::move(entry.second);
        } else {
          X const dropped = std::move(entry);
        }
      }
      values.clear();
    }
  }

  // The raw copy of another collection's values, inside the caller's bracket: the copy is
  // built aside and swapped in before the old values are released, so a failure keeps them.
  void replaceValues(C const& source) {
    C copy(source);
    copy.swap(values_);
    release(copy);
  }

  // Mutable: a sequence resolves a proxy entry in place when it is read, also through a const
  // reference; the entry then holds the element the proxy stands for, the same value.
  mutable C values_;
};

}  // namespace tq::kelv
