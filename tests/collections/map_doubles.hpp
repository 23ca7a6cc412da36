// Test classes for keyed element maps: a network contains its roads and its nodes in maps keyed
// by their identifier (the `ID` property, UInteger64); a motorway is a kind of road. A road's
// identifier setter refiles it under its new key, as the model classes' setters do. Made with
// the stand-in's test meta package; shared by the tests and the benchmark.
#pragma once

#include <memory>
#include <platform/probe/test_meta_package.hpp>
#include <roadnetwork/collections/element_map.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/model_impl.hpp>
#include <utility>

namespace map_doubles {

using namespace tq::kelv;

// Provides the classes and elements that drive ElementMap through reflection, inverse updates and
// undo. A change of identifier starts in KeyedImpl::setID, which sends an inverse removal and then
// an inverse addition to the containing NetworkImpl; there mapOf picks the map for the property,
// and idOf supplies the key. These updates are announced with notifyModifying before they happen,
// so that the snapshots keep the old state. The index given to makeProperty is also the changed
// bit and the snapshot slot.
struct Meta {
  platform::probe::TestMetaPackage package;
  meta::Type uinteger64 = meta::MetaRegistry::getInstance().getType(u"UInteger64");
  meta::Class network = package.makeClass("mtest.Network");
  meta::Class road = package.makeClass("mtest.Road");
  meta::Class motorway = package.makeClass("mtest.Motorway", road);
  meta::Class node = package.makeClass("mtest.Node");
  meta::Property roadId = package.makeProperty(road, u"ID", uinteger64, 1);
  meta::Property nodeId = package.makeProperty(node, u"ID", uinteger64, 1);
  meta::Property roads =
      package.makeProperty(network, u"Roads", road, 1, VALUE_KEYED, false, false, true);
  meta::Property nodes =
      package.makeProperty(network, u"Nodes", node, 2, VALUE_KEYED, false, false, true);

  Meta() {
    // setQualifiedBy runs while the registry is locked and thawed. Both guards last to the end of
    // the constructor and go in reverse order, so the thaw ends before the lock is released.
    auto const locked = meta::MetaRegistry::getInstance().lock();
    auto const thawed = meta::MetaRegistry::getInstance().getFreezer().thaw();
    roads->setQualifiedBy(roadId);
    nodes->setQualifiedBy(nodeId);
  }
};

inline Meta const& M() {
  static Meta const meta;
  return meta;
}

class KeyedImpl;
class NetworkImpl;

struct Road : ModelElement {
  using Impl = KeyedImpl;
  using ModelElement::ModelElement;
  static meta::Class const& metaClass() { return M().road; }
};
struct Node : ModelElement {
  using Impl = KeyedImpl;
  using ModelElement::ModelElement;
  static meta::Class const& metaClass() { return M().node; }
};

// Only rewraps the impl; its meta class is not compared with H here, so the caller must choose a
// fitting handle type.
template <class H>
H as(ModelElement const& element) {
  return H(element.impl());
}

// A road or a node: an element of the given class with an identifier.
class KeyedImpl final : public ModelElement::Impl {
 public:
  KeyedImpl(Model const& model, meta::Class const& type, unsigned long id)
      : Impl(model, {}), type_(type), id_(id) {}
  meta::Class const& getMetaClass() const override { return type_; }
  unsigned long getID() const noexcept { return id_; }
  // Assigns without refiling: the element stays under its old key.
  void setRawID(unsigned long id) noexcept { id_ = id; }
  // Filed in a network's roads, the road refuses an identifier a valid road holds there, then
  // leaves its old key and takes the new one in one transaction.
  void setID(unsigned long id);

 private:
  struct Snapshot : Storage {
    using Storage::Storage;
    // Counts only when bit 1 is set; otherwise it is still the initial 0, which is why
    // copyStateFromStorage tests the bit first.
    unsigned long id = 0;
  };
  Storage* createStorage() const override {
    return new Snapshot(getUuid(), getModel(), getMetaClass(), 2);
  }
  void copyValue(Storage* s, unsigned long i) const override {
    if (i == 1) {
      static_cast<Snapshot*>(s)->id = id_;
    }
  }
  void copyStateFromStorage(Storage* s) override {
    if (s->changedBits().test(1)) {
      id_ = static_cast<Snapshot*>(s)->id;
    }
  }

  meta::Class type_;
  unsigned long id_;
};

// Reads the identifier at the moment of the call, so after setRawID the result can differ from the
// key the element is filed under.
inline unsigned long idOf(KeyedImpl* element) {
  return element->getID();
}

class NetworkImpl final : public ModelElement::Impl {
 public:
  explicit NetworkImpl(Model const& model) : Impl(model, {}) {}
  meta::Class const& getMetaClass() const override { return M().network; }

