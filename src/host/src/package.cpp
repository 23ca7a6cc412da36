// The library's entry points, the host package and its parents, and the load-time
// registration of the enumeration marshalers.
#include <exception>
#include <foundation/zr_alloc.hpp>
#include <memory>
#include <mutex>
#include <roadnetwork/host/enum_marshaler.hpp>
#include <roadnetwork/host/names.hpp>
#include <roadnetwork/host/package.hpp>
#include <roadnetwork/meta/enumerations.hpp>
#include <roadnetwork/meta/meta_package_zorvani.hpp>
#include <vector>

namespace tq::kelv::vi {
namespace {

// Registers a package made for the host: handed over, the host owns it; refused, or when the
// registration raises, it is freed here.
bool handOver(EmptyParentPackage* package) {
  std::unique_ptr<EmptyParentPackage> owned(package);
  bool const handed = owned->registerPackage();
  if (handed) {
    (void)owned.release();
  }
  return handed;
}

}  // namespace

void EmptyParentPackage::operator delete(void* p) noexcept {
  zrFree(p);
}

EmptyParentPackage::EmptyParentPackage(std::string const& qualifiedName) {
  std::size_t const dot = qualifiedName.rfind('.');
  if (dot == std::string::npos) {
    name_ = qualifiedName;
  } else {
    name_ = qualifiedName.substr(dot + 1);
    parentName_ = qualifiedName.substr(0, dot);
  }
}

EmptyParentPackage::~EmptyParentPackage() = default;

bool EmptyParentPackage::registerPackage() {
  if (parentName_.empty()) {
    return vobj::KLSPackage::addPackage(this) != nullptr;
  }
  vobj::InternedName const parentToken = ::roadnetwork::host::makeInternedName(parentName_.c_str());
  vobj::KLSPackage* parent = vobj::KLSPackage::getPackage(parentToken);
  if (parent == nullptr) {
    if (!handOver(::roadnetwork::host::zeroFilled<EmptyParentPackage>(parentName_))) {
      return false;
    }
    parent = vobj::KLSPackage::getPackage(parentToken);
    if (parent == nullptr) {
      return false;
    }
  }
  return parent->addSubPackage(this) != nullptr;
}

}  // namespace tq::kelv::vi

namespace roadnetwork::host {
namespace {

using driving::roadnetwork::MetaPackageZorvani;
namespace meta = tq::kelv::meta;
namespace vi = tq::kelv::vi;

std::exception_ptr& loadFailure() {
  static std::exception_ptr error;
  return error;
}

template <class E>
meta::Type enumType() {
  return meta::Type::of(MetaPackageZorvani::getInstance().slot(runtime::EnumInfo<E>::slot));
}

template <class E>
void registerMarshaler() {
  meta::Type const type = enumType<E>();
  std::unique_ptr<vi::ValueMarshaler> marshaler =
      std::make_unique<vi::PolicyBasedEnumValueMarshaler<E>>(type, std::string());
  vi::EmptyParentPackage::Registrar::registerTypeMarshaler(type, std::move(marshaler));
}

template <class E>
void unregisterMarshaler() noexcept {
  try {
    vi::EmptyParentPackage::Registrar::unregisterTypeMarshaler(enumType<E>());
  } catch (...) {
  }
}

template <class... E>
void registerAll(runtime::EnumList<E...>) {
  (registerMarshaler<E>(), ...);
}

template <class... E>
void unregisterAll(runtime::EnumList<E...>) noexcept {
  (unregisterMarshaler<E>(), ...);
}

template <class... E>
void touchCachedNames(runtime::EnumList<E...>) {
  (vi::PolicyBasedValueMarshaler<E>::cachedClassName(), ...);
}

// Registers the six marshalers while the library loads. When it unloads, withdraws them and
// takes the metamodel down, whose invokers and serializers are this library's code, so that
// nothing of the registry leads into the unmapped image. A failure at load is kept for the
// entry point, which raises it; the marshalers registered before it stay.
struct MarshalerLifetime {
  MarshalerLifetime() {
    try {
      registerAll(driving::roadnetwork::Enumerations{});
    } catch (...) {
      loadFailure() = std::current_exception();
    }
    touchCachedNames(driving::roadnetwork::Enumerations{});
  }
  ~MarshalerLifetime() {
    unregisterAll(driving::roadnetwork::Enumerations{});
    MetaPackageZorvani::releaseForUnload();
  }
};

MarshalerLifetime const marshalers;

}  // namespace

void RoadNetworkPackage::initializePackage(vobj::KLSPackage* package) {
  for (Registration registration : packageRegistrations()) {
    registration(package);
  }
}

bool registerHostPackage() {
  vobj::KLSClass::getClass(makeInternedName("tq.kelv.meta.Argument"), nullptr);
  return tq::kelv::vi::handOver(zeroFilled<RoadNetworkPackage>());
}

std::exception_ptr loadError() {
  return loadFailure();
}

}  // namespace roadnetwork::host

namespace {
std::once_flag registered;
}

extern "C" void VLInitialize_zorvani() {
  if (std::exception_ptr const error = roadnetwork::host::loadError()) {
    std::rethrow_exception(error);
  }
  if (qbGetVobjUsingUSM()) {
    roadnetwork::host::registerHostPackage();
    return;
  }
  std::call_once(registered, [] { roadnetwork::host::registerHostPackage(); });
}

extern "C" void VLTerminate_zorvani() {}
