#include "tq/kelv/model.hpp"

#include <algorithm>
#include <boost/uuid/uuid_io.hpp>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <stdexcept>
#include <string>

#include "growth.hpp"
#include "query_index.hpp"
#include "tq/kelv/datasource/data_source.hpp"
#include "tq/kelv/meta/elements.hpp"
#include "tq/kelv/model_impl.hpp"
#include "tq/kelv/value.hpp"

namespace tq::kelv {

using platform::probe::Ev;
using platform::probe::journal;

// --- Model

Model::Model(Impl* impl) noexcept : impl_(impl) {
  if (impl_ != nullptr) {
    impl_->addRef();
  }
}

Model::Model(Model const& other) noexcept : Model(other.impl_) {}

Model& Model::operator=(Model other) noexcept {
  std::swap(impl_, other.impl_);
  return *this;
}

Model::~Model() {
  if (impl_ != nullptr) {
    impl_->removeRef();
  }
}

Model Model::create(std::u16string name) {
  return Model(new Impl(std::move(name)));
}

Model::operator bool() const noexcept {
  return impl_ != nullptr && impl_->isValid();
}

// --- Freezer and Thawer

Model::Thawer Model::Freezer::thaw() {
  ++thaws_;
  return Thawer(this);
}

void Model::Freezer::requireThawed() const {
  if (isFrozen()) {
    throw std::logic_error("a frozen model was changed outside a thaw guard");
  }
}

Model::Thawer::~Thawer() {
  if (freezer_ != nullptr) {
    --freezer_->thaws_;
  }
}

// --- Transaction

Transaction::Transaction(Transaction&& other) noexcept
    : model_(std::move(other.model_)), open_(other.open_) {
  other.open_ = false;
}

Transaction::~Transaction() {
  if (open_) {
    model_->endWithoutCommit();
  }
}

void Transaction::commit(optional<Value> const&) {
  if (!open_) {
    throw std::logic_error("a transaction was committed twice");
  }
  if (model_->depth_ == 1) {
    platform::probe::hit(platform::probe::Point::TxCommit);
    model_->commitOutermost();
  } else {
    --model_->depth_;
  }
  open_ = false;
}

// --- Model::Impl

namespace {
std::u16string uuidText(uuids::uuid const& id) {
  std::string const narrow = uuids::to_string(id);
  return std::u16string(narrow.begin(), narrow.end());
}
}  // namespace

Model::Impl::Impl(std::u16string name, bool frozen)
    : ElementImpl(uuids::uuid{}),
      name_(std::move(name)),
      identifier_(uuidText(getUuid())),
      freezer_(frozen) {}

Model::Impl::~Impl() = default;

Transaction Model::Impl::beginTransaction(bool) {
  if (++depth_ == 1) {
    ++currentTx_;
  }
  journal().record(Ev::TxBegin, this, {}, depth_);
  return Transaction(Model(this));
}

void Model::Impl::indexUuids() const {
  try {
    byUuid_.reserve(bySerial_.size());
    // In serial order, so that a newer element of a uuid holds it.
    for (auto const& [serial, element] : bySerial_) {
      byUuid_[element->getUuid()] = element;
    }
  } catch (...) {
    byUuid_.clear();
    throw;
  }
  uuidsIndexed_ = true;
}

ModelElement Model::Impl::findElement(uuids::uuid const& id, FindElementBehavior behavior) const {
  if (!uuidsIndexed_) {
    indexUuids();
  }
  auto const found = byUuid_.find(id);
  if (found == byUuid_.end()) {
    return {};
  }
  if (behavior != FIND_INCLUDING_INVALID && !found->second->isValid()) {
    return {};
  }
  return ModelElement(found->second);
}

std::vector<ModelElement> Model::Impl::getElements() const {
  std::vector<ModelElement> elements;
  elements.reserve(bySerial_.size());
  for (auto const& [serial, element] : bySerial_) {
    elements.emplace_back(element);
  }
  return elements;
}

std::vector<ModelElement> Model::Impl::getTopLevelElements() const {
  std::vector<ModelElement> elements;
  for (auto const& [serial, element] : topLevel_) {
    if (element->isValid() && !element->isProxy()) {
      elements.emplace_back(element);
    }
  }
  return elements;
}

void Model::Impl::destroyAllContents() {
  std::vector<ModelElement> const elements = getElements();
  for (ModelElement const& element : elements) {
    if (element.impl()->basicContainer() == nullptr) {
      element.impl()->destroy();
    }
  }
  // Whatever a destroyed container did not take with it; elements already invalid only leave.
  for (ModelElement const& element : elements) {
    element.impl()->destroy();
    reserveDeparture(element.impl());
    depart(element.impl(), false);
  }
}

void Model::Impl::fileTopLevel(ModelElement::Impl* element, bool topLevel) noexcept {
  if (topLevel) {
    if (!element->topLevelEntry_.empty()) {
      topLevel_.insert(std::move(element->topLevelEntry_));
    }
  } else if (element->topLevelEntry_.empty()) {
    element->topLevelEntry_ = topLevel_.extract(element->serial_);
  }
}

void Model::Impl::enter(ModelElement::Impl* element) {
  platform::probe::hit(platform::probe::Point::EnterModel);
  bool const born = depth_ > 0 && !rollingBack_;
  if (born) {
    standin::reserveOneMore(born_);
  }
  std::uint64_t const serial = nextSerial_++;
  // Serials of elements that left before being filed are dropped once they are the majority,
  // so a model that is never queried does not grow its queue without bound.
  if (unfiled_.size() >= 2 * bySerial_.size() + 64) {
    std::erase_if(unfiled_, [&](std::uint64_t s) { return bySerial_.count(s) == 0; });
  }
  // First, so that a failure here changes nothing; a serial that stays queued after a later
  // failure is skipped when filing.
  unfiled_.push_back(serial);
  // Serials only grow: each goes at the end, with no search.
  auto const entered = bySerial_.emplace_hint(bySerial_.end(), serial, element);
  auto topLevel = topLevel_.end();
  try {
    // A new element has no container yet.
    topLevel = topLevel_.emplace_hint(topLevel_.end(), serial, element);
    // A newer element of the same uuid (one rebuilt after its predecessor was left in place)
    // takes the identity over.
    if (uuidsIndexed_) {
      byUuid_[element->getUuid()] = element;
    }
  } catch (...) {
    if (topLevel != topLevel_.end()) {
      topLevel_.erase(topLevel);
    }
    bySerial_.erase(entered);
    throw;
  }
  element->serial_ = serial;
  element->creationSerial_ = serial;
  touchIndexed(element);
  if (born) {
    element->addRef();
    born_.push_back(element);
    element->bornInTx_ = currentTx_;
    journal().record(Ev::Born, element);
  }
}

void Model::Impl::requireFreeUuid(uuids::uuid const& id) const {
  if (!uuidsIndexed_) {
    indexUuids();
  }
  auto const found = byUuid_.find(id);
  if (found != byUuid_.end() && found->second->isValid()) {
    tq::kelv::reportException(tqk::messages::UniquenessConstraint());
  }
}

void Model::Impl::reserveDepartureEntry() {
  standin::reserveOneMore(departed_);
}

void Model::Impl::departUndoably(ModelElement::Impl* element, bool wasValid) noexcept {
  // Room was made by reserveDeparture. The serial's entry is kept, and the top-level entry
  // parked in the element, so that putting the element back allocates nothing.
  departed_.push_back({element->This(), {}, wasValid});
  unfile(element);
  if (element->topLevelEntry_.empty()) {
    element->topLevelEntry_ = topLevel_.extract(element->serial_);
  }
  departed_.back().entry = bySerial_.extract(element->serial_);
  element->serial_ = 0;
}

void Model::Impl::leave(ModelElement::Impl* element) noexcept {
  if (element->serial_ == 0) {
    return;
  }
  unfile(element);
  if (element->topLevelEntry_.empty()) {
    topLevel_.erase(element->serial_);
  } else {
    element->topLevelEntry_ = {};
  }
  bySerial_.erase(element->serial_);
  element->serial_ = 0;
}

void Model::Impl::unfile(ModelElement::Impl* element) noexcept {
  // Released when this function returns, after the index by class is whole again: the class
  // may be an element itself, and its destruction then leaves its own model.
  meta::Class released;
  if (element->filedClass_ != nullptr) {
    auto const entry = byClass_.find(element->filedClass_);
    if (entry != byClass_.end()) {
      ClassElements& c = entry->second;
      auto const at = std::lower_bound(
          c.elements.begin(), c.elements.end(), element->serial_,
          [](auto const& entry, std::uint64_t serial) { return entry.first < serial; });
      if (at != c.elements.end() && at->second == element) {
        at->second = nullptr;
        ++c.departed;
      }
      if (c.departed == c.elements.size()) {
        released = std::move(c.type);
        byClass_.erase(entry);
      } else if (2 * c.departed > c.elements.size()) {
        std::erase_if(c.elements, [](auto const& e) { return e.second == nullptr; });
        c.departed = 0;
      }
    }
    element->filedClass_ = nullptr;
  }
  ++departures_;
  if (indexes_) {
    indexes_->remove(element);
  }
  if (uuidsIndexed_) {
    auto const found = byUuid_.find(element->getUuid());
    if (found != byUuid_.end() && found->second == element) {
      byUuid_.erase(found);
    }
  }
}

void Model::Impl::fileNewElements() const {
  for (std::uint64_t const serial : unfiled_) {
    auto const found = bySerial_.find(serial);
    if (found == bySerial_.end() || found->second->filedClass_ != nullptr) {
      continue;  // left the model before being filed, or filed by an interrupted earlier call
    }
    ModelElement::Impl* const element = found->second;
    meta::Class const& type = element->getMetaClass();
    auto const* const key = type.impl<ModelElement::Impl>();
    if (key == nullptr) {
      continue;  // an element without a class is never a candidate
    }
    auto const [entry, added] = byClass_.try_emplace(key);
    try {
      // Serials only grow, and a batch is filed in serial order, so a new element goes at the
      // end. An element that a rollback put back goes to its place, into its old entry when
      // that is still there.
      auto& elements = entry->second.elements;
      if (elements.empty() || elements.back().first < serial) {
        elements.emplace_back(serial, element);
      } else {
        auto const at = std::lower_bound(
            elements.begin(), elements.end(), serial,
            [](auto const& entry, std::uint64_t serial) { return entry.first < serial; });
        if (at != elements.end() && at->first == serial) {
          at->second = element;
          --entry->second.departed;
        } else {
          elements.emplace(at, serial, element);
        }
      }
    } catch (...) {
      if (added) {
        byClass_.erase(entry);
      }
      throw;
    }
    if (added) {
      entry->second.type = type;
    }
    element->filedClass_ = key;
  }
  unfiled_.clear();
}

void Model::Impl::forEachElementOfClass(
    meta::Class const& searchClass, bool subclasses,
    std::function<void(ModelElement::Impl&)> const& visit) const {
  fileNewElements();
  // A snapshot of the index entries, so that a visit that changes the model cannot disturb
  // the walk; the entries are the classes' own, elements are touched only when visited.
  std::vector<std::pair<std::uint64_t, ModelElement::Impl*>> snapshot;
  std::size_t classes = 0;
  for (auto const& [key, c] : byClass_) {
    if (c.type == searchClass || (subclasses && c.type->isKindOf(searchClass))) {
      snapshot.insert(snapshot.end(), c.elements.begin(), c.elements.end());
      ++classes;
    }
  }
  if (classes > 1) {
    // Back into creation order.
    std::sort(snapshot.begin(), snapshot.end(),
              [](auto const& a, auto const& b) { return a.first < b.first; });
  }
  std::uint64_t const departuresBefore = departures_;
  for (auto const& [serial, element] : snapshot) {
    if (element == nullptr) {
      continue;
    }
    if (departures_ != departuresBefore) {
      // Something left during the walk: the entry may be stale.
      auto const found = bySerial_.find(serial);
      if (found == bySerial_.end() || found->second != element) {
        continue;
      }
    }
    if (element->isValid()) {
      ModelElement const keep(element);  // alive for its visit, whatever the visit releases
      visit(*element);
    }
  }
}

namespace {
// Counted, so that testing one candidate cannot release another.
std::vector<ModelElement> validOf(std::vector<ModelElement::Impl*> const& candidates) {
  std::vector<ModelElement> found;
  found.reserve(candidates.size());
  for (ModelElement::Impl* const element : candidates) {
    if (element->isValid()) {
      found.emplace_back(element);
    }
  }
  return found;
}
}  // namespace

standin::QueryIndexes& Model::Impl::queryIndexes() const {
  fileNewElements();
  if (indexes_ && indexes_->broken()) {
    indexes_.reset();
  }
  if (!indexes_) {
    indexes_ = std::make_unique<standin::QueryIndexes>();
  }
  return *indexes_;
}

std::vector<ModelElement> Model::Impl::findInIndex(
    meta::Class const& searchClass, bool subclasses,
    std::vector<standin::Interval> const& box) const {
  return validOf(queryIndexes().find(*this, searchClass, subclasses, box));
}

std::vector<ModelElement> Model::Impl::findInIndex(meta::Class const& searchClass, bool subclasses,
                                                   meta::Property const& property,
                                                   Value const& value) const {
  return validOf(queryIndexes().find(*this, searchClass, subclasses, property, value));
}

void Model::Impl::touchIndexed(ModelElement::Impl* element) noexcept {
  // Only elements in the index: one out of it is never a candidate, and leaving is what drops
  // an element from the indexes, so one touched outside would be held past its end.
  if (indexes_ && element->serial_ != 0) {
    try {
      indexes_->touch(element);
    } catch (...) {
      indexes_.reset();  // built again, from the elements as they are, at the next query
    }
  }
}

void Model::Impl::attachDataSource(std::shared_ptr<datasource::DataSource> source) noexcept {
  dataSource_ = std::move(source);
}

void Model::Impl::resetDataSource() noexcept {
  dataSource_.reset();
}

void Model::Impl::forget(ModelElement::Impl* element) noexcept {
  if (depth_ == 0 || element->bornInTx_ != currentTx_) {
    return;
  }
  auto const found = std::find(born_.rbegin(), born_.rend(), element);
  if (found != born_.rend()) {
    born_.erase(std::next(found).base());
  }
}

void Model::Impl::capture(ModelElement::Impl* element, unsigned long propertyIndex) {
  if (depth_ == 0 || rollingBack_ || element->bornInTx_ == currentTx_) {
    return;
  }
  // Most transactions change one element or a few: those are looked for in the list, and only
  // a longer list is indexed, so that a lone setter's transaction allocates no map node.
  constexpr std::size_t listed = 8;
  std::size_t at = storages_.size();
  if (storageOf_.empty()) {
    for (std::size_t i = 0; i < storages_.size(); ++i) {
      if (storages_[i].first.impl() == element) {
        at = i;
        break;
      }
    }
  } else if (auto const found = storageOf_.find(element); found != storageOf_.end()) {
    at = found->second;
  }
  if (at == storages_.size()) {
    standin::reserveOneMore(storages_);
    std::unique_ptr<ModelElement::Impl::Storage> storage(element->createStorage());
    storage->setOldContainer(element->container(), element->containmentFeature());
    if (storages_.size() >= listed) {
      try {
        if (storageOf_.empty()) {
          for (std::size_t i = 0; i < storages_.size(); ++i) {
            storageOf_.emplace(storages_[i].first.impl(), i);
          }
        }
        storageOf_.emplace(element, at);
      } catch (...) {
        storageOf_.clear();  // a partial index would hide listed snapshots
        throw;
      }
    }
    storages_.emplace_back(element->This(), std::move(storage));
  }
  auto& storage = *storages_[at].second;
  auto& bits = storage.changedBits();
  if (propertyIndex >= bits.size()) {
    journal().record(Ev::BitOutOfRange, element, {}, static_cast<long>(propertyIndex));
    return;
  }
  if (!bits.test(propertyIndex)) {
    element->copyValue(&storage, propertyIndex);
    bits.set(propertyIndex);
    journal().record(Ev::CopyValue, element, {}, static_cast<long>(propertyIndex));
  }
}

void Model::Impl::logContainer(ModelElement::Impl* element) {
  if (depth_ == 0 || rollingBack_ || element->bornInTx_ == currentTx_) {
    return;
  }
  standin::reserveOneMore(containerLog_);
  if (!containerLogged_.insert(element).second) {
    return;
  }
  ModelElement::Impl::Containment const& old = element->containment_;
  containerLog_.push_back({element->This(), ModelElement(old.container), old.feature, old.index});
}

void Model::Impl::commitOutermost() {
  for (auto& [element, storage] : storages_) {
    storage->revertUnchanged(element.impl());
    if (journal().enabled()) {
      auto const& bits = storage->changedBits();
      std::string numbers;
      for (auto i = bits.find_first(); i != bits.npos; i = bits.find_next(i)) {
        if (!numbers.empty()) {
          numbers += ' ';
        }
        numbers += std::to_string(i);
      }
      journal().record(Ev::KeptChanges, element.impl(), numbers, static_cast<long>(bits.count()));
    }
  }
  journal().record(Ev::TxCommit, this, {}, static_cast<long>(storages_.size()));
  release();
}

void Model::Impl::endWithoutCommit() noexcept {
  if (depth_ > 1) {
    --depth_;
    journal().record(Ev::TxInnerAbort, this, {}, depth_);
    return;
  }
  rollingBack_ = true;
  for (auto it = storages_.rbegin(); it != storages_.rend(); ++it) {
    try {
      touchIndexed(it->first.impl());
      it->first.impl()->copyStateFromStorage(it->second.get());
      journal().record(Ev::Restore, it->first.impl());
    } catch (...) {
      journal().record(Ev::RollbackFailed, it->first.impl());
    }
  }
  for (auto it = containerLog_.rbegin(); it != containerLog_.rend(); ++it) {
    it->element.impl()->relinkContainer(it->container.impl(), it->feature, it->index);
  }
  for (auto it = born_.rbegin(); it != born_.rend(); ++it) {
    // Elements born together may name one another: each lets go of its references first,
    // so that no count cycle keeps them alive once the transaction releases them.
    try {
      (*it)->basicDisassociateAll();
    } catch (...) {
      journal().record(Ev::RollbackFailed, *it);
    }
    (*it)->invalidateSilently();
    leave(*it);
    journal().record(Ev::Invalidated, *it);
  }
  // After the born ones left, so that an element destroyed here takes its uuid back from one
  // created after it.
  for (auto it = departed_.rbegin(); it != departed_.rend(); ++it) {
    revive(*it);
  }
  if (rollbackHook_) {
    rollbackHook_();
  }
  rollingBack_ = false;
  journal().record(Ev::TxAbort, this, {}, static_cast<long>(born_.size()));
  release();
}

void Model::Impl::revive(Departed& departed) noexcept {
  ModelElement::Impl* const element = departed.element.impl();
  std::uint64_t const serial = departed.entry.key();
  bySerial_.insert(std::move(departed.entry));
  element->serial_ = serial;
  touchIndexed(element);
  fileTopLevel(element, element->basicContainer() == nullptr);
  try {
    unfiled_.push_back(serial);
  } catch (...) {
    journal().record(Ev::RollbackFailed, element);
  }
  // It held its uuid before: no element made after it can have been given that uuid while it
  // was valid, and the ones made in the transaction have left.
  if (uuidsIndexed_) {
    try {
      byUuid_.insert_or_assign(element->getUuid(), element);
    } catch (...) {
      // The index is built again at the next look-up.
      byUuid_.clear();
      uuidsIndexed_ = false;
    }
  }
  if (departed.wasValid) {
    element->revalidateSilently();
  }
  journal().record(Ev::Revived, element);
}

void Model::Impl::release() noexcept {
  storageOf_.clear();
  containerLogged_.clear();
  auto storages = std::move(storages_);
  auto born = std::move(born_);
  auto containerLog = std::move(containerLog_);
  storages_.clear();
  born_.clear();
  containerLog_.clear();
  depth_ = 0;
  storages.clear();
  containerLog.clear();
  for (auto* element : born) {
    element->removeRef();
  }
  // The room stays for the next transaction, unless one began while these were released.
  born.clear();
  if (storages_.empty()) {
    storages_.swap(storages);
  }
  if (born_.empty()) {
    born_.swap(born);
  }
  if (containerLog_.empty()) {
    containerLog_.swap(containerLog);
  }
  if (!departed_.empty()) [[unlikely]] {
    auto departed = std::move(departed_);
    departed_.clear();
    // Destroyed for good: the parked top-level entry goes now, the element when its last
    // handle does.
    for (Departed& d : departed) {
      if (!d.entry.empty()) {
        d.element.impl()->topLevelEntry_ = {};
      }
    }
  }
}

}  // namespace tq::kelv

// --- Probes

namespace platform::probe {

ResolutionHold::ResolutionHold(tq::kelv::Model const& model, std::int32_t n)
    : model_(model), n_(n) {
  if (model_.impl() != nullptr) {
    model_.impl()->resolutionHold_ += n_;
  }
}

ResolutionHold::~ResolutionHold() {
  if (model_.impl() != nullptr) {
    model_.impl()->resolutionHold_ -= n_;
  }
}

}  // namespace platform::probe
