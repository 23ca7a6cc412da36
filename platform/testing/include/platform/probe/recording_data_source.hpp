// Test probe: a data source that records what its queries are given and answers through the
// in-memory engine over its model, or with scripted rows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <tq/kelv/datasource/data_source.hpp>
#include <tq/kelv/model.hpp>
#include <tq/kelv/value.hpp>
#include <vector>

namespace platform::probe {

class RecordingDataSource : public tq::kelv::datasource::DataSource {
 public:
  struct Constraint {
    tq::kelv::meta::Property property;
    std::int32_t operation;
    tq::kelv::Value value;
  };
  struct Window {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
  };
  using Row = std::vector<tq::kelv::ModelElement>;

  // The model is not counted, since it holds its data source; it must outlive the queries.
  explicit RecordingDataSource(tq::kelv::Model const& model) : model_(model.impl()) {}

  std::unique_ptr<tq::kelv::query::ReflectiveQuery> createQuery() override;

  // From now on queries answer these rows, in order, whatever their constraints; a scripted
  // empty row is delivered as it is.
  void script(std::vector<Row> rows) { scripted_ = std::move(rows); }

  int queriesCreated() const { return created_; }
  // Every constraint and window given to its queries, in order.
  std::vector<Constraint> const& constraints() const { return constraints_; }
  std::vector<Window> const& windows() const { return windows_; }

 private:
  friend class RecordingQuery;
  tq::kelv::Model::Impl* model_;
  std::optional<std::vector<Row>> scripted_;
  int created_ = 0;
  std::vector<Constraint> constraints_;
  std::vector<Window> windows_;
};

}  // namespace platform::probe
