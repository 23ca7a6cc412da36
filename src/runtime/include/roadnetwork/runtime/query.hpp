// Typed model queries: `Query<X>` finds the elements of class X (and its subclasses) whose
// properties satisfy its constraints, in memory or through the model's data source, and hands
// them out one at a time as X handles. Also the query terms that name one property of a class.
//
// X is a handle class: derived from tq::kelv::ModelElement, with a nested `Impl` (its element
// implementation), a counting constructor from `X::Impl*`, `X::metaClass()`, and a nested
// `Constrainables` made from a (query, match mode) pair.
#pragma once

#include <cstdint>
#include <memory>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <tq/kelv/datasource/data_source.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/query/abstract_query.hpp>
#include <tq/kelv/query/reflective_query.hpp>
#include <tq/kelv/query/types.hpp>
#include <utility>
#include <vector>

namespace tq::kelv::query {

// A term: one property of a class, for use in constraints. `Many` is false for every term the
// library makes. The property may be empty (a slot the metamodel left empty).
template <class T, class A, bool Many>
class AbstractConstrainable {
 public:
  AbstractConstrainable(A const& attachment, meta::Property property)
      : attachment_(attachment), property_(std::move(property)) {}
  virtual ~AbstractConstrainable() = default;

  A const& getAttachment() const noexcept { return attachment_; }
  meta::Property const& getProperty() const noexcept { return property_; }

 private:
  A attachment_;
  meta::Property property_;
};

// A term of a single-valued attribute of type T.
template <class T, class A, bool Many, class Enable>
class ConstrainableWithAttachment : public AbstractConstrainable<T, A, Many> {
 public:
  using AbstractConstrainable<T, A, Many>::AbstractConstrainable;
};

// A term of a reference property whose elements are of class Y.
template <class Y, class A>
class ConstrainableRelationWithAttachment : public AbstractConstrainable<Y, A, false> {
 public:
  using AbstractConstrainable<Y, A, false>::AbstractConstrainable;
};

template <class X>
class Query : public AbstractQuery {
 public:
  template <class Y>
  class ResultIterator;

  // Seeks X and its subclasses; runs through the data source when the model has one.
  explicit Query(Model const& model)
      : AbstractQuery(model),
        constrainables_(
            std::pair<AbstractQuery&, SearchClassMatchMode const>(*this, CLASS_AND_SUBCLASSES)),
        mode_(DATA_SOURCE_IF_ATTACHED) {}

  // Adds `property operation value` to the query. The property's type must be the primitive
  // type of T ("Real" for double; "UInteger64", or an enumeration compared by its value, for
  // unsigned long): otherwise
  // "tqk:messages"/CannotCastIncompatibleTypes names the property's type. An empty property
  // raises "tqk:messages"/InvalidValue. A refused constraint is not added.
  template <class T, class A>
  Query& constrain(PropertyOperationValueConstraint<T, A> const& constraint) {
    meta::Property const property = constraint.property;
    if (!property) {
      reportException(tqk::messages::InvalidValue());
    }
    // Boxed with the property's type, then checked against T.
    Value const value = Value::createPrimitiveValue<T>(property, constraint.value);
    getDefinition().addConstraint(property, constraint.operation, value,
                                  constrainables_.getSearchClassToken());
    return *this;
  }

  // A new executable query: in memory for mode 0, and for mode 1 when the model has no data
  // source; otherwise made by the data source, which must exist. A valid `model` replaces the
  // query's own model for good; an empty one means the query's own.
  // Raises "tqk:query"/NoModel when neither is valid, "tqk:query"/NoDataSourceForQuery when a
  // data source is required and there is none.
  std::unique_ptr<ReflectiveQuery> createReflectiveQuery(QueryMode mode, Model const& model) const {
    QueryDefinition& definition = getDefinition();
    if (model) {
      definition.setModel(model);
    } else if (!definition.getModel()) {
      reportException(tqk::query::NoModel());
    }
    datasource::DataSource* const source = definition.getModel()->getDataSource();
    std::unique_ptr<ReflectiveQuery> executable;
    if (mode == IN_MEMORY || (mode == DATA_SOURCE_IF_ATTACHED && source == nullptr)) {
      executable = createNativeQuery();
      executable->setModel(definition.getModel());
    } else if (source == nullptr) {
      reportException(tqk::query::NoDataSourceForQuery());
    } else {
      executable = source->createQuery();
    }
    definition.handTo(*executable);
    return executable;
  }

  // Runs the query and returns an iterator on its first result, or at its end.
  ResultIterator<X> results(ResultWindow const& window, Model const& model) const {
    std::unique_ptr<ReflectiveQuery> executable = createReflectiveQuery(mode_, model);
    executable->setWindowFirst(window.first);
    executable->setWindowSecond(window.second);
    std::shared_ptr<ReflectiveQuery::ResultIterator> cursor =
        executable->execute({constrainables_.getSearchClassToken()});
    ResultIterator<X> iterator(std::move(executable), std::move(cursor));
    iterator.advance();
    return iterator;
  }

 private:
  typename X::Constrainables constrainables_;
  QueryMode mode_;
};

// Owns the executable query and shares its cursor; its current element is empty at the end.
// Destroyed in reverse order of its fields: the current element, the cursor, the query.
template <class X>
template <class Y>
class Query<X>::ResultIterator {
 public:
  ResultIterator(ResultIterator&&) noexcept = default;
  ResultIterator& operator=(ResultIterator&&) = delete;

  Y const& current() const noexcept { return current_; }
  bool atEnd() const noexcept { return current_.impl() == nullptr; }

  // Moves to the next result; at the end it lets go of the cursor and stays there. A row
  // that comes empty ends the iteration. The element is taken without a type test: the
  // engine delivers elements of the search class only. A failure changes nothing.
  void advance() {
    if (!cursor_) {
      return;
    }
    std::vector<ModelElement> row;
    if (cursor_->next(row) && !row.empty() && row.front().impl() != nullptr) {
      current_ = Y(static_cast<typename Y::Impl*>(row.front().impl()));
    } else {
      cursor_.reset();
      current_ = Y();
    }
  }

 private:
  friend class Query<X>;
  ResultIterator(std::unique_ptr<ReflectiveQuery> query,
                 std::shared_ptr<ReflectiveQuery::ResultIterator> cursor) noexcept
      : query_(std::move(query)), cursor_(std::move(cursor)) {}

  std::unique_ptr<ReflectiveQuery> query_;
  std::shared_ptr<ReflectiveQuery::ResultIterator> cursor_;
  Y current_;
};

}  // namespace tq::kelv::query
