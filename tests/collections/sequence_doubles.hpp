// Test classes for element sequences: a node lists its outgoing roads (a two-way reference
// opposite a road's start node), contains segments and lanes, and links roads (a plain
// reference). Made with the stand-in's test meta package; shared by the tests and the
// benchmark.
#pragma once

#include <memory>
#include <platform/probe/test_meta_package.hpp>
#include <roadnetwork/collections/element_sequence.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <tq/kelv/model_impl.hpp>
#include <utility>

namespace sequence_doubles {

using namespace tq::kelv;

// Provides the classes and elements that drive ElementSequence with a two-way reference,
// containment and a plain reference. The two-way link is stored on both sides: NodeImpl holds the
// road in outgoing, and RoadImpl holds the node's uuid. The inverse methods each change their own
// side, except that a road given a new start also leaves the former node. They announce a change
// before making it, so that the snapshots hold the old state, in one slot per property index.
struct Meta {
  platform::probe::TestMetaPackage package;
  meta::Class node = package.makeClass("test.Node");
  meta::Class road = package.makeClass("test.Road");
  meta::Class segment = package.makeClass("test.Segment");
  meta::Class lane = package.makeClass("test.Lane");
  meta::Class laneDriving = package.makeClass("test.LaneDriving", lane);
  meta::Property outgoing =
      package.makeProperty(node, u"OutgoingRoads", road, 1, VALUE_SEQUENCE, true, true);
  meta::Property segments =
      package.makeProperty(node, u"Segments", segment, 2, VALUE_SEQUENCE, true, false, true);
  meta::Property links = package.makeProperty(node, u"Links", road, 3, VALUE_SEQUENCE);
  meta::Property lanes =
      package.makeProperty(node, u"Lanes", lane, 4, VALUE_SEQUENCE, true, false, true);
  // Indexes count per class: this 1 belongs to the road, while outgoing has the node's own 1.
  meta::Property startNode = package.makeProperty(road, u"StartNode", node, 1);
};

// Built once, on the first call. Meta's own initialisers must not call it, as that would re-enter
// the unfinished static.
inline Meta const& M() {
  static Meta const meta;
  return meta;
}

struct Node : ModelElement {
  using ModelElement::ModelElement;
  static meta::Class const& metaClass() { return M().node; }
};
struct Road : ModelElement {
  using ModelElement::ModelElement;
  static meta::Class const& metaClass() { return M().road; }
};
struct Segment : ModelElement {
  using ModelElement::ModelElement;
  static meta::Class const& metaClass() { return M().segment; }
};
struct Lane : ModelElement {
  using ModelElement::ModelElement;
  static meta::Class const& metaClass() { return M().lane; }
};

template <class H>
H as(ModelElement const& element) {
  return H(element.impl());
}

// A road names its start node without a count (the node counts the road), through the node's
// uuid, so that the link reads empty once the node has gone.
class RoadImpl final : public ModelElement::Impl {
 public:
  explicit RoadImpl(Model const& model) : Impl(model, {}) {}
  meta::Class const& getMetaClass() const override { return M().road; }

  Node start() const {
    return start_ ? as<Node>(modelImpl()->findElement(*start_, FIND_INCLUDING_INVALID)) : Node();
  }
  // Sets the road's side alone: it neither announces the change nor touches a node's outgoing
  // roads, so callers run notifyModifying first. Null leaves the start empty.
  void setStart(ModelElement::Impl const* node) {
    start_.reset();
    if (node != nullptr) {
      start_ = node->getUuid();
    }
  }

  Value getPropertyValue(meta::Property const& p, ReflectionPrivateTag const& tag) const override {
    if (p == M().startNode) {
      return Value::createElementValue<Node>(p, start());
    }
    return Impl::getPropertyValue(p, tag);
  }
  // The start node changes: the road leaves the outgoing roads of the node it named before
  // (unless that is the new one).
  void inverseAdd(ModelElement const& source, meta::Property const& p) override {
    if (p != M().startNode) {
      return Impl::inverseAdd(source, p);
    }
    notifyModifying(1);
    Node const current = start();
    // When a road moves from node A to node B, source is B and current is A, so the road leaves
    // A's outgoing roads before start_ becomes B's uuid. If both are the same node, the removal is
    // skipped, or the road would drop out of the sequence it belongs in.
    if (current.impl() != source.impl()) {
      _inverseRemoveThis(current.impl(), M().outgoing);
    }
    setStart(source.impl());
  }
  void inverseRemove(ModelElement const& source, meta::Property const& p) override {
    if (p != M().startNode) {
      return Impl::inverseRemove(source, p);
    }
    notifyModifying(1);
    setStart(nullptr);
  }

