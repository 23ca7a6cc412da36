// The backing-store manager: attaches its model to a named store and finds nodes, objects,
// roads and segments by box and by identifier through queries over that model. A query runs
// through the model's data source when it has one, else over the elements in memory; the
// order of several matches is the query engine's.
#include <algorithm>
#include <kst_datasource/data_source.hpp>
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/query.hpp>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/model_impl.hpp>

#include "road_sequences.hpp"

namespace driving::roadnetwork {

namespace {

namespace query = tq::kelv::query;
using kst_datasource::DataSource;

// The options of the two attachments.
struct SyncOptions {
  DataSource::ToModelSync toModel;
  DataSource::ToDataSourceSync toDataSource;
  DataSource::SyncTiming timing;
};
constexpr SyncOptions attachToStore{DataSource::ToModelSync{0}, DataSource::ToDataSourceSync{1},
                                    DataSource::SyncTiming{0}};
constexpr SyncOptions attachToModelAndStore{
    DataSource::ToModelSync{2}, DataSource::ToDataSourceSync{1}, DataSource::SyncTiming{0}};

void attach(tq::kelv::Model const& model, std::u16string const& name, SyncOptions options) {
  // The name is passed on as it is: to the data-source library it is an opaque key.
  DataSource::create(name, model, options.toModel, options.toDataSource, options.timing);
}

template <class X, class T>
using Constraint = query::PropertyOperationValueConstraint<T, query::MetaclassAttachment<X>>;

template <class X>
void appendResults(query::Query<X> const& q, std::vector<X>& found) {
  for (auto it = q.results({0, 0}, tq::kelv::Model()); !it.atEnd(); it.advance()) {
    found.push_back(it.current());
  }
}

// The elements of X inside the box on X's position terms, each axis's upper bound first.
template <class X>
std::vector<X> findInBox(tq::kelv::Model const& model, double xMin, double xMax, double yMin,
                         double yMax) {
  query::Query<X> q(model);
  q.constrain(Constraint<X, double>{{}, X::positionX().getProperty(), query::UPPER_BOUND, xMax})
      .constrain(Constraint<X, double>{{}, X::positionX().getProperty(), query::LOWER_BOUND, xMin})
      .constrain(Constraint<X, double>{{}, X::positionY().getProperty(), query::UPPER_BOUND, yMax})
      .constrain(Constraint<X, double>{{}, X::positionY().getProperty(), query::LOWER_BOUND, yMin});
  std::vector<X> found;
  appendResults(q, found);
  return found;
}

// For each value in order, the elements of X whose identifier term equals it: one query per
// value, none for an empty list.
template <class X, class Term>
std::vector<X> findByValues(tq::kelv::Model const& model, Term const& term,
                            std::vector<unsigned long> const& values) {
  std::vector<X> found;
  for (unsigned long const value : values) {
    query::Query<X> q(model);
    q.constrain(Constraint<X, unsigned long>{{}, term.getProperty(), query::EQUALS, value});
    appendResults(q, found);
  }
  return found;
}

// Orders roads by creation: stable across runs and builds, unlike their addresses.
struct ByCreation {
  bool operator()(Road const& a, Road const& b) const noexcept {
    return a.impl()->getCreationSerial() < b.impl()->getCreationSerial();
  }
};

}  // namespace

void BackingStoreManager::Impl::attachAndSyncWithDataStore(std::u16string const& databaseName) {
  attach(getModel(), databaseName, attachToStore);
}

void BackingStoreManager::Impl::attachAndSyncWithModelAndDatasource(
    std::u16string const& databaseName) {
  attach(getModel(), databaseName, attachToModelAndStore);
}

void BackingStoreManager::Impl::resetDataSource() {
  getModel()->resetDataSource();
}

void BackingStoreManager::Impl::destroyAllContents() {
  // This manager is destroyed too; the handle keeps it alive until the call returns.
  BackingStoreManager const self(this);
  tq::kelv::Model const model = getModel();
  model->destroyAllContents();
}

std::vector<unsigned long> BackingStoreManager::Impl::findRoadIDsByNodeLocation(double xMin,
                                                                                double xMax,
                                                                                double yMin,
                                                                                double yMax) {
  std::vector<Road> const roads = findRoadsByNodeLocation(xMin, xMax, yMin, yMax);
  std::vector<unsigned long> ids;
  ids.reserve(roads.size());
  for (Road const& road : roads) {
    ids.push_back(road->getID());
  }
  return ids;
}

std::vector<Road> BackingStoreManager::Impl::findRoadsByNodeLocation(double xMin, double xMax,
                                                                     double yMin, double yMax) {
  std::vector<Road> roads;
  for (Node const& node : findNodesByLocation(xMin, xMax, yMin, yMax)) {
    if (node->hasIncomingRoads()) {
      operations::forEachRoad(node->getIncomingRoads(),
                              [&](Road const& road) { roads.push_back(road); });
    }
    if (node->hasOutgoingRoads()) {
      operations::forEachRoad(node->getOutgoingRoads(),
                              [&](Road const& road) { roads.push_back(road); });
    }
  }
  // Each road once, whichever nodes and in whatever order it was reached through.
  std::sort(roads.begin(), roads.end(), ByCreation{});
  roads.erase(std::unique(roads.begin(), roads.end(),
                          [](Road const& a, Road const& b) { return a.impl() == b.impl(); }),
              roads.end());
  return roads;
}

std::vector<Node> BackingStoreManager::Impl::findNodesByLocation(double xMin, double xMax,
                                                                 double yMin, double yMax) {
  return findInBox<Node>(getModel(), xMin, xMax, yMin, yMax);
}

std::vector<Object> BackingStoreManager::Impl::findObjectsByLocation(double xMin, double xMax,
                                                                     double yMin, double yMax) {
  return findInBox<Object>(getModel(), xMin, xMax, yMin, yMax);
}

std::vector<Node> BackingStoreManager::Impl::findNodeByIDs(
    std::vector<unsigned long> const& value) {
  return findByValues<Node>(getModel(), Node::iD(), value);
}

std::vector<Road> BackingStoreManager::Impl::findRoadByIDs(
    std::vector<unsigned long> const& value) {
  return findByValues<Road>(getModel(), Road::iD(), value);
}

std::vector<Road> BackingStoreManager::Impl::findRoadByDSIDs(
    std::vector<unsigned long> const& value) {
  return findByValues<Road>(getModel(), Road::dSID(), value);
}

std::vector<RoadSegment> BackingStoreManager::Impl::findRoadSegmentByIDs(
    std::vector<unsigned long> const& value) {
  return findByValues<RoadSegment>(getModel(), RoadSegment::iD(), value);
}

std::vector<Object> BackingStoreManager::Impl::findObjectByIDs(
    std::vector<unsigned long> const& value) {
  return findByValues<Object>(getModel(), Object::iD(), value);
}

}  // namespace driving::roadnetwork
