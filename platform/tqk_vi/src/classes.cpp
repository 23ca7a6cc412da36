// The framework's host classes: models, with a constructor that makes one, and the
// collections, whose objects hold their owning element and answer "size", "values",
// "element" and "add" over the collections' generic operations.
#include <cmath>
#include <cstring>
#include <matrix/from_veltra.hpp>
#include <platform/probe/host.hpp>
#include <roadnetwork/runtime/host_error.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/primitive_collections.hpp>
#include <string>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/owned_collection.hpp>
#include <tq/kelv/reference_collection.hpp>
#include <tq/kelv/vi/builders.hpp>
#include <tq/kelv/vi/marshaler.hpp>
#include <utility>
#include <vector>
#include <vobj/factory.hpp>
#include <vobj/objects.hpp>

#include "texts.hpp"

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
// (a character array, or a string or cell array of one text) names it. Several texts, none,
// or a name holding U+0000 raise "tqk:messages"/InvalidValue, as the package's text inputs
// do: the host would read a NUL-holding name back cut at the NUL.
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
    std::vector<std::u16string> texts;
    if (inCount > 0 && detail::textsOf(reinterpret_cast<vxArray_tag const*>(ins[0]), texts)) {
      if (texts.size() != 1 || texts.front().find(u'\0') != std::u16string::npos) {
        reportException(tqk::messages::InvalidValue());
      }
      name = std::move(texts.front());
    }
    Model const model = Model::create(name);
    vobj::factory::basic::BindingRegistry::announceForConstructor(
        model.impl(), vobj::internal::makeInterned("tq.kelv.Model"),
        reinterpret_cast<vxArray_tag*>(outs[0]), true);
    model.impl()->addRef();
  }
};

// --- Collection methods

using vobj::InternedName;
using vobj::internal::makeInterned;

vxArray_tag* arrayOf(std::uint64_t word) {
  return reinterpret_cast<vxArray_tag*>(word);
}

std::uint64_t wordOf(vxArray_tag const* array) {
  return reinterpret_cast<std::uint64_t>(array);
}

std::string narrow(std::u16string const& text) {
  return {text.begin(), text.end()};
}

[[noreturn]] void invalidValue() {
  reportException(tqk::messages::InvalidValue());
}

// The collection bound to the method's object: InvalidHandle when the object holds none or
// the collection's owner is no longer valid, before any other input is read.
AbstractOwnedCollection& boundCollection(std::uint64_t word, InternedName cls) {
  vxArray_tag const* self = arrayOf(word);
  void* bound = nullptr;
  if (self != nullptr && vxGetElementCount(self) != 0) {
    vobj::KLSInterfacePtr const object = qbGetArrayElement(self, 0);
    bound = object ? object->lookupBoundElement(cls) : nullptr;
  }
  auto* collection = static_cast<AbstractOwnedCollection*>(bound);
  if (collection == nullptr ||
      (collection->getOwner() != nullptr && !collection->getOwner()->isValid())) {
    vxErrMsgId(component_VELTRA::catalog_class::key_InvalidHandle());
  }
  return *collection;
}

// The 1-based index of "element": a whole number from 1 to `size`, else InvalidValue.
std::size_t position(std::uint64_t word, std::size_t size) {
  double index;
  std::memcpy(&index, &word, sizeof index);
  if (!(index >= 1.0) || index > static_cast<double>(size) || std::floor(index) != index) {
    invalidValue();
  }
  return static_cast<std::size_t>(index) - 1;
}

// The host object of an element, under the host class of its own meta class; a new binding
// takes one reference on the element.
vxArray_tag* announceElement(ModelElement const& element) {
  ModelElement::Impl* const impl = element.impl();
  std::string name = "tq.kelv.ModelElement";
  if (impl != nullptr && impl->getMetaClass()) {
    name = impl->getMetaClass()->getQualifiedNameText();
  }
  auto const [value, fresh] = vobj::factory::basic::BindingRegistry::announce(
      static_cast<ElementImpl const*>(impl), makeInterned(name));
  if (fresh && impl != nullptr) {
    impl->addRef();
  }
  return value;
}

