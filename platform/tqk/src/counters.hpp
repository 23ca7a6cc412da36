// Internal counters behind the probes.
#pragma once

#include <atomic>
#include <cstddef>

namespace tq::kelv::standin {

inline std::atomic<std::size_t> liveElementCount{0};
inline std::atomic<std::size_t> liveMetaElementCount{0};
// While positive, in-memory queries are answered by the scan alone.
inline std::atomic<int> scanOnlyQueries{0};

}  // namespace tq::kelv::standin
