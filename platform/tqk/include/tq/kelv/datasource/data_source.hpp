// The seam to persistent stores: a model with a data source attached runs its queries
// through it.
#pragma once

#include <cstdint>
#include <memory>

#include "tq/kelv/query/reflective_query.hpp"

namespace tq::kelv::datasource {

class DataSource {
 public:
  // How a store and a model are kept in step; the values are the data-source library's.
  enum class ToModelSync : std::int32_t {};
  enum class ToDataSourceSync : std::int32_t {};
  enum class SyncTiming : std::int32_t {};

  virtual ~DataSource();
  // A new executable query bound to this data source, owned by the caller.
  virtual std::unique_ptr<query::ReflectiveQuery> createQuery() = 0;

 protected:
  DataSource() = default;
  DataSource(DataSource const&) = delete;
  DataSource& operator=(DataSource const&) = delete;
};

}  // namespace tq::kelv::datasource
