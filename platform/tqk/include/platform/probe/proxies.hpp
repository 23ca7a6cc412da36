// Test probe: unresolved references. Tests make proxies of their own element classes, script
// what they resolve to and count the resolutions.
#pragma once

#include <cstddef>
#include <tq/kelv/model.hpp>
#include <tq/kelv/proxy.hpp>
#include <utility>

namespace platform::probe {

// The id of a local proxy that resolves, unscripted, to `element`.
tq::kelv::ProxyId localProxyIdFor(tq::kelv::ModelElement const& element);
// Makes an element a proxy standing for `id`; it keeps its class, uuid and valid flag.
void turnIntoProxy(tq::kelv::ModelElement const& element, tq::kelv::ProxyId const& id);
// A new proxy, made as `make(model)` makes an element of its class.
template <class H, class Make>
H makeProxy(tq::kelv::Model const& model, tq::kelv::ProxyId const& id, Make&& make) {
  H proxy = std::forward<Make>(make)(model);
  turnIntoProxy(proxy, id);
  return proxy;
}
// From now on `id` resolves in `model` to `answer`: an element of that model, an invalid
// element, another proxy, or nothing (an empty handle).
void script(tq::kelv::Model const& model, tq::kelv::ProxyId const& id,
            tq::kelv::ModelElement const& answer);
// Resolutions of `id` in `model`: loads (resolveProxy) and looks (peekResolveProxy).
std::size_t resolveCount(tq::kelv::Model const& model, tq::kelv::ProxyId const& id);
std::size_t peekCount(tq::kelv::Model const& model, tq::kelv::ProxyId const& id);

}  // namespace platform::probe
