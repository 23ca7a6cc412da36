// The host's table of bindings from native objects to host objects: open addressing with
// linear probing over one array of key and object, so that a look-up reads one slot where a
// node-based map chases a bucket and two nodes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>
#include <vobj/objects.hpp>

namespace vobj::standin {

class BindingTable {
 public:
  std::size_t size() const noexcept { return size_; }

  // The object bound to the key; null when there is none.
  KLSInterfacePtr* find(void const* key) noexcept {
    std::size_t const i = indexOf(key);
    return i != npos ? &slots_[i].value : nullptr;
  }

  // The key's entry, made with no object when absent. Room is made before anything changes,
  // so a failure to grow leaves the table as it was.
  KLSInterfacePtr& operator[](void const* key) {
    if (KLSInterfacePtr* found = find(key)) {
      return *found;
    }
    if ((size_ + 1) * 2 > slots_.size()) {
      grow();
    }
    std::size_t i = home(key);
    while (slots_[i].key != nullptr) {
      i = next(i);
    }
    slots_[i].key = key;
    ++size_;
    return slots_[i].value;
  }

  // Removes the key's entry and hands its object over; none when the key is absent.
  KLSInterfacePtr take(void const* key) noexcept {
    std::size_t hole = indexOf(key);
    if (hole == npos) {
      return {};
    }
    KLSInterfacePtr object = std::move(slots_[hole].value);
    slots_[hole].key = nullptr;
    --size_;
    // Entries after the hole that probed past it move back, so every probe still ends at an
    // empty slot only after its key.
    std::size_t const mask = slots_.size() - 1;
    for (std::size_t i = next(hole); slots_[i].key != nullptr; i = next(i)) {
      if (((i - home(slots_[i].key)) & mask) >= ((i - hole) & mask)) {
        slots_[hole] = std::move(slots_[i]);
        slots_[i].key = nullptr;
        hole = i;
      }
    }
    return object;
  }

 private:
  struct Slot {
    void const* key = nullptr;
    KLSInterfacePtr value;
  };
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The null key marks an empty slot, so it is never found.
  std::size_t indexOf(void const* key) const noexcept {
    if (size_ == 0 || key == nullptr) {
      return npos;
    }
    for (std::size_t i = home(key);; i = next(i)) {
      if (slots_[i].key == key) {
        return i;
      }
      if (slots_[i].key == nullptr) {
        return npos;
      }
    }
  }
  // The address without its alignment bits, its high part folded onto the low: elements
  // made one after another land in neighbouring slots, so a walk over them reads the table
  // in order, while regular strides of any power of two still spread.
  std::size_t home(void const* key) const noexcept {
    auto const bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key) >> 4);
    return static_cast<std::size_t>((bits ^ (bits >> shift_)) & (slots_.size() - 1));
  }
  std::size_t next(std::size_t i) const noexcept { return (i + 1) & (slots_.size() - 1); }

  void grow() {
    std::size_t const capacity = slots_.empty() ? 16 : slots_.size() * 2;
    std::vector<Slot> fresh(capacity);
    std::swap(slots_, fresh);
    shift_ = std::countr_zero(capacity);
    for (Slot& s : fresh) {
      if (s.key != nullptr) {
        std::size_t i = home(s.key);
        while (slots_[i].key != nullptr) {
          i = next(i);
        }
        slots_[i] = std::move(s);
      }
    }
  }

  std::vector<Slot> slots_;
  int shift_ = 0;
  std::size_t size_ = 0;
};

}  // namespace vobj::standin
