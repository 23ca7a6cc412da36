// The seam to persistent stores: a model with a data source attached runs its queries
// through it.
#pragma once

#include <memory>

#include "tq/kelv/query/reflective_query.hpp"

namespace tq::kelv::datasource {

class DataSource {
 public:
  virtual ~DataSource();
  // A new executable query bound to this data source, owned by the caller.
  virtual std::unique_ptr<query::ReflectiveQuery> createQuery() = 0;

 protected:
  DataSource() = default;
  DataSource(DataSource const&) = delete;
  DataSource& operator=(DataSource const&) = delete;
};

}  // namespace tq::kelv::datasource
