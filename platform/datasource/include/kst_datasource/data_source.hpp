// The data-source library: ties a model to a named store, whose data source then answers the
// model's queries.
#pragma once

#include <memory>
#include <string>
#include <tq/kelv/datasource/data_source.hpp>
#include <tq/kelv/model.hpp>

namespace kst_datasource {

class DataSource : public tq::kelv::datasource::DataSource {
 public:
  using ToModelSync = tq::kelv::datasource::DataSource::ToModelSync;
  using ToDataSourceSync = tq::kelv::datasource::DataSource::ToDataSourceSync;
  using SyncTiming = tq::kelv::datasource::DataSource::SyncTiming;

  // Attaches to `model` a data source over the store called `name`, replacing the one it had,
  // and returns it. The name is only a key: stores live in memory, one per distinct name, for
  // the process's lifetime; nothing is read or written outside it. The store's queries run on
  // the model's elements. A failure attaches nothing.
  static std::shared_ptr<DataSource> create(std::u16string const& name,
                                            tq::kelv::Model const& model, ToModelSync toModel,
                                            ToDataSourceSync toDataSource, SyncTiming timing);

  // The store it reads, the same object for every data source made with one name.
  void const* store() const noexcept { return store_.get(); }
  std::u16string const& storeName() const noexcept { return *store_; }

  std::unique_ptr<tq::kelv::query::ReflectiveQuery> createQuery() override;

 private:
  DataSource(std::shared_ptr<std::u16string const> store, tq::kelv::Model::Impl* model) noexcept
      : store_(std::move(store)), model_(model) {}

  std::shared_ptr<std::u16string const> store_;
  // Not counted: the model holds its data source and outlives its queries.
  tq::kelv::Model::Impl* model_;
};

}  // namespace kst_datasource
