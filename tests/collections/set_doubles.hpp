// Test classes for unordered element sets: a network contains roads and nodes and links roads
// (a plain reference), in properties without the ordered flag; it also serves roads, a two-way
// reference opposite a road's single-valued ServedBy. A motorway is a kind of road. The sets of
// the first three are made as the library makes sets, the served roads' through the set's
// constructor, as only tests do. Made with the stand-in's test meta package; shared by the
// tests and the benchmark.
#pragma once

#include <memory>
#include <platform/probe/test_meta_package.hpp>
#include <roadnetwork/collections/unordered_element_set.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <tq/kelv/model_impl.hpp>
#include <utility>

namespace set_doubles {

using namespace tq::kelv;

struct Meta {
  platform::probe::TestMetaPackage package;
  meta::Class network = package.makeClass("stest.Network");
  meta::Class road = package.makeClass("stest.Road");
  meta::Class motorway = package.makeClass("stest.Motorway", road);
  meta::Class node = package.makeClass("stest.Node");
  meta::Property roads =
      package.makeProperty(network, u"Roads", road, 1, VALUE_SET, false, false, true);
  meta::Property links = package.makeProperty(network, u"Links", road, 2, VALUE_SET, false);
  meta::Property served = package.makeProperty(network, u"Served", road, 3, VALUE_SET, false);
  meta::Property nodes =
      package.makeProperty(network, u"Nodes", node, 4, VALUE_SET, false, false, true);
  meta::Property servedBy = package.makeProperty(road, u"ServedBy", network, 1);
};

inline Meta const& M() {
  static Meta const meta;
  return meta;
}

struct Road : ModelElement {
  using ModelElement::ModelElement;
  static meta::Class const& metaClass() { return M().road; }
};
struct Node : ModelElement {
  using ModelElement::ModelElement;
  static meta::Class const& metaClass() { return M().node; }
};

using RoadSet = UnorderedElementSet<Road>;
using NodeSet = UnorderedElementSet<Node>;

template <class H>
H as(ModelElement const& element) {
  return H(element.impl());
}

// A road or a motorway. It names the network that serves it without a count, through the
// network's uuid, so that the link reads empty once the network has gone.
class RoadImpl final : public ModelElement::Impl {
 public:
  RoadImpl(Model const& model, meta::Class const& type) : Impl(model, {}), type_(type) {}
  meta::Class const& getMetaClass() const override { return type_; }

  ModelElement servedBy() const {
    return servedBy_ ? modelImpl()->findElement(*servedBy_, FIND_INCLUDING_INVALID)
                     : ModelElement();
  }

  Value getPropertyValue(meta::Property const& p, ReflectionPrivateTag const& tag) const override {
    if (p == M().servedBy) {
      return Value::createElementValue<ModelElement>(p, servedBy());
    }
    return Impl::getPropertyValue(p, tag);
  }
  void inverseAdd(ModelElement const& source, meta::Property const& p) override {
    if (p != M().servedBy) {
      return Impl::inverseAdd(source, p);
    }
    notifyModifying(1);
    servedBy_ = source.impl()->getUuid();
  }
  void inverseRemove(ModelElement const& source, meta::Property const& p) override {
    if (p != M().servedBy) {
      return Impl::inverseRemove(source, p);
    }
    notifyModifying(1);
    servedBy_.reset();
  }

 private:
  struct Snapshot : Storage {
    using Storage::Storage;
    optional<uuids::uuid> servedBy;
  };
  Storage* createStorage() const override {
    return new Snapshot(getUuid(), getModel(), getMetaClass(), 2);
  }
  void copyValue(Storage* s, unsigned long i) const override {
    if (i == 1) {
      static_cast<Snapshot*>(s)->servedBy = servedBy_;
    }
  }
  void copyStateFromStorage(Storage* s) override {
    if (s->changedBits().test(1)) {
      servedBy_ = static_cast<Snapshot*>(s)->servedBy;
    }
  }

  meta::Class type_;
  optional<uuids::uuid> servedBy_;
};

class NodeImpl final : public ModelElement::Impl {
 public:
  explicit NodeImpl(Model const& model) : Impl(model, {}) {}
  meta::Class const& getMetaClass() const override { return M().node; }
};

class NetworkImpl final : public ModelElement::Impl {
 public:
  explicit NetworkImpl(Model const& model) : Impl(model, {}) {}
  meta::Class const& getMetaClass() const override { return M().network; }

  // A set of the network's property `p`, for `owner` (null: a detached copy).
  static std::unique_ptr<ReferenceCollection> setOf(ModelElement::Impl* owner,
                                                    meta::Property const& p) {
    ModelElement::CollectionPrivateTag const tag{};
    if (p == M().nodes) {
      return std::make_unique<NodeSet>(tag, owner, p, meta::Property());
    }
    return std::make_unique<RoadSet>(tag, owner, p,
                                     p == M().served ? M().servedBy : meta::Property());
  }

  // Mutable, as a model class's owned collections are (it holds them by pointer): the const
  // undo snapshot reaches them.
  mutable RoadSet roads{{}, this, M().roads, {}};
  mutable RoadSet links{{}, this, M().links, {}};
  mutable RoadSet served{{}, this, M().served, M().servedBy};
  mutable NodeSet nodes{{}, this, M().nodes, {}};

 private:
  ReferenceCollection* set(unsigned long i) const {
    ReferenceCollection* const all[] = {nullptr, &roads, &links, &served, &nodes};
    return i < 5 ? all[i] : nullptr;
  }
  static meta::Property const& property(unsigned long i) {
    meta::Property const* const all[] = {nullptr, &M().roads, &M().links, &M().served, &M().nodes};
    return *all[i];
  }
  // The undo snapshot keeps detached copies of the sets that changed.
  struct Snapshot : Storage {
    using Storage::Storage;
    std::unique_ptr<ReferenceCollection> copies[5];
  };
  Storage* createStorage() const override {
    return new Snapshot(getUuid(), getModel(), getMetaClass(), 5);
  }
  void copyValue(Storage* s, unsigned long i) const override {
    if (i >= 1 && i <= 4) {
      std::unique_ptr<ReferenceCollection> copy = setOf(nullptr, property(i));
      copy->basicCopyValues(*set(i));
      static_cast<Snapshot*>(s)->copies[i] = std::move(copy);
    }
  }
  void copyStateFromStorage(Storage* s) override {
    for (unsigned long i = 1; i <= 4; ++i) {
      if (s->changedBits().test(i)) {
        _basicCopyValues(set(i), static_cast<Snapshot*>(s)->copies[i].get());
      }
    }
  }
};

inline NetworkImpl& impl(ModelElement const& network) {
  return *static_cast<NetworkImpl*>(network.impl());
}
inline RoadImpl& road(ModelElement const& road) {
  return *static_cast<RoadImpl*>(road.impl());
}

}  // namespace set_doubles
