// Room for one more entry, grown geometrically: reserving first lets the insertion that
// follows a change that cannot be undone (a reference taken) not throw.
#pragma once

#include <cstddef>

namespace tq::kelv::standin {

template <class Vector>
void reserveOneMore(Vector& v) {
  if (v.size() == v.capacity()) {
    v.reserve(2 * v.capacity() + 8);
  }
}

}  // namespace tq::kelv::standin
