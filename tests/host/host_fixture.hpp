// Tests that act as the host on the product: one host session with the package initialised
// for the suite, and a fresh "tq.kelv.Model" object for each test, whose elements they count.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <matrix/from_veltra.hpp>
#include <platform/probe/host.hpp>
#include <platform/probe/host_reporter.hpp>
#include <platform/probe/host_session.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/host/elements.hpp>
#include <string>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/model_impl.hpp>
#include <vector>
#include <vobj/classes.hpp>
#include <vobj/factory.hpp>

// A 1-by-n character array holding the code units as they are, U+0000 included (host::str
// stops at a NUL).
inline matrix::from_veltra charsOf(std::u16string const& text) {
  matrix::from_veltra a(vxCreateNumericMatrix(1, text.size(), vxCHAR_CLASS, vxREAL));
  if (!text.empty()) {
    std::memcpy(vxGetData(a.get()), text.data(), text.size() * sizeof(char16_t));
  }
  return a;
}

class HostModelTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    session = new platform::probe::host::HostSession(ROADNETWORK_PRODUCT);
    // Checked by each test: a suite whose set-up fails would otherwise show as skipped.
    ready = session->initialize().ok() &&
            session->initializePackage("driving.roadnetwork").errorId() == "ok";
  }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
    ready = false;
  }
  void SetUp() override {
    ASSERT_TRUE(ready) << "the host session did not initialise the package";
    platform::probe::host::Outcome made = session->construct("tq.kelv.Model", {});
    ASSERT_EQ(made.errorId(), "ok");
    model = std::move(made.outs.front());
    platform::probe::host::reporter().clear();
    platform::probe::host::reporter().setMode(platform::probe::host::Reporter::Mode::Return);
  }

  // Objects are bound to their elements' ElementImpl.
  static tq::kelv::ElementImpl* boundTo(vxArray_tag const* object) {
    return static_cast<tq::kelv::ElementImpl*>(
        const_cast<void*>(platform::probe::host::elementOf(object)));
  }
  tq::kelv::Model::Impl* modelImpl() const {
    return static_cast<tq::kelv::Model::Impl*>(boundTo(model.get()));
  }
  // Elements of the class (or a subclass) alive in the test's model.
  std::size_t countOf(tq::kelv::meta::Class const& type) const {
    std::size_t n = 0;
    modelImpl()->forEachElementOfClass(type, true, [&](tq::kelv::ModelElement::Impl&) { ++n; });
    return n;
  }
  // A new object of the class in the test's model, with the constructor's further inputs.
  matrix::from_veltra make(std::string const& cls, std::vector<vxArray_tag const*> more = {}) {
    more.insert(more.begin(), model.get());
    platform::probe::host::Outcome made = session->construct(cls, more);
    EXPECT_EQ(made.errorId(), "ok") << cls;
    return made.ok() ? std::move(made.outs.front()) : matrix::from_veltra();
  }

  // A property's value, which must be readable.
  static matrix::from_veltra get(vxArray_tag const* object, std::string const& name) {
    platform::probe::host::Outcome got = session->getProperty(object, name);
    EXPECT_EQ(got.errorId(), "ok") << name;
    return got.ok() ? std::move(got.outs.front()) : matrix::from_veltra();
  }
  // An object of the enumeration class over the values.
  static matrix::from_veltra enumOf(std::string const& cls,
                                    std::initializer_list<std::int32_t> values) {
    matrix::from_veltra const underlying = platform::probe::host::i32(values);
    return matrix::from_veltra(qbCreateBuiltinBasedArrayFromUnderlyingArray(
        vobj::KLSClass::getClass(vobj::internal::makeInterned(cls))->getSelfType(),
        underlying.get()));
  }
  // The first value of an enumeration object; 0 when it holds none.
  static std::int32_t enumValue(vxArray_tag const* value) {
    std::vector<std::int32_t> const values = platform::probe::host::int32s(value);
    return values.empty() ? 0 : values.front();
  }
  // The handle of class X bound to the object; the null handle when none.
  template <class X>
  static X elementOf(vxArray_tag const* object) {
    return tq::kelv::vi::elementFromHostArray<X>(object);
  }

  // First inputs that yield no usable model: an empty Model array, a Model object bound to
  // nothing, and the object of a model that was invalidated.
  struct UnusableModels {
    matrix::from_veltra empty;
    matrix::from_veltra unbound;
    matrix::from_veltra closed;
  };
  static UnusableModels unusableModels() {
    UnusableModels m{platform::probe::host::emptyOf("tq.kelv.Model"),
                     matrix::from_veltra(vobj::factory::basic::BindingRegistry::announce(
                                             nullptr, vobj::internal::makeInterned("tq.kelv.Model"))
                                             .first),
                     {}};
    platform::probe::host::Outcome made = session->construct("tq.kelv.Model", {});
    EXPECT_TRUE(made.ok());
    if (made.ok()) {
      m.closed = std::move(made.outs.front());
      platform::probe::invalidate(
          tq::kelv::Model(static_cast<tq::kelv::Model::Impl*>(boundTo(m.closed.get()))));
    }
    return m;
  }

  static inline platform::probe::host::HostSession* session = nullptr;
  static inline bool ready = false;
  matrix::from_veltra model;
};
