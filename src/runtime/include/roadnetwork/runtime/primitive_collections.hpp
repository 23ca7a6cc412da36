// Owned collections of primitive values: the ordered sequences of doubles, identifiers and
// enumeration values with their positional view, the ascending sets of enumeration values,
// and the collection factories of the enumerations.
//
// Every change runs inside the framework's bracket: an Operation on the collection, then
// modifying(), then the change, then commit(). A value that is refused (wrong type, already
// present in a unique sequence, position outside the sequence) opens no bracket. A failure
// inside the bracket leaves the values as they were and the bracket uncommitted.
#pragma once

#include <algorithm>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <tq/kelv/element.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/owned_collection.hpp>
#include <tq/kelv/value.hpp>
#include <utility>
#include <vector>

#include "roadnetwork/runtime/enum_info.hpp"
#include "roadnetwork/runtime/value.hpp"

namespace roadnetwork::runtime {

// The element types of primitive sequences.
template <class T>
concept PrimitiveElement =
    std::same_as<T, double> || std::same_as<T, unsigned long> || ModelEnum<T>;

namespace detail {

[[noreturn]] void raiseInvalidValue();
[[noreturn]] void raiseNoSuchType(std::u16string_view name);

// The element type of a primitive collection: the cached primitive type, or the enumeration's
// registry type, looked up on every call.
template <PrimitiveElement T>
kelv::meta::Type collectionType() {
  if constexpr (ModelEnum<T>) {
    return registeredType(EnumInfo<T>::qualifiedName);
  } else {
    return cachedPrimitiveType<T>();
  }
}

template <PrimitiveElement T>
constexpr std::u16string_view collectionTypeName() {
  if constexpr (ModelEnum<T>) {
    return EnumInfo<T>::qualifiedName;
  } else if constexpr (std::same_as<T, double>) {
    return u"Real";
  } else {
    return u"UInteger64";
  }
}

}  // namespace detail
}  // namespace roadnetwork::runtime

namespace tq::kelv {

namespace internal {
// A position in a primitive sequence. Only the read-only form exists: every write goes
// through the sequence, inside its bracket.
template <class T, bool Writable = false>
requires(!Writable) using SequenceIteratorPrimitive = typename std::vector<T>::const_iterator;
}  // namespace internal

// How a reader walks a primitive collection's values.
enum PrimitiveCollectionKind : std::int32_t {
  PRIMITIVE_SET = 0,          // ascending
  PRIMITIVE_SEQUENCE = 1,     // contiguous, in sequence order
  PRIMITIVE_ASSOCIATIVE = 2,  // the framework's own; the library makes none
};

class AbstractPrimitiveCollection : public AbstractOwnedCollection {
 public:
  using AbstractOwnedCollection::AbstractOwnedCollection;

  virtual void clear() = 0;
  virtual unsigned long size() const = 0;
  // The values boxed as single framework values, in walking order. Raises
  // "tqk:messages"/NoSuchType naming the element type when the registry cannot give it and
  // there are values to box.
  virtual std::vector<Value> getAllValues() const = 0;
  virtual void genericAdd(Value const& value) = 0;
  virtual void genericRemove(Value const& value) = 0;
  // Null: no positional view. Defined here, so that the class has no key function and its
  // type information is made in every unit that uses it: the framework's host classes reach
  // these collections without linking the library.
  virtual GenericPrimitiveInterface* getGenericInterface() const { return nullptr; }
  virtual PrimitiveCollectionKind getKind() const = 0;
};

// The positional view of a primitive sequence. Positions count from 0. Reads and writes
// outside the sequence raise "tqk:messages"/InvalidValue before anything changes.
class GenericPrimitiveSequenceInterface : public GenericPrimitiveInterface {
 public:
  // genericIndexOf of an absent value: the 32-bit all-ones value in the 64-bit result, which
  // the host compares against.
  static constexpr unsigned long NOT_FOUND = 0xFFFFFFFFul;

  // position < size.
  virtual Value genericAt(unsigned long position) const = 0;
  // position <= size; size appends.
  virtual void genericInsert(Value const& value, unsigned long position) = 0;
  // position < size.
  virtual void genericReplace(Value const& value, unsigned long position) = 0;
  // position < size.
  virtual void genericRemoveAt(unsigned long position) = 0;
  virtual unsigned long genericIndexOf(Value const& value) const = 0;
};

// The values and the operations common to sequences (C = std::vector<T>) and sets
// (C = std::set<T>).
template <class T, class C>
class PrimitiveCollection : public AbstractPrimitiveCollection {
 public:
  using Container = C;

