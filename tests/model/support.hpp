// What the model tests share: the names they use, the package's table, the journal's
// announcements and the framework errors they expect.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/model.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "expected.hpp"

namespace model_test {

using namespace driving::roadnetwork;
using model_expected::as;
using platform::probe::Ev;
using platform::probe::journal;
using platform::probe::JournalScope;
using platform::probe::Point;
using platform::probe::ScopedFault;
namespace kelv = tq::kelv;

using Elements = std::vector<kelv::ModelElement>;

inline MetaPackageZorvani const& M() {
  return MetaPackageZorvani::getInstance();
}

// The property numbers announced since the journal was cleared, in order.
inline std::vector<long> modified() {
  std::vector<long> numbers;
  for (auto const& event : journal().events()) {
    if (event.kind == Ev::Modifying) {
      numbers.push_back(event.number);
    }
  }
  return numbers;
}

// The entries of a collection as stored, in order, proxies left out.
template <class C>
Elements entries(C const& collection) {
  return collection.getAllValues();
}

// An element's own collection, writable, reached as the framework reaches a read-only one:
// through its owner's reflective read, which hands out the collection itself (nothing
// resolved, nothing copied).
template <class C>
C& writable(C const& collection) {
  kelv::Value const view = collection.getOwner()->getPropertyValue(
      collection.getCollectionProperty(),
      kelv::ModelElement::Impl::ReflectionPrivateTag::IN_MEMORY_ONLY);
  auto* const reached = dynamic_cast<C*>(static_cast<kelv::AbstractOwnedCollection*>(view.data));
  if (reached != &collection) {
    throw std::logic_error("the owner's reflective read hands out another collection");
  }
  return *reached;
}

// The raw append of a collection, bypassing every upkeep: the states loaders leave.
template <class C>
void rawAdd(kelv::ModelElement const& owner, C const& collection,
            kelv::ModelElement const& element) {
  owner.impl()->_basicAdd(&writable(collection), element);
}

template <class Tag>
using ErrorOf = foundation::core::except::Exception<Tag, std::exception, void>;

template <class Tag, class F>
void expectRaises(F&& f) {
  EXPECT_THROW(f(), ErrorOf<Tag>);
}

// A creation given no model, then an invalidated one: each refused with
// "tqk:messages"/CannotCreateWithoutModel before any transaction, no element left alive.
inline void expectRefusedWithoutUsableModel(std::string const& what,
                                            std::function<void(kelv::Model const&)> const& create) {
  kelv::Model const closed = kelv::Model::create(u"closed");
  platform::probe::invalidate(closed);
  struct Case {
    char const* what;
    kelv::Model model;
  } const cases[] = {{"empty", kelv::Model()}, {"invalidated", closed}};
  for (Case const& c : cases) {
    SCOPED_TRACE(what + ", " + c.what);
    std::size_t const live = platform::probe::liveElements();
    JournalScope const scope;
    expectRaises<tqk::messages::CannotCreateWithoutModel>([&] { create(c.model); });
    EXPECT_EQ(journal().count(Ev::TxBegin), 0u);
    EXPECT_EQ(platform::probe::liveElements(), live);
  }
}

}  // namespace model_test