  Value getPropertyValue(meta::Property const& p, ReflectionPrivateTag const& tag) const override {
    if (ReferenceCollection* const map = mapOf(p)) {
      Value value;
      value.meta = ValueMeta(p);
      value.data = static_cast<AbstractOwnedCollection*>(map);
      return value;
    }
    return Impl::getPropertyValue(p, tag);
  }
  void inverseAdd(ModelElement const& source, meta::Property const& p) override {
    ReferenceCollection* const map = mapOf(p);
    if (map == nullptr) {
      return Impl::inverseAdd(source, p);
    }
    // Must come before the change: a snapshot taken now still sees the map without the source.
    notifyModifying(static_cast<unsigned long>(p->getIndex()));
    _basicAdd(map, source);
  }
  void inverseRemove(ModelElement const& source, meta::Property const& p) override {
    ReferenceCollection* const map = mapOf(p);
    if (map == nullptr) {
      return Impl::inverseRemove(source, p);
    }
    notifyModifying(static_cast<unsigned long>(p->getIndex()));
    _basicRemove(map, source);
  }

  static std::unique_ptr<ElementMap<unsigned long, Road>> roadMap(ModelElement::Impl* owner) {
    return std::make_unique<ElementMap<unsigned long, Road>>(
        ModelElement::CollectionPrivateTag{}, &idOf, owner, M().roads.impl(), nullptr);
  }
  static std::unique_ptr<ElementMap<unsigned long, Node>> nodeMap(ModelElement::Impl* owner) {
    return std::make_unique<ElementMap<unsigned long, Node>>(
        ModelElement::CollectionPrivateTag{}, &idOf, owner, M().nodes.impl(), nullptr);
  }

  // The pointer is const, so undo cannot swap in the saved map and copies its contents back into
  // this one.
  std::unique_ptr<ElementMap<unsigned long, Road>> const roads = roadMap(this);
  std::unique_ptr<ElementMap<unsigned long, Node>> const nodes = nodeMap(this);

 private:
  // Null tells the reflective and inverse methods to hand the call to the base class. The snapshot
  // methods use the result unchecked, which holds because they ask only for indexes 1 and 2.
  ReferenceCollection* mapOf(meta::Property const& p) const {
    return p == M().roads   ? static_cast<ReferenceCollection*>(roads.get())
           : p == M().nodes ? static_cast<ReferenceCollection*>(nodes.get())
                            : nullptr;
  }
  // The undo snapshot keeps ownerless copies of the maps that changed.
  struct Snapshot : Storage {
    using Storage::Storage;
    std::unique_ptr<ReferenceCollection> copies[3];
  };
  Storage* createStorage() const override {
    return new Snapshot(getUuid(), getModel(), getMetaClass(), 3);
  }
  void copyValue(Storage* s, unsigned long i) const override {
    if (i == 1 || i == 2) {
      std::unique_ptr<ReferenceCollection> copy;
      if (i == 1) {
        copy = roadMap(nullptr);
      } else {
        copy = nodeMap(nullptr);
      }
      copy->basicCopyValues(*mapOf(i == 1 ? M().roads : M().nodes));
      static_cast<Snapshot*>(s)->copies[i] = std::move(copy);
    }
  }
  void copyStateFromStorage(Storage* s) override {
    for (unsigned long i = 1; i <= 2; ++i) {
      // An unchanged map has no copy and its slot is null, so the bit is tested before the slot is
      // used.
      if (s->changedBits().test(i)) {
        _basicCopyValues(mapOf(i == 1 ? M().roads : M().nodes),
                         static_cast<Snapshot*>(s)->copies[i].get());
      }
    }
  }
};

inline void KeyedImpl::setID(unsigned long id) {
  // A road outside any container gives a null network, and an element contained through Nodes does
  // not count as filed either; then only the identifier changes.
  auto* const network = dynamic_cast<NetworkImpl*>(basicContainer());
  bool const filed = network != nullptr && containmentFeature() == M().roads;
  if (filed) {
    // The road itself may hold the key, as when the identifier is set to its present value; that
    // passes. The check comes before the transaction, so a refusal leaves nothing to undo.
    Road const holder = (*network->roads)[id];
    if (holder && holder.impl() != this) {
      tq::kelv::reportException(tqk::messages::UniquenessConstraint());
    }
  }
  Transaction transaction = getModel()->beginTransaction(false);
  notifyModifying(1);
  // The removal must run while id_ is still the old key, since idOf reads it. Going from 7 to 9,
  // the road leaves with idOf giving 7, then id_ becomes 9 and the addition files it under 9.
  if (filed) {
    _inverseRemoveThis(network, M().roads);
  }
  id_ = id;
  if (filed) {
    _inverseAddThis(ModelElement(network), M().roads, true);
  }
  transaction.commit({});
}

inline NetworkImpl& impl(ModelElement const& network) {
  return *static_cast<NetworkImpl*>(network.impl());
}
// Serves roads and nodes alike; the cast is unchecked, so a network handle must not be passed.
inline KeyedImpl& keyed(ModelElement const& element) {
  return *static_cast<KeyedImpl*>(element.impl());
}

}  // namespace map_doubles