  Container const& values() const { return values_; }
  // Exchanges the values with `other` raw: no bracket, no announcement, no allocation. For an
  // operation that puts back what it kept aside when one of its own later steps failed.
  void swapValuesRaw(Container& other) noexcept { values_.swap(other); }

  meta::Type getCollectionType() const override {
    return roadnetwork::runtime::detail::collectionType<T>();
  }
  bool empty() const override { return values_.empty(); }
  unsigned long size() const override { return values_.size(); }

  // The source must be a collection of this same instance; any other raises
  // "tqk:messages"/InvalidValue and changes nothing.
  void copyContents(AbstractOwnedCollection const& source) override {
    auto const* same = dynamic_cast<PrimitiveCollection const*>(&source);
    if (same == nullptr) {
      roadnetwork::runtime::detail::raiseInvalidValue();
    }
    copyValues(*same);
  }

  // Verbatim: order and duplicates are kept, whatever this collection's uniqueness. The copy
  // is made aside and swapped in, so a failure leaves the old values.
  void copyValues(PrimitiveCollection const& other) {
    change([&] {
      Container fresh(other.values_);
      values_.swap(fresh);
    });
  }

  void clear() override {
    change([&] { values_.clear(); });
  }

  std::vector<Value> getAllValues() const override {
    std::vector<Value> boxed;
    meta::Type const type = getCollectionType();
    if (values_.empty()) {
      return boxed;
    }
    if (!type) {
      roadnetwork::runtime::detail::raiseNoSuchType(
          roadnetwork::runtime::detail::collectionTypeName<T>());
    }
    boxed.reserve(values_.size());
    for (T const& element : values_) {
      boxed.push_back(roadnetwork::runtime::detail::box<T>(type, element));
    }
    return boxed;
  }

 protected:
  PrimitiveCollection(ModelElement::Impl* owner, meta::Property::Impl* property)
      : AbstractPrimitiveCollection(owner, meta::Property(property)) {}

  // Runs one change inside the bracket; when it throws, the bracket ends uncommitted.
  template <class F>
  void change(F&& apply) {
    Operation operation(*this);
    modifying();
    std::forward<F>(apply)();
    operation.commit();
  }

  // Reads an incoming value as an element: checked as a T, 0 when it has no payload.
  static T read(Value const& value) { return value.getValue<T>(); }

  Container values_;
};

// The ordered values of a many-valued primitive property. A unique sequence never takes a
// value equal to one it holds (a NaN equals nothing, 0.0 equals -0.0), except through
// copyValues and copyContents, which copy verbatim.
template <roadnetwork::runtime::PrimitiveElement T>
class PrimitiveSequence : public PrimitiveCollection<T, std::vector<T>> {
  using Base = PrimitiveCollection<T, std::vector<T>>;

 public:
  using iterator = internal::SequenceIteratorPrimitive<T, false>;

  class SequenceInterface final : public GenericPrimitiveSequenceInterface {
   public:
    explicit SequenceInterface(PrimitiveSequence& sequence) : sequence(&sequence) {}

    Value genericAt(unsigned long position) const override {
      sequence->requireBelowSize(position);
      return roadnetwork::runtime::detail::box<T>(sequence->elementType(),
                                                  sequence->values_[position]);
    }
    void genericInsert(Value const& value, unsigned long position) override {
      T const element = read(value);
      if (sequence->refuses(element)) {
        return;
      }
      if (position > sequence->values_.size()) {
        roadnetwork::runtime::detail::raiseInvalidValue();
      }
      sequence->insertAt(sequence->values_.begin() + static_cast<std::ptrdiff_t>(position),
                         element);
    }
    void genericReplace(Value const& value, unsigned long position) override {
      T const element = read(value);
      // Also when the equal element is the one at `position`.
      if (sequence->refuses(element)) {
        return;
      }
      sequence->requireBelowSize(position);
      sequence->change([&] { sequence->values_[position] = element; });
    }
    void genericRemoveAt(unsigned long position) override {
      sequence->requireBelowSize(position);
      sequence->erase(sequence->values_.begin() + static_cast<std::ptrdiff_t>(position));
    }
    unsigned long genericIndexOf(Value const& value) const override {
      auto const found = sequence->find(read(value));
      return found != sequence->values_.end()
                 ? static_cast<unsigned long>(found - sequence->values_.begin())
                 : NOT_FOUND;
    }

   private:
    static T read(Value const& value) { return Base::read(value); }

    PrimitiveSequence* sequence;
  };

  // `property` may be null (no property, not unique); the collection holds one reference to
  // it. `owner` is not counted and is null for a detached copy.
  PrimitiveSequence(ModelElement::CollectionPrivateTag, ModelElement::Impl* owner,
                    meta::Property::Impl* property)
      : Base(owner, property),
        genericInterface_(std::make_unique<SequenceInterface>(*this)),
        unique_(property != nullptr && property->isUnique()) {}
  ~PrimitiveSequence() override = default;

