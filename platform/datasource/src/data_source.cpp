/*
 * Gives a model a data source whose queries run on the model's own elements and leave a trace in
 * the probe journal. create looks up or makes the store for the name, builds the data source over
 * it and attaches it to the model; createQuery then wraps a native in-memory query in a
 * StoreQuery. The map of stores is shared by all callers and guarded by a mutex.
 */
#include "kst_datasource/data_source.hpp"

#include <bx/i18n.hpp>
#include <map>
#include <mutex>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/query/reflective_query.hpp>

namespace kst_datasource {

using namespace tq::kelv;
using platform::probe::Ev;

namespace {

// The stores by name; a store is its name, since its contents are the models' own elements.
std::shared_ptr<std::u16string const> storeNamed(std::u16string const& name) {
  static std::mutex mutex;
  static std::map<std::u16string, std::shared_ptr<std::u16string const>> stores;
  // Held over both lookup and insertion, so that two threads asking first for one name get the
  // same store.
  std::lock_guard const lock(mutex);
  // A new name inserts a null pointer, filled just below; should that allocation throw, the null
  // entry stays and the next call fills it.
  auto& store = stores[name];
  if (!store) {
    store = std::make_shared<std::u16string const>(name);
  }
  return store;
}

// Passes everything on to an in-memory query over the model and journals each constraint
// (subject: the data source; text: the property's name; number: the operator).
class StoreQuery : public query::ReflectiveQuery {
 public:
  StoreQuery(DataSource const& source, Model const& model)
      : source_(source), engine_(query::createNativeQuery()) {
    engine_->setModel(model);
  }
  void setModel(Model const& model) override { engine_->setModel(model); }
  void setWindowFirst(std::uint64_t first) override { engine_->setWindowFirst(first); }
  void setWindowSecond(std::uint64_t second) override { engine_->setWindowSecond(second); }
  void addSearchClass(meta::Class const& searchClass, query::SearchClassMatchMode mode) override {
    engine_->addSearchClass(searchClass, mode);
  }
  void addConstraint(meta::Property const& property, std::int32_t operation, Value const& value,
                     query::SearchClassToken token) override {
    engine_->addConstraint(property, operation, value, token);
    // Recorded after the engine took it, so a constraint that makes the engine throw leaves no
    // entry.
    platform::probe::journal().record(Ev::DataSourceConstraint, &source_,
                                      bx::i18n::to_utf8(property->getName()), operation);
  }
  std::unique_ptr<ResultIterator> execute(
      std::vector<query::SearchClassToken> const& tokens) override {
    return engine_->execute(tokens);
  }

 private:
  DataSource const& source_;
  std::unique_ptr<query::ReflectiveQuery> engine_;
};

}  // namespace

std::shared_ptr<DataSource> DataSource::create(std::u16string const& name, Model const& model,
                                               ToModelSync toModel, ToDataSourceSync toDataSource,
                                               SyncTiming timing) {
  platform::probe::hit(platform::probe::Point::DataSourceCreate);
  if (!model) {
    reportException(tqk::query::NoModel());
  }
  // The constructor is private, which rules out make_shared.
  std::shared_ptr<DataSource> source(new DataSource(storeNamed(name), model.impl()));
  // The name "S" with enum values 0, 1 and 2 is recorded as "S|0 1 2".
  platform::probe::journal().record(Ev::DataSourceCreate, model.impl(),
                                    bx::i18n::to_utf8(name) + '|' +
                                        std::to_string(static_cast<int>(toModel)) + ' ' +
                                        std::to_string(static_cast<int>(toDataSource)) + ' ' +
                                        std::to_string(static_cast<int>(timing)));
  // Last, so that a throw in a step above leaves the model's present data source in place.
  model->attachDataSource(source);
  return source;
}

std::unique_ptr<query::ReflectiveQuery> DataSource::createQuery() {
  return std::make_unique<StoreQuery>(*this, Model(model_));
}

}  // namespace kst_datasource
