/*
 * Hands out queries that note their constraints and windows in the data source that made them,
 * while an in-memory engine does the actual work. Executing a query asks the engine, unless rows
 * were scripted; then a cursor replays those rows instead.
 */
#include "platform/probe/recording_data_source.hpp"

#include "tq/kelv/model_impl.hpp"

namespace platform::probe {

using namespace tq::kelv;

namespace {

class ScriptedCursor : public query::ReflectiveQuery::ResultIterator {
 public:
  explicit ScriptedCursor(std::vector<RecordingDataSource::Row> rows) : rows_(std::move(rows)) {}
  bool next(std::vector<ModelElement>& row) override {
    // Cleared first, so the end of the rows leaves the caller an empty row along with false.
    row.clear();
    if (at_ == rows_.size()) {
      return false;
    }
    row = rows_[at_++];
    return true;
  }

 private:
  std::vector<RecordingDataSource::Row> rows_;
  std::size_t at_ = 0;
};

}  // namespace

// Records, then passes everything on to an in-memory query over the data source's model.
class RecordingQuery : public query::ReflectiveQuery {
 public:
  explicit RecordingQuery(RecordingDataSource& source)
      : source_(source), engine_(query::createNativeQuery()) {
    // The engine starts on the data source's model, so a query works without a call to setModel.
    engine_->setModel(Model(source.model_));
    // Each query opens its own entry, so one given no window still shows up as 0 and 0.
    source_.windows_.emplace_back();
  }

  void setModel(Model const& model) override { engine_->setModel(model); }
  void setWindowFirst(std::uint64_t first) override {
    engine_->setWindowFirst(first);
    source_.windows_.back().first = first;
  }
  void setWindowSecond(std::uint64_t second) override {
    engine_->setWindowSecond(second);
    source_.windows_.back().second = second;
  }
  void addSearchClass(meta::Class const& searchClass, query::SearchClassMatchMode mode) override {
    engine_->addSearchClass(searchClass, mode);
  }
  void addConstraint(meta::Property const& property, std::int32_t operation, Value const& value,
                     query::SearchClassToken token) override {
    // The engine goes first: if it throws, the constraint is not recorded.
    engine_->addConstraint(property, operation, value, token);
    source_.constraints_.push_back({property, operation, value});
  }
  std::unique_ptr<ResultIterator> execute(
      std::vector<query::SearchClassToken> const& tokens) override {
    // Tests whether a script was set, not whether it has rows: an empty script yields no rows
    // rather than the engine's. The cursor gets a copy, so each execution starts at the first row
    // and a later script leaves it alone.
    if (source_.scripted_) {
      return std::make_unique<ScriptedCursor>(*source_.scripted_);
    }
    return engine_->execute(tokens);
  }

 private:
  // Written to by the query's setters, so the data source must outlive its queries.
  RecordingDataSource& source_;
  std::unique_ptr<query::ReflectiveQuery> engine_;
};

std::unique_ptr<query::ReflectiveQuery> RecordingDataSource::createQuery() {
  auto query = std::make_unique<RecordingQuery>(*this);
  ++created_;
  return query;
}

}  // namespace platform::probe
