// Test probe: counts and knobs of the model framework stand-in.
#pragma once

#include <cstddef>

namespace tq::kelv {
class Model;
class ModelElement;
}  // namespace tq::kelv

namespace platform::probe {

// Elements alive in the process, of every model, meta elements included.
std::size_t liveElements();
// Meta elements alive in the process, the registry's own bootstrap types included.
std::size_t liveMetaElements();
// Clears an element's valid flag and nothing else.
void invalidate(tq::kelv::ModelElement const& element);
// Clears a model's valid flag, as closing it would; its elements stay.
void invalidate(tq::kelv::Model const& model);

}  // namespace platform::probe
