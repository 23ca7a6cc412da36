/*
 * Pairs native pointers with host objects through the binding table in the shared state, changing
 * that table only under the state's mutex. A bound pair is linked both ways: the table leads from
 * the native address to the object, and the object keeps the address for its casts. Announcing or
 * constructing sets both links, and removal undoes both.
 */
#include <platform/probe/journal.hpp>
#include <vobj/classes.hpp>
#include <vobj/objects.hpp>

#include "state.hpp"

namespace vobj {

using standin::state;

KLSInterface::KLSInterface(InternedName cls) : class_(cls) {
  ++state().liveObjects;
}

KLSInterface::~KLSInterface() {
  --state().liveObjects;
}

void* KLSInterface::lookupBoundElement(InternedName cls) const {
  if (native_ == nullptr) {
    return nullptr;
  }
  // An exact match is answered without the class table, so it works even where findClass has no
  // entry for the class.
  if (cls == class_) {
    return const_cast<void*>(native_);
  }
  KLSClass const* own = standin::findClass(class_);
  return own != nullptr && own->isA(cls) ? const_cast<void*>(native_) : nullptr;
}

namespace factory::basic {

namespace {

vxArray_tag* over(KLSInterface* object, InternedName cls) {
  vxArray_tag* a = qbCreateVOBJMatrix(1, 1, cls);
  qbSetArrayElement(a, 0, object);
  return a;
}

}  // namespace

std::pair<vxArray_tag*, bool> BindingRegistry::announce(void const* native, InternedName cls) {
  auto& s = state();
  if (native == nullptr) {
    return {over(new KLSInterface(cls), cls), false};
  }
  // Held until the return, because bound points into the table and is still read there.
  std::lock_guard lock(s.mutex);
  KLSInterfacePtr* bound = s.bindings.find(native);
  bool const fresh = bound == nullptr;
  if (fresh) {
    KLSInterfacePtr object(new KLSInterface(cls));
    object->setNative(native);
    bound = &s.bindings[native];
    *bound = std::move(object);
  }
  // The event's text is a copy: made only for a journal that records.
  if (platform::probe::journal().enabled()) {
    platform::probe::journal().record(platform::probe::Ev::Announce, native, cls.str(),
                                      fresh ? 1 : 0);
  }
  // The array takes the object's own class: announced first as A and later as B, the address still
  // yields an A, with false.
  return {over(bound->get(), (*bound)->className()), fresh};
}

void BindingRegistry::announceForConstructor(tq::kelv::ElementImpl* element, InternedName cls,
                                             vxArray_tag* underConstruction, bool flag) {
  KLSInterfacePtr const object = qbGetArrayElement(underConstruction, 0);
  if (!object) {
    throw HostError(HostError::Kind::Refused, "no object under construction");
  }
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.constructorFlags.push_back(flag);
  object->setClassName(cls);
  if (element == nullptr) {
    return;
  }
  object->setNative(element);
  s.bindings[element] = object;
  platform::probe::journal().record(platform::probe::Ev::Announce, element, cls.str(), 1);
}

bool BindingRegistry::remove(void const* native) {
  auto& s = state();
  // Declared outside the locked block, so the reference is let go only after the mutex is
  // released.
  KLSInterfacePtr gone;
  {
    std::lock_guard lock(s.mutex);
    gone = s.bindings.take(native);
    if (!gone) {
      return false;
    }
  }
  // Others may still hold the object; from here its lookupBoundElement answers null.
  gone->setNative(nullptr);
  platform::probe::journal().record(platform::probe::Ev::BindingRemoved, native);
  return true;
}

}  // namespace factory::basic
}  // namespace vobj
