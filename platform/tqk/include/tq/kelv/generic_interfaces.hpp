// Type-erased views of reference collections: what reflection and the host use to reach a
// collection without knowing its element type. Each reference collection owns one view.
#pragma once

#include <cstdint>
#include <vector>

#include "tq/kelv/element.hpp"
#include "tq/kelv/meta/handles.hpp"
#include "tq/kelv/value.hpp"

namespace tq::kelv {

class GenericCollectionInterface {
 public:
  GenericCollectionInterface() = default;
  GenericCollectionInterface(GenericCollectionInterface const&) = delete;
  GenericCollectionInterface& operator=(GenericCollectionInterface const&) = delete;
  virtual ~GenericCollectionInterface() = default;

  virtual unsigned long genericSize() const = 0;
  virtual void genericAdd(ModelElement const& element) = 0;
  // A view without positions adds the element and ignores the index.
  virtual void genericEnsureAt(ModelElement const& element, unsigned long) { genericAdd(element); }
  virtual void genericRemove(ModelElement const& element) = 0;
  virtual void genericClear() = 0;
  virtual void genericBasicClear() = 0;
  virtual bool genericContains(ModelElement const& element) const = 0;
  // The host names a collection's class after these: sequence, then map, then multimap.
  virtual bool isSequenceInterface() const { return false; }
  virtual bool isMapInterface() const { return false; }
  virtual bool isMultimapInterface() const { return false; }
};

class GenericSequenceInterface : public GenericCollectionInterface {
 public:
  bool isSequenceInterface() const override { return true; }
  // Indexes count entries from 0, unresolved references included.
  virtual ModelElement genericAt(unsigned long index) = 0;
  virtual void genericInsert(ModelElement const& element, unsigned long index) = 0;
  virtual void genericReplace(ModelElement const& element, unsigned long index) = 0;
  virtual void genericRemoveAt(unsigned long index) = 0;
  // -1 when no entry is the element.
  virtual std::int32_t genericIndexOf(ModelElement const& element) const = 0;
};

class GenericMapInterface : public GenericCollectionInterface {
 public:
  bool isMapInterface() const override { return true; }
  // The element under a key; empty when there is none.
  virtual ModelElement genericGet(Value const& key) = 0;
  virtual meta::Type getQualifierType() const = 0;
  virtual std::vector<Value> genericKeys() const = 0;
};

}  // namespace tq::kelv
