// The framework's host classes: models, with a constructor that makes one, and the
// collections, whose objects hold their owning element.
#include <cstring>
#include <platform/probe/host.hpp>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/owned_collection.hpp>
#include <vobj/factory.hpp>
#include <vobj/objects.hpp>

namespace tq::kelv::vi {
namespace {

void dropElement(vobj::KLSInterface*, void const* native) {
  static_cast<ElementImpl*>(const_cast<void*>(native))->removeRef();
}

void dropOwner(vobj::KLSInterface*, void const* native) {
  auto const* collection = static_cast<AbstractOwnedCollection const*>(native);
  if (collection->getOwner() != nullptr) {
    collection->getOwner()->removeRef();
  }
}

// "Model": a new framework model bound to the object under construction; an optional text
// names it.
class ModelConstructor : public vobj::factory::VobjMethod {
 public:
  ModelConstructor() : VobjMethod("Model", 0, "") {
    auto signature = vobj::factory::impl::Invoker::createSignature("name", "tq.kelv.Model", "any");
    signature->setOptionalInputCount(1);
    setSignature(std::move(signature));
  }
  void invoke(vobj::KLSClient const*, int*, std::uint64_t* outs, int inCount,
              std::uint64_t* ins) override {
    std::u16string name;
    if (inCount > 0 && vxClassID(reinterpret_cast<vxArray_tag const*>(ins[0])) == vxCHAR_CLASS) {
      name = vobj::factory::extractString(reinterpret_cast<vxArray_tag const*>(ins[0]));
    }
    Model const model = Model::create(name);
    vobj::factory::basic::BindingRegistry::announceForConstructor(
        model.impl(), vobj::internal::makeInterned("tq.kelv.Model"),
        reinterpret_cast<vxArray_tag*>(outs[0]), true);
    model.impl()->addRef();
  }
};

struct Classes {
  Classes() {
    using vobj::standin::defineBuiltinClass;
    defineBuiltinClass("tq.kelv.Model", {}, &dropElement)->addMethod(new ModelConstructor);
    defineBuiltinClass("tq.kelv.ModelElement", {}, &dropElement);
    defineBuiltinClass("tq.kelv.meta.Class", {"tq.kelv.ModelElement"}, &dropElement);
    for (char const* collection :
         {"tq.kelv.Set", "tq.kelv.Sequence", "tq.kelv.Map", "tq.kelv.Multimap",
          "tq.kelv.PrimitiveSet", "tq.kelv.PrimitiveSequence",
          "tq.kelv.PrimitiveAssociativeCollection"}) {
      defineBuiltinClass(collection, {}, &dropOwner);
    }
  }
};

Classes const classes;

}  // namespace
}  // namespace tq::kelv::vi