// The elements as one host object array that keeps each element's class; none gives an empty
// array of the collection's element class.
vxArray_tag* elementsArray(ReferenceCollection const& collection,
                           std::vector<ModelElement> const& elements) {
  if (elements.empty()) {
    meta::Property const& property = collection.getCollectionProperty();
    meta::Type const type = property ? property->getType() : meta::Type();
    return qbCreateVOBJEmpty(
        makeInterned(type ? narrow(type->getQualifiedName()) : "tq.kelv.ModelElement"));
  }
  matrix::from_veltra result(
      qbCreateVOBJMatrix(1, elements.size(), makeInterned("veltra.mixin.Heterogeneous")));
  for (std::size_t i = 0; i < elements.size(); ++i) {
    matrix::from_veltra const one(announceElement(elements[i]));
    vobj::KLSInterfacePtr const object = qbGetArrayElement(one.get(), 0);
    qbSetArrayElement(result.get(), i, object.get());
  }
  qbSetClassOfHeterogeneousArray(result.get());
  return result.release();
}

ReferenceCollection& references(AbstractOwnedCollection& c) {
  return static_cast<ReferenceCollection&>(c);
}

AbstractPrimitiveCollection& primitives(AbstractOwnedCollection& c) {
  return static_cast<AbstractPrimitiveCollection&>(c);
}

// The payload of a single value; 0 (or the empty text) when it has none.
template <class T>
T payload(Value const& value) {
  return value.data != nullptr ? *static_cast<T const*>(value.data) : T();
}

// Values of a primitive collection as the host array of their type, n by 1 in the given
// order: doubles, uint64 identifiers, logicals, text as a cell of character arrays.
// Enumeration values go through the enumeration's registered marshaler: the whole
// collection, or the one value of `one`.
vxArray_tag* primitiveArray(AbstractPrimitiveCollection const& collection,
                            std::vector<Value> const& values, bool whole) {
  meta::Type const type = collection.getCollectionType();
  std::u16string const name = type ? type->getQualifiedName() : std::u16string();
  if (meta::Enum::of(type)) {
    ValueMarshaler* marshaler = MetaMarshalerRegistry::getInstance().getPropertyMarshaler(type);
    if (marshaler == nullptr) {
      reportException(tqk::messages::CannotCastIncompatibleTypes(narrow(name)));
    }
    return whole ? marshaler->fromCollection(collection) : marshaler->fromValueVector(values);
  }
  std::size_t const n = values.size();
  auto fill = [&]<class T>(int classId) {
    vxArray_tag* array = vxCreateNumericMatrix(n, 1, classId, vxREAL);
    auto* data = static_cast<T*>(vxGetData(array));
    for (std::size_t i = 0; i < n; ++i) {
      data[i] = payload<T>(values[i]);
    }
    return array;
  };
  if (name == u"Real") {
    return fill.template operator()<double>(vxDOUBLE_CLASS);
  }
  if (name == u"UInteger64") {
    return fill.template operator()<unsigned long>(vxUINT64_CLASS);
  }
  if (name == u"Boolean") {
    return fill.template operator()<bool>(vxLOGICAL_CLASS);
  }
  if (name == u"String") {
    matrix::from_veltra cells(vxCreateCellMatrix(n, 1));
    for (std::size_t i = 0; i < n; ++i) {
      vxSetCell(cells.get(), i, vxCreateString_UTF16(payload<std::u16string>(values[i]).c_str()));
    }
    return cells.release();
  }
  reportException(tqk::messages::CannotCastIncompatibleTypes(narrow(name)));
}

// One operation of a collection class: the collection bound to the first input, the second
// input when the operation takes one, and the output slot (null when the host asks for none).
using CollectionBody = void (*)(AbstractOwnedCollection& collection, std::uint64_t input,
                                std::uint64_t* out);

class CollectionMethod : public vobj::factory::VobjMethod {
 public:
  CollectionMethod(char const* name, InternedName cls, char const* outSpec, char const* inSpec,
                   CollectionBody body)
      : VobjMethod(name, 0, ""), class_(cls), takesInput_(inSpec != nullptr), body_(body) {
    std::string const self = cls.str();
    setSignature(vobj::factory::impl::Invoker::createSignature(
        inSpec != nullptr ? "obj value" : "obj", outSpec, self.c_str(), inSpec));
  }
  void invoke(vobj::KLSClient const*, int* outCount, std::uint64_t* outs, int inCount,
              std::uint64_t* ins) override {
    AbstractOwnedCollection& collection = boundCollection(inCount > 0 ? ins[0] : 0, class_);
    if (takesInput_ && inCount < 2) {
      throw vobj::HostError(vobj::HostError::Kind::MissingInput,
                            std::string("no input for ") + getName());
    }
    body_(collection, takesInput_ ? ins[1] : 0, outs);
    if (outs != nullptr && outCount != nullptr) {
      *outCount = 1;
    }
  }

 private:
  InternedName class_;
  bool takesInput_;
  CollectionBody body_;
};

