// The association hooks of every generated model class, written once per kind of property:
// the raw upkeep of the other end (inverseAdd, inverseRemove), the answer whether a reference
// names an element through a proxy, the conversion of references into proxies, the severing
// of references and the destruction of contained children. The generated classes call these
// with their fields, property numbers and meta handles; a class's hook handles its own
// properties and hands every other one to its parent's.
//
// Inside a transaction a destruction is undone by its rollback: the changes it makes to fields
// and collections are announced before they are made (the raw emptying of the single-valued
// fields comes after disassociateIncoming and doDestroy emptied them through announced changes;
// only an invalid child that a single containment still holds goes unannounced), and the
// framework gives the destroyed elements back their valid flag and place in the model.
// One that fails part-way leaves the element partly disconnected; whatever is still linked is
// held by counted handles, so it is valid or invalid, never freed.
#pragma once

#include <cstddef>
#include <roadnetwork/model/detail/pattern.hpp>
#include <tq/kelv/proxy.hpp>
#include <tq/kelv/reference_collection.hpp>
#include <vector>

namespace driving::roadnetwork::detail {

// --- inverseAdd and inverseRemove of single-valued references and containments.
// (Many-valued ones are addRaw and removeRaw of pattern.hpp.)

// A reference with an opposite now names `other`: the element named so far drops this one
// from its side first. When the field already holds `other` (a proxy entry of other's
// collection resolving to this element) nothing is dropped, or the entry just stored would go.
template <class T>
void inverseAddOpposite(ElementImpl& self, T& field, tq::kelv::ModelElement const& other,
                        unsigned long number, tq::kelv::meta::Property const& opposite) {
  self.notifyModifying(number);
  if (field.tq::kelv::ModelElement::impl() != other.impl()) {
    self._inverseRemoveThis(field.tq::kelv::ModelElement::impl(), opposite);
  }
  field = ::roadnetwork::collections::detail::handleOf<T>(other);
}

// A plain reference or a single-valued containment: the previous value goes without upkeep.
template <class T>
void inverseAddSingle(ElementImpl& self, T& field, tq::kelv::ModelElement const& other,
                      unsigned long number) {
  self.notifyModifying(number);
  field = ::roadnetwork::collections::detail::handleOf<T>(other);
}

// Empties the field, whatever element it holds.
template <class T>
void inverseRemoveSingle(ElementImpl& self, T& field, unsigned long number) {
  self.notifyModifying(number);
  field = T();
}

// --- inverseContainsProxyTo

// Whether the field holds `other`, or a proxy that the model says stands for it; such a proxy
// is replaced by `other` in the field, without notification.
template <class T>
bool singleContainsProxyTo(ElementImpl const& self, T& field, tq::kelv::ModelElement const& other) {
  ElementImpl* const stored = field.tq::kelv::ModelElement::impl();
  if (stored == nullptr || other.impl() == nullptr) {
    return false;
  }
  if (stored == other.impl()) {
    return true;
  }
  if (!field || !stored->isProxy()) {
    return false;
  }
  tq::kelv::ModelElement const resolved = self.getModel()->peekResolveProxy(&self, field);
  if (resolved.impl() != other.impl() || !::roadnetwork::collections::detail::isOfClass<T>(other)) {
    return false;
  }
  field = ::roadnetwork::collections::detail::handleOf<T>(other);
  return true;
}

inline bool manyContainsProxyTo(ElementImpl const& self, tq::kelv::ReferenceCollection* collection,
                                tq::kelv::ModelElement const& other) {
  return const_cast<ElementImpl&>(self)._basicContainsProxyTo(collection, other);
}

// --- convertReferencesToProxies

// Whether `element` is a resolved element of another model than this element's: the case in
// which the other end gets a proxy standing for this element.
inline bool isForeign(ElementImpl const& self, tq::kelv::ModelElement const& element) {
  return element && !element.impl()->isProxy() && !(element.impl()->getModel() == self.getModel());
}

// This element's persistent proxy id, computed once per conversion.
inline tq::kelv::ProxyId const& proxyIdOf(ElementImpl const& self,
                                          tq::kelv::optional<tq::kelv::ProxyId>& id) {
  if (!id) {
    id = self._getPersistentProxyId();
  }
  return *id;
}

// A reference with an opposite: with `convert`, an element of another model first gets a
// proxy of this element at its end; the field is emptied in every case.
template <class T>
void convertSingleToProxy(ElementImpl& self, T& field, bool convert,
                          tq::kelv::optional<tq::kelv::ProxyId>& id,
                          tq::kelv::meta::Property const& opposite) {
  T const held = field;
  if (convert && isForeign(self, held)) {
    self._convertToProxy(held.tq::kelv::ModelElement::impl(), opposite, proxyIdOf(self, id));
  }
  field = T();
}

// A plain reference is dropped, never converted.
template <class T>
void dropSingle(T& field) {
  field = T();
}

// A many-valued reference with an opposite: with `convert`, each element of another model
// (proxies resolved in place first) gets a proxy of this element at its end; then the
// collection is emptied raw.
template <class T>
void convertManyToProxies(ElementImpl& self, tq::kelv::ElementSequence<T>& sequence, bool convert,
                          tq::kelv::optional<tq::kelv::ProxyId>& id,
                          tq::kelv::meta::Property const& opposite) {
  if (convert) {
    std::vector<tq::kelv::ModelElement> const stored = sequence.getAllValuesAndProxies();
    for (std::size_t index = 0; index < stored.size() && index < sequence.size(); ++index) {
      if (!stored[index]) {
        continue;
      }
      T const element = sequence.resolvingGet(sequence.at(index));
      if (isForeign(self, element)) {
        self._convertToProxy(element.tq::kelv::ModelElement::impl(), opposite, proxyIdOf(self, id));
      }
    }
  }
  self._basicClear(&sequence);
}

// --- disassociateIncoming

// A single-valued reference through its public setter with a null handle, which keeps the
// other end; an empty field needs nothing (and asks nothing of a proxy).
template <class T, class Clear>
void disassociateSingle(T const& field, Clear&& clear) {
  if (field.tq::kelv::ModelElement::impl() != nullptr) {
    clear();
  }
}

// A many-valued reference with an opposite: every element (proxies resolved in place first)
// stops naming this one, then the collection is emptied raw.
template <class T>
void disassociateMany(ElementImpl& self, tq::kelv::ElementSequence<T>& sequence,
                      tq::kelv::meta::Property const& opposite) {
  tq::kelv::meta::Property const held = opposite;
  for (std::size_t index = 0; index < sequence.size(); ++index) {
    T const element = sequence.resolvingGet(sequence.at(index));
    self._inverseRemoveThis(element.tq::kelv::ModelElement::impl(), held);
  }
  self._basicClear(&sequence);
}

// --- basicDisassociateAll

// Empties a collection raw, the proxies that a keyed map parks aside included: the raw clear
// keeps those, the raw copy from nothing drops them too.
inline void clearRaw(ElementImpl& self, tq::kelv::ReferenceCollection* collection) {
  self._basicCopyValues(collection, nullptr);
}

// --- doDestroy

// A single-valued containment: a valid child is destroyed and the field emptied; an invalid
// or empty one is left as it is, unannounced.
template <class T>
void destroyChild(ElementImpl& self, T& field, unsigned long number, bool notify, bool recursive) {
  if (!field) {
    return;
  }
  self.notifyModifying(number);
  field.tq::kelv::ModelElement::impl()->destroyRecursively(notify, false, recursive);
  field = T();
}

// A many-valued containment: every child that is no proxy is destroyed, then the collection is
// emptied raw, its parked proxies released with it. A failing child leaves the collection as
// it stands.
inline void destroyChildren(ElementImpl& self, tq::kelv::ReferenceCollection* collection,
                            bool notify, bool recursive) {
  std::vector<tq::kelv::ModelElement> const children = collection->getAllValuesAndProxies();
  for (tq::kelv::ModelElement const& child : children) {
    if (child.impl() != nullptr && !child.impl()->isProxy()) {
      child.impl()->destroyRecursively(notify, false, recursive);
    }
  }
  clearRaw(self, collection);
}

// --- invalidate

// Lets the framework's element hook know one owned collection, when a hook is set.
inline void announceCollection(ElementImpl& self, tq::kelv::AbstractOwnedCollection* collection) {
  if (tq::kelv::ElementImpl::Callback const callback = tq::kelv::ElementImpl::m_callback) {
    callback(&self, collection);
  }
}

}  // namespace driving::roadnetwork::detail