  bool isUnique() const { return unique_; }
  iterator begin() const { return this->values_.cbegin(); }
  iterator end() const { return this->values_.cend(); }
  // Makes room without changing the values, so it needs no bracket.
  void reserve(std::size_t count) { this->values_.reserve(count); }

  void push_back(T const& value) {
    if (refuses(value)) {
      return;
    }
    this->change([&] { this->values_.push_back(value); });
  }

  // Inserts before `position`; returns the inserted value, or the first equal value that a
  // unique sequence already holds.
  iterator insert(iterator const& position, T const& value) {
    if (unique_) {
      if (auto const found = find(value); found != this->values_.end()) {
        return found;
      }
    }
    return insertAt(position, value);
  }

  // Removes the value at `position`, which must designate one; returns the position, which
  // now designates the value that followed.
  iterator erase(iterator const& position) {
    assert(position >= this->values_.begin() && position < this->values_.end());
    iterator next;
    this->change([&] { next = this->values_.erase(position); });
    return next;
  }

  void genericAdd(Value const& value) override { push_back(Base::read(value)); }

  void genericRemove(Value const& value) override {
    if (auto const found = find(Base::read(value)); found != this->values_.end()) {
      erase(found);
    }
  }

  // The same view on every call.
  SequenceInterface* getGenericInterface() const override { return genericInterface_.get(); }
  PrimitiveCollectionKind getKind() const override { return PRIMITIVE_SEQUENCE; }

 private:
  iterator find(T const& value) const {
    return std::find(this->values_.cbegin(), this->values_.cend(), value);
  }
  bool refuses(T const& value) const { return unique_ && find(value) != this->values_.cend(); }

  iterator insertAt(iterator const& position, T const& value) {
    assert(position >= this->values_.begin() && position <= this->values_.end());
    iterator inserted;
    this->change([&] { inserted = this->values_.insert(position, value); });
    return inserted;
  }

  void requireBelowSize(unsigned long position) const {
    if (position >= this->values_.size()) {
      roadnetwork::runtime::detail::raiseInvalidValue();
    }
  }

  // What genericAt boxes an element as: the property's declared type, or the element type
  // for a sequence made without property.
  meta::Type elementType() const {
    return this->getCollectionProperty()
               ? roadnetwork::runtime::detail::declaredType(this->getCollectionProperty())
               : this->getCollectionType();
  }

  std::unique_ptr<SequenceInterface> genericInterface_;
  bool unique_;
};

// The set operations over an ordered container of enumeration values. Every change, also one
// that finds nothing to do, runs the whole bracket.
template <class E, class C>
class PrimitiveSetBase : public PrimitiveCollection<E, C> {
  using Base = PrimitiveCollection<E, C>;

 public:
  void genericAdd(Value const& value) override {
    E const element = Base::read(value);
    this->change([&] { this->values_.insert(element); });
  }
  void genericRemove(Value const& value) override { erase(Base::read(value)); }
  void erase(E const& value) {
    this->change([&] { this->values_.erase(value); });
  }
  PrimitiveCollectionKind getKind() const override { return PRIMITIVE_SET; }

 protected:
  using Base::Base;
};

// The values of a many-valued enumeration property that is not ordered: each at most once,
// ascending by the 32-bit signed value.
template <roadnetwork::runtime::ModelEnum E>
class PrimitiveSet final : public PrimitiveSetBase<E, std::set<E>> {
 public:
  PrimitiveSet(ModelElement::CollectionPrivateTag, ModelElement::Impl* owner,
               meta::Property::Impl* property)
      : PrimitiveSetBase<E, std::set<E>>(owner, property) {}
  ~PrimitiveSet() override = default;
};

// The collection factory of enumeration E: a sequence for an ordered property (unique as the
// property is), a set otherwise. The caller owns the result.
template <roadnetwork::runtime::ModelEnum E>
AbstractOwnedCollection* createPrimitiveCollection(ModelElement const& owner,
                                                   meta::Property const& property) {
  ModelElement::Impl* const ownerImpl = owner.impl();
  meta::Property::Impl* const propertyImpl = property.impl();
  if (propertyImpl == nullptr || !propertyImpl->isOrdered()) {
    return new PrimitiveSet<E>(ModelElement::CollectionPrivateTag{}, ownerImpl, propertyImpl);
  }
  return new PrimitiveSequence<E>(ModelElement::CollectionPrivateTag{}, ownerImpl, propertyImpl);
}

}  // namespace tq::kelv