 private:
  struct Snapshot : Storage {
    using Storage::Storage;
    // Empty is a state worth saving, a road without a start, so the changed bit and not this field
    // tells whether a value was saved.
    optional<uuids::uuid> start;
  };
  Storage* createStorage() const override {
    return new Snapshot(getUuid(), getModel(), getMetaClass(), 2);
  }
  void copyValue(Storage* s, unsigned long i) const override {
    if (i == 1) {
      static_cast<Snapshot*>(s)->start = start_;
    }
  }
  void copyStateFromStorage(Storage* s) override {
    if (s->changedBits().test(1)) {
      start_ = static_cast<Snapshot*>(s)->start;
    }
  }

  optional<uuids::uuid> start_;
};

class NodeImpl final : public ModelElement::Impl {
 public:
  explicit NodeImpl(Model const& model) : Impl(model, {}) {}
  meta::Class const& getMetaClass() const override { return M().node; }

  Value getPropertyValue(meta::Property const& p, ReflectionPrivateTag const& tag) const override {
    if (p == M().outgoing) {
      Value value;
      value.meta = ValueMeta(p);
      value.data = static_cast<AbstractOwnedCollection*>(&outgoing);
      return value;
    }
    return Impl::getPropertyValue(p, tag);
  }
  // Only outgoing has an opposite, so other properties go to the base class. The road's start is
  // not set here; RoadImpl::inverseAdd does that.
  void inverseAdd(ModelElement const& source, meta::Property const& p) override {
    if (p != M().outgoing) {
      return Impl::inverseAdd(source, p);
    }
    notifyModifying(1);
    _basicAdd(&outgoing, source);
  }
  void inverseRemove(ModelElement const& source, meta::Property const& p) override {
    if (p != M().outgoing) {
      return Impl::inverseRemove(source, p);
    }
    // Comes before the removal so that a snapshot taken now still lists the road.
    notifyModifying(1);
    _basicRemove(&outgoing, source);
  }

  // Mutable, as a model class's owned collections are (it holds them by pointer): the const
  // hooks, the reflective read and the undo snapshot, reach them.
  mutable ElementSequence<Road> outgoing{this, true, M().outgoing, M().startNode};
  // The last argument is the opposite property: empty here and for links and lanes, while outgoing
  // names the road's StartNode.
  mutable ElementSequence<Segment> segments{this, false, M().segments, {}};
  mutable ElementSequence<Road> links{this, false, M().links, {}};
  mutable ElementSequence<Lane> lanes{this, false, M().lanes, {}};

 private:
  // The undo snapshot keeps ownerless copies of the sequences that changed.
  struct Snapshot : Storage {
    using Storage::Storage;
    std::unique_ptr<ReferenceCollection> copies[5];
  };
  ReferenceCollection* sequence(unsigned long i) const {
    ReferenceCollection* const all[] = {nullptr, &outgoing, &segments, &links, &lanes};
    return i < 5 ? all[i] : nullptr;
  }
  // Builds an empty sequence with the same element type and arguments as the live one, but with a
  // null owner. The default case stands for 4, so callers must keep i within 1 to 4.
  std::unique_ptr<ReferenceCollection> ownerlessCopy(unsigned long i) const {
    switch (i) {
      case 1:
        return std::make_unique<ElementSequence<Road>>(nullptr, true, M().outgoing, M().startNode);
      case 2:
        return std::make_unique<ElementSequence<Segment>>(nullptr, false, M().segments,
                                                          meta::Property());
      case 3:
        return std::make_unique<ElementSequence<Road>>(nullptr, false, M().links, meta::Property());
      default:
        return std::make_unique<ElementSequence<Lane>>(nullptr, false, M().lanes, meta::Property());
    }
  }
  Storage* createStorage() const override {
    return new Snapshot(getUuid(), getModel(), getMetaClass(), 5);
  }
  void copyValue(Storage* s, unsigned long i) const override {
    if (i >= 1 && i <= 4) {
      auto copy = ownerlessCopy(i);
      copy->basicCopyValues(*sequence(i));
      static_cast<Snapshot*>(s)->copies[i] = std::move(copy);
    }
  }
  void copyStateFromStorage(Storage* s) override {
    for (unsigned long i = 1; i <= 4; ++i) {
      // Slots of unchanged sequences are null, so the bit is tested before the slot is used.
      if (s->changedBits().test(i)) {
        _basicCopyValues(sequence(i), static_cast<Snapshot*>(s)->copies[i].get());
      }
    }
  }
};

// Serves classes that have no properties of their own here, such as segments and lanes. The meta
// class comes from the constructor, so a LaneDriving element needs no impl class of its own.
class PlainImpl final : public ModelElement::Impl {
 public:
  PlainImpl(Model const& model, meta::Class const& type) : Impl(model, {}), type_(type) {}
  meta::Class const& getMetaClass() const override { return type_; }

 private:
  meta::Class type_;
};

// The handle type picks the overload, and the cast relies on it: a Node handle around a segment's
// impl would compile, but using the result would be undefined behaviour.
inline NodeImpl& impl(Node const& n) {
  return *static_cast<NodeImpl*>(n.impl());
}
inline RoadImpl& impl(Road const& r) {
  return *static_cast<RoadImpl*>(r.impl());
}

}  // namespace sequence_doubles
