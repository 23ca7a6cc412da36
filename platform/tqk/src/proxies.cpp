// Resolution of unresolved references by the models, and its probe.
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <stdexcept>

#include "bx/i18n.hpp"
#include "platform/probe/proxies.hpp"
#include "tq/kelv/builder.hpp"
#include "tq/kelv/meta/elements.hpp"
#include "tq/kelv/model_impl.hpp"

namespace tq::kelv {

using platform::probe::Ev;
using platform::probe::journal;

// Counts and journals the request, then leaves the choice of answer to `answerOf`, which
// `peekResolveProxy` shares. Non-proxies return before either step, so they leave no record.
ModelElement Model::Impl::resolveProxy(ModelElement::Impl*, ModelElement const& proxy) {
  platform::probe::hit(platform::probe::Point::ResolveProxy);
  optional<ProxyId> const id = proxy.impl()->getProxyId();
  if (!id) {
    return proxy;  // an element that is no proxy stands for itself
  }
  journal().record(Ev::Resolve, proxy.impl());
  // Indexing creates the record when the id is new, so proxies that were never scripted are
  // counted as well.
  ProxyRecord& record = proxies_[*id];
  ++record.resolves;
  return answerOf(&record, proxy);
}

ModelElement Model::Impl::peekResolveProxy(ModelElement::Impl const*,
                                           ModelElement const& proxy) const {
  platform::probe::hit(platform::probe::Point::ResolveProxy);
  optional<ProxyId> const id = proxy.impl()->getProxyId();
  if (!id) {
    return proxy;
  }
  journal().record(Ev::Peek, proxy.impl());
  ProxyRecord& record = proxies_[*id];
  // Counted apart from resolves, so a caller can tell a mere look from a resolution of the same
  // id.
  ++record.peeks;
  return answerOf(&record, proxy);
}

// A scripted answer takes precedence over any lookup. Otherwise a local id is read as a uuid and
// searched for among this model's valid elements.
ModelElement Model::Impl::answerOf(ProxyRecord const* record, ModelElement const& proxy) const {
  // A scripted record without an answer deliberately resolves to nothing. Unlike the lookup below,
  // this one also finds an answer that has become invalid since it was scripted.
  if (record->scripted) {
    return record->answer ? findElement(*record->answer, FIND_INCLUDING_INVALID) : ModelElement();
  }
  optional<ProxyId> const id = proxy.impl()->getProxyId();
  // An id with an external part points into another model, so its uuid is not looked up in this
  // one.
  if (id->external) {
    return {};
  }
  try {
    return findElement(boost::uuids::string_generator()(bx::i18n::to_utf8(id->id.second)),
                       FIND_VALID_ONLY);
  } catch (std::runtime_error const&) {
    return {};  // not a uuid text: names nothing here
  }
}

// Stores the answer's uuid, not the element, and looks it up again at each resolution; that is why
// the answer must belong to this model. An empty answer is a script too, and differs from having
// none.
void Model::Impl::scriptProxy(ProxyId const& id, ModelElement const& answer) {
  if (answer.impl() != nullptr && answer.impl()->modelImpl() != this) {
    throw std::logic_error("a scripted answer must be an element of the resolving model");
  }
  ProxyRecord& record = proxies_[id];
  record.scripted = true;
  // Without the reset, scripting an empty answer over an earlier one would keep the old uuid.
  record.answer.reset();
  if (answer.impl() != nullptr) {
    record.answer = answer.impl()->getUuid();
  }
}

std::size_t Model::Impl::resolveCount(ProxyId const& id) const {
  // Uses find because indexing would create a record merely by asking; an unknown id counts as 0.
  auto const found = proxies_.find(id);
  return found == proxies_.end() ? 0 : found->second.resolves;
}

std::size_t Model::Impl::peekCount(ProxyId const& id) const {
  auto const found = proxies_.find(id);
  return found == proxies_.end() ? 0 : found->second.peeks;
}

// The uuid text goes into `id.second`, where `answerOf` parses it back. With `withModel` the id
// also names this element's model, and `answerOf` then no longer resolves it locally.
ProxyId ModelElement::Impl::getPersistentProxyId(bool withModel) const {
  ProxyId id{{u"", bx::i18n::to_utf16(boost::uuids::to_string(getUuid()))}, {}};
  if (withModel) {
    id.external = modelImpl()->getIdentifier();
  }
  return id;
}

// Puts a new proxy in this element's place in the target's property; this element is not itself
// converted. The proxy is created in the target's model with this element's metaclass.
void ModelElement::Impl::_convertToProxy(Impl* target, meta::Property const& property,
                                         ProxyId const& id) {
  Model const targetModel = target->getModel();
  ModelElement proxy;
  {
    std::unique_ptr<ModelElement::Builder> const builder =
        getMetaClass()->instantiateBuilder(targetModel);
    proxy = builder->doCreate(true, uuids::uuid{});
  }
  ProxyId foreign = id;
  // Whatever external part the caller passed is replaced, so the proxy refers back to the model
  // that holds this element.
  foreign.external = modelImpl()->getIdentifier();
  proxy.impl()->convertToProxy(foreign);
  // The proxy is created and converted before the target is touched, so a failure in those steps
  // leaves the reference as it was.
  target->inverseRemove(This(), property);
  try {
    target->inverseAdd(proxy, property);
  } catch (...) {
    // The target names this element again (a many-valued property at its end), so that a
    // failed conversion loses no reference.
    try {
      // A second failure is swallowed here so that the rethrow below reports the original one.
      target->inverseAdd(This(), property);
    } catch (...) {
    }
    throw;
  }
}

}  // namespace tq::kelv

namespace platform::probe {

// Builds the same id as `getPersistentProxyId(false)`, so it can serve as the key for scripts and
// counts.
tq::kelv::ProxyId localProxyIdFor(tq::kelv::ModelElement const& element) {
  std::string const text = boost::uuids::to_string(element.impl()->getUuid());
  return {{u"", bx::i18n::to_utf16(text)}, {}};
}

void turnIntoProxy(tq::kelv::ModelElement const& element, tq::kelv::ProxyId const& id) {
  element.impl()->convertToProxy(id);
}

void script(tq::kelv::Model const& model, tq::kelv::ProxyId const& id,
            tq::kelv::ModelElement const& answer) {
  model->scriptProxy(id, answer);
}

std::size_t resolveCount(tq::kelv::Model const& model, tq::kelv::ProxyId const& id) {
  return model->resolveCount(id);
}

std::size_t peekCount(tq::kelv::Model const& model, tq::kelv::ProxyId const& id) {
  return model->peekCount(id);
}

}  // namespace platform::probe