void referenceSize(AbstractOwnedCollection& c, std::uint64_t, std::uint64_t* out) {
  if (out != nullptr) {
    GenericCollectionInterface const* view = references(c).getGenericInterface();
    *out = view != nullptr ? view->genericSize() : references(c).getAllValues().size();
  }
}

void referenceValues(AbstractOwnedCollection& c, std::uint64_t, std::uint64_t* out) {
  std::vector<ModelElement> const elements = references(c).getAllValues();
  if (out != nullptr) {
    *out = wordOf(elementsArray(references(c), elements));
  }
}

// A sequence's entry through its positional view; another collection's by its values' order.
void referenceElement(AbstractOwnedCollection& c, std::uint64_t index, std::uint64_t* out) {
  GenericCollectionInterface* view = references(c).getGenericInterface();
  ModelElement element;
  if (view != nullptr && view->isSequenceInterface()) {
    auto* sequence = static_cast<GenericSequenceInterface*>(view);
    element = sequence->genericAt(position(index, sequence->genericSize()));
  } else {
    std::vector<ModelElement> const elements = references(c).getAllValues();
    element = elements[position(index, elements.size())];
  }
  if (out != nullptr) {
    *out = wordOf(announceElement(element));
  }
}

// The collection's own add, with its class test and rules; an object bound to no valid
// element raises InvalidValue.
void referenceAdd(AbstractOwnedCollection& c, std::uint64_t input, std::uint64_t*) {
  vxArray_tag const* array = arrayOf(input);
  void* bound = nullptr;
  if (array != nullptr && vxGetElementCount(array) == 1) {
    vobj::KLSInterfacePtr const object = qbGetArrayElement(array, 0);
    bound = object ? object->lookupBoundElement(makeInterned("tq.kelv.ModelElement")) : nullptr;
  }
  auto* element = static_cast<ElementImpl*>(bound);
  if (element == nullptr || !element->isValid()) {
    invalidValue();
  }
  references(c).genericAdd(ModelElement(static_cast<ModelElement::Impl*>(element)));
}

void primitiveSize(AbstractOwnedCollection& c, std::uint64_t, std::uint64_t* out) {
  if (out != nullptr) {
    *out = primitives(c).size();
  }
}

void primitiveValues(AbstractOwnedCollection& c, std::uint64_t, std::uint64_t* out) {
  if (out != nullptr) {
    *out = wordOf(primitiveArray(primitives(c), primitives(c).getAllValues(), true));
  }
}

void primitiveElement(AbstractOwnedCollection& c, std::uint64_t index, std::uint64_t* out) {
  std::vector<Value> values = primitives(c).getAllValues();
  std::size_t const i = position(index, values.size());
  if (out != nullptr) {
    std::vector<Value> one;
    one.push_back(std::move(values[i]));
    *out = wordOf(primitiveArray(primitives(c), one, false));
  }
}

// One value converted to the collection property's type, then the collection's own add.
void primitiveAdd(AbstractOwnedCollection& c, std::uint64_t input, std::uint64_t*) {
  meta::Property const& property = c.getCollectionProperty();
  if (!property) {
    invalidValue();
  }
  std::vector<Value> const values = detail::valuesOf(property, arrayOf(input));
  if (values.size() != 1) {
    invalidValue();
  }
  primitives(c).genericAdd(values.front());
}

void addCollectionMethods(vobj::KLSClass* cls, char const* name) {
  InternedName const token = makeInterned(name);
  bool const primitive = std::strncmp(name, "tq.kelv.Primitive", 17) == 0;
  if (primitive) {
    cls->addMethod(new CollectionMethod("size", token, "uint64 scalar", nullptr, &primitiveSize));
    cls->addMethod(new CollectionMethod("values", token, "any", nullptr, &primitiveValues));
    cls->addMethod(
        new CollectionMethod("element", token, "any", "double scalar", &primitiveElement));
    cls->addMethod(new CollectionMethod("add", token, "void", "any", &primitiveAdd));
  } else {
    cls->addMethod(new CollectionMethod("size", token, "uint64 scalar", nullptr, &referenceSize));
    cls->addMethod(new CollectionMethod("values", token, "any", nullptr, &referenceValues));
    cls->addMethod(
        new CollectionMethod("element", token, "any", "double scalar", &referenceElement));
    cls->addMethod(
        new CollectionMethod("add", token, "void", "tq.kelv.ModelElement", &referenceAdd));
  }
}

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
      addCollectionMethods(defineBuiltinClass(collection, {}, &dropOwner), collection);
    }
  }
};

Classes const classes;

}  // namespace
}  // namespace tq::kelv::vi
