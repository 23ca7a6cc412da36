// The one-time build of the package's metamodel: the root package, then the generated create
// and weaving passes, all in one transaction of the registry's model under the registry's lock.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <roadnetwork/meta/meta_package_zorvani.hpp>
#include <roadnetwork/meta/uris.hpp>
#include <stdexcept>
#include <string>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/meta/serializer.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/owned_collection.hpp>
#include <tq/kelv/value.hpp>
#include <vector>

namespace driving::roadnetwork {

namespace {

// The texts in their first-occurrence order, each once.
std::vector<std::u16string> distinct(std::vector<std::u16string> texts) {
  std::vector<std::u16string> kept;
  for (auto& text : texts) {
    if (std::find(kept.begin(), kept.end(), text) == kept.end()) {
      kept.push_back(std::move(text));
    }
  }
  return kept;
}

// The built table, null until a build succeeds; published once and never destroyed. It lives
// in the library's own storage, not on the heap, so that it goes with the library's image: the
// static terms' destructors read its handles while the library unloads, and releaseForUnload
// empties its slots after them.
alignas(MetaPackageZorvani) unsigned char storage[sizeof(MetaPackageZorvani)];
std::atomic<MetaPackageZorvani const*> published{nullptr};
// Whether a build is running; read and written only under the registry's lock.
bool building = false;

}  // namespace

// The build waits for the registry's lock and for no other guard, so every thread takes the
// locks in one order: a thread that already holds the registry's lock builds, and a
// concurrent first caller waits for that lock and then finds the table. A failed build ends
// the object and publishes nothing, so the next call builds again.
MetaPackageZorvani const& MetaPackageZorvani::getInstance() {
  if (auto const* const table = published.load(std::memory_order_acquire)) {
    return *table;
  }
  auto& registry = tq::kelv::meta::MetaRegistry::getInstance();
  std::lock_guard const lock(registry.getMutex());
  if (auto const* const table = published.load(std::memory_order_acquire)) {
    return *table;
  }
  // A call from inside the build itself would otherwise start a second build in the first.
  if (building) {
    throw std::logic_error("MetaPackageZorvani::getInstance called during its own build");
  }
  building = true;
  struct Done {
    ~Done() { building = false; }
  } const done;
  auto const* const table = ::new (static_cast<void*>(storage)) MetaPackageZorvani();
  published.store(table, std::memory_order_release);
  return *table;
}

void MetaPackageZorvani::releaseForUnload() noexcept {
  auto* const table = const_cast<MetaPackageZorvani*>(published.load(std::memory_order_acquire));
  if (table == nullptr) {
    return;
  }
  auto& registry = tq::kelv::meta::MetaRegistry::getInstance();
  // Nothing may escape an unload; a removal that fails leaves the package to the next build.
  try {
    auto const lock = registry.lock();
    tq::kelv::Model const model = registry.getModel();
    auto const thawed = registry.getFreezer().thaw();
    if (table->pkg_root.impl() != nullptr && table->pkg_root.impl()->isValid()) {
      table->removeRootPackage(model, table->pkg_root);
    }
  } catch (...) {
  }
  for (unsigned n = slots::count; n-- > 0;) {
    const_cast<tq::kelv::ModelElement&>(table->slot(n)) = tq::kelv::ModelElement();
  }
}

// Unregistering forgets the tree's types with their serializers and invokers, which are the
// library's code; the destruction ends the rest.
void MetaPackageZorvani::removeRootPackage(tq::kelv::Model const& model,
                                           tq::kelv::ModelElement const& root) const {
  auto removal = model->beginTransaction(true);
  if (auto const package = tq::kelv::meta::Package::of(root)) {
    unregisterRootPackage(package->getUri());
  }
  root.impl()->destroy();
  removal.commit(tq::kelv::optional<tq::kelv::Value>());
}

MetaPackageZorvani::MetaPackageZorvani() {
  initialize();
}

// On a throw, the locals end in reverse order: the build transaction rolls back every element
// created so far, then the found element, the thaw guard, the model and the lock are released.
void MetaPackageZorvani::initialize() {
  auto& registry = tq::kelv::meta::MetaRegistry::getInstance();
  auto const lock = registry.lock();
  tq::kelv::Model const model = registry.getModel();
  auto const thawed = registry.getFreezer().thaw();
  auto& serializers = tq::kelv::meta::PropertySerializerRegistry::getInstance();

  // A valid root package left by an earlier build (of another instance of the library, or one
  // that failed to register) goes first, in a transaction of its own that stays committed. An
  // element of that uuid whose valid flag is clear is left in place.
  tq::kelv::ModelElement const found =
      model->findElement(identity::rootUuid, tq::kelv::FIND_INCLUDING_INVALID);
  if (found.impl() != nullptr && found.impl()->isValid()) {
    removeRootPackage(model, found);
  }

  auto build = model->beginTransaction(true);
  pkg_root = tq::kelv::meta::Package::create(model, identity::rootUuid);
  pkg_root->setName(u"");
  pkg_root->setUri(uris::full(identity::rootUriPath));
  {
    auto& imports = pkg_root->getImportedPackageURIsMutable();
    tq::kelv::AbstractOwnedCollection::Operation bracket(imports);
    imports.modifying();
    std::vector<std::u16string> imported{uris::full(identity::importedUriPath)};
    imports.values() = imports.isUnique() ? distinct(std::move(imported)) : std::move(imported);
    bracket.commit();
  }

  instantiate_driving(&registry);
  instantiate_driving_roadnetwork(&registry);
  weave_driving(&registry, &serializers);
  weave_driving_roadnetwork(&registry, &serializers);
  build.commit(tq::kelv::optional<tq::kelv::Value>());

  registerRootPackage(pkg_root);
}

}  // namespace driving::roadnetwork
