// What the model tests share: the names they use, the package's table, the journal's
// announcements and the framework errors they expect.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/model.hpp>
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

template <class Tag>
using ErrorOf = foundation::core::except::Exception<Tag, std::exception, void>;

template <class Tag, class F>
void expectRaises(F&& f) {
  EXPECT_THROW(f(), ErrorOf<Tag>);
}

}  // namespace model_test
