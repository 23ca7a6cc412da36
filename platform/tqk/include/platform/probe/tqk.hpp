// Test probe: counts and knobs of the model framework stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tq/kelv/model.hpp"

namespace platform::probe {

// Elements alive in the process, of every model, meta elements included.
std::size_t liveElements();
// Meta elements alive in the process, the registry's own bootstrap types included.
std::size_t liveMetaElements();
// Clears an element's valid flag and nothing else.
void invalidate(tq::kelv::ModelElement const& element);
// Clears a model's valid flag, as closing it would; its elements stay.
void invalidate(tq::kelv::Model const& model);

// Raises a model's resolution counter by `n` for the guard's lifetime, as a bulk load would.
// Nothing for an empty model.
class ResolutionHold {
 public:
  ResolutionHold(tq::kelv::Model const& model, std::int32_t n);
  ~ResolutionHold();
  ResolutionHold(ResolutionHold const&) = delete;
  ResolutionHold& operator=(ResolutionHold const&) = delete;

 private:
  tq::kelv::Model model_;
  std::int32_t n_;
};

// For the guard's lifetime, the in-memory engine answers every query by testing each element of
// its classes, as it did before it had indexes: the reference that indexed answers are checked
// against. Guards nest.
class ScanOnlyQueries {
 public:
  ScanOnlyQueries();
  ~ScanOnlyQueries();
  ScanOnlyQueries(ScanOnlyQueries const&) = delete;
  ScanOnlyQueries& operator=(ScanOnlyQueries const&) = delete;
};

// Installs an element hook (ElementImpl::m_callback) that records each call, in order, for
// the recorder's lifetime; the hook in place before comes back afterwards. One at a time.
class CallbackRecorder {
 public:
  struct Call {
    tq::kelv::ElementImpl const* element;
    tq::kelv::AbstractOwnedCollection const* collection;
    friend bool operator==(Call const&, Call const&) = default;
  };

  CallbackRecorder();
  ~CallbackRecorder();
  CallbackRecorder(CallbackRecorder const&) = delete;
  CallbackRecorder& operator=(CallbackRecorder const&) = delete;

  std::vector<Call> const& calls() const { return calls_; }

 private:
  std::vector<Call> calls_;
  tq::kelv::ElementImpl::Callback previous_;
};

}  // namespace platform::probe
