// The in-memory query engine.
#include <algorithm>
#include <cmath>
#include <compare>
#include <foundation/core/except/except.hpp>
#include <limits>
#include <platform/probe/faults.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <string>
#include <utility>

#include "counters.hpp"
#include "query_checks.hpp"
#include "query_index.hpp"
#include "tq/kelv/model_impl.hpp"
#include "tq/kelv/query/reflective_query.hpp"

namespace tq::kelv::query {
namespace {

using standin::Payload;

// Both pointers must be non-null and point to the type that `payload` names, since they are cast
// unchecked. An unordered result satisfies neither bound test in `holds`, so a NaN on either side,
// or a payload with no order, fails lower and upper bounds alike.
std::partial_ordering order(Payload payload, void const* a, void const* b) {
  switch (payload) {
    case Payload::Real:
      return *static_cast<double const*>(a) <=> *static_cast<double const*>(b);
    case Payload::UInteger64:
      return *static_cast<std::uint64_t const*>(a) <=> *static_cast<std::uint64_t const*>(b);
    // Narrowing restores the sign: a payload with all 64 bits set becomes -1 and sorts below 0,
    // whereas the unsigned comparison used for UInteger64 would rank it as the largest value.
    case Payload::Enumeration:
      // The 32-bit value, sign-extended into the 64-bit payload.
      return static_cast<std::int32_t>(*static_cast<std::uint64_t const*>(a)) <=>
             static_cast<std::int32_t>(*static_cast<std::uint64_t const*>(b));
    // Strings compare by UTF-16 code unit, with no locale or case folding: "Z" (0x5A) comes before
    // "a" (0x61).
    case Payload::String:
      return *static_cast<std::u16string const*>(a) <=> *static_cast<std::u16string const*>(b);
    case Payload::Boolean:
      return *static_cast<bool const*>(a) <=> *static_cast<bool const*>(b);
    case Payload::Unordered:
      break;
  }
  return std::partial_ordering::unordered;
}

// `payload` is worked out once, when the constraint is added, so testing an element needs no type
// lookup. `token` ties the constraint to one search class; `matches` picks its constraints by it.
struct Constraint {
  meta::Property property;
  std::int32_t operation;
  Value value;
  Payload payload;
  SearchClassToken token;
};

bool holds(ModelElement::Impl const& element, Constraint const& c) {
  Value actual;
  try {
    actual = element.getPropertyValue(c.property,
                                      ModelElement::Impl::ReflectionPrivateTag::PUBLIC_ACCESS);
  } catch (foundation::core::except::IMsgIDException const&) {
    return false;  // the element does not answer the property
  }
  if (c.operation == EQUALS) {
    return actual.equals(c.value);
  }
  // `order` casts raw pointers by the payload derived from the constraint's value, so the
  // element's value must have that same type and hold a single non-null datum. The constraint's
  // own value passed the same tests in `checkConstraint`.
  if (!(actual.meta.type == c.value.meta.type) || actual.meta.flags != VALUE_SINGLE ||
      actual.data == nullptr) {
    return false;
  }
  std::partial_ordering const o = order(c.payload, actual.data, c.value.data);
  // Both bounds are inclusive: a lower bound of 5.0 accepts 5.0. Whatever is not LOWER_BOUND is
  // UPPER_BOUND here, because `checkConstraint` admits three operations and EQUALS has returned
  // above.
  return c.operation == LOWER_BOUND ? std::is_gteq(o) : std::is_lteq(o);
}

// The closed intervals that the real-valued bounds of one search class set on the first two
// properties they name, in the order the constraints were added; empty when there are none.
// `empty` is set when a NaN bound lets no element through.
std::vector<kelv::standin::Interval> boxOf(std::vector<Constraint const*> const& own, bool& empty) {
  std::vector<kelv::standin::Interval> box;
  empty = false;
  for (Constraint const* c : own) {
    if (c->operation == EQUALS || c->payload != Payload::Real) {
      continue;
    }
    double const bound = *static_cast<double const*>(c->value.data);
    // Tested before the two-property limit, so a NaN on a third property counts too. The interval
    // itself is unharmed, as std::max and std::min keep their first argument when the second is
    // NaN.
    if (std::isnan(bound)) {
      empty = true;
    }
    auto at = std::find_if(box.begin(), box.end(), [&](kelv::standin::Interval const& i) {
      return i.property == c->property;
    });
    if (at == box.end()) {
      // With bounds on x, y and z in that order, z gets no interval, while a later bound on x
      // still narrows the one it has.
      if (box.size() == 2) {
        continue;  // tested on the candidates only
      }
      // Starting from the whole line lets a one-sided bound stand alone: x >= 4 yields [4,
      // +infinity].
      box.push_back({c->property, -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::infinity()});
      at = std::prev(box.end());
    }
    if (c->operation == LOWER_BOUND) {
      at->lo = std::max(at->lo, bound);
    } else {
      at->hi = std::min(at->hi, bound);
    }
  }
  return box;
}

// Rows are the combinations of one match per column, the last column varying fastest.
class NativeCursor : public ReflectiveQuery::ResultIterator {
 public:
  // `skip` and `limit` count valid rows, and a limit of 0 means no limit. Columns of 2 and 3
  // elements give six rows, with indices (0,0), (0,1), (0,2), (1,0), (1,1), (1,2).
  NativeCursor(std::vector<std::vector<ModelElement>> columns, std::uint64_t skip,
               std::uint64_t limit)
      : columns_(std::move(columns)), at_(columns_.size(), 0), skip_(skip), limit_(limit) {}

  // The limit is tested before `step`, so the position stops moving once enough rows are
  // delivered. `row` is cleared first and stays empty when false is returned.
  bool next(std::vector<ModelElement>& row) override {
    platform::probe::hit(platform::probe::Point::CursorNext);
    row.clear();
    while ((limit_ == 0 || delivered_ < limit_) && step()) {
      if (!rowIsValid()) {
        continue;  // an element was invalidated since the run
      }
      // Skipping comes after the validity test, so invalid rows use up none of it: with a skip of
      // 2 and an invalid first row, the fourth combination is the first delivered.
      if (skip_ > 0) {
        --skip_;
        continue;
      }
      row.reserve(columns_.size());
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        row.push_back(columns_[i][at_[i]]);
      }
      ++delivered_;
      return true;
    }
    return false;
  }

 private:
  bool rowIsValid() const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (!columns_[i][at_[i]]) {
        return false;
      }
    }
    return true;
  }

  // Moves to the next combination; false once they are exhausted.
  bool step() {
    if (done_) {
      return false;
    }
    // The first call moves nothing, because the zeros in `at_` already name the first combination.
    // No columns, or one empty column, means no rows at all, and index 0 must not be read then.
    if (!begun_) {
      begun_ = true;
      done_ = columns_.empty() || std::any_of(columns_.begin(), columns_.end(),
                                              [](auto const& c) { return c.empty(); });
      return !done_;
    }
    // Counts like an odometer from the right: with sizes 2 and 3, (0,2) overflows in the last
    // column, which returns to 0 and carries into the first, giving (1,0). When each column has
    // wrapped, the rows are exhausted.
    for (std::size_t i = columns_.size(); i-- > 0;) {
      if (++at_[i] < columns_[i].size()) {
        return true;
      }
      at_[i] = 0;
    }
    done_ = true;
    return false;
  }

  std::vector<std::vector<ModelElement>> columns_;
  std::vector<std::size_t> at_;
  std::uint64_t skip_;
  std::uint64_t limit_;
  std::uint64_t delivered_ = 0;
  bool begun_ = false;
  bool done_ = false;
};

// Gathers a model, a window, search classes and constraints, then answers them in `execute`. A
// token is a position in `classes_`, so a class must be added before a constraint names it, and
// the model must be set before the run. Running clears nothing, so a query can be executed again.
class NativeQuery : public ReflectiveQuery {
 public:
  void setModel(Model const& model) override { model_ = model; }
  void setWindowFirst(std::uint64_t first) override { first_ = first; }
  void setWindowSecond(std::uint64_t second) override { second_ = second; }

  void addSearchClass(meta::Class const& searchClass, SearchClassMatchMode mode) override {
    standin::checkSearchClass(searchClass, mode);
    classes_.push_back(SearchClass{searchClass, mode});
  }

  void addConstraint(meta::Property const& property, std::int32_t operation, Value const& value,
                     SearchClassToken token) override {
    Payload const payload = standin::checkConstraint(property, operation, value);
    if (token.index >= classes_.size()) {
      reportException(tqk::messages::InvalidValue());
    }
    constraints_.push_back(Constraint{property, operation, value, payload, token});
  }

  // Every token is checked before any matching starts. Matching is done here in full, one column
  // per token, while the rows are combined later by the cursor; a token given twice yields two
  // columns and so pairs the class with itself.
  std::unique_ptr<ResultIterator> execute(std::vector<SearchClassToken> const& tokens) override {
    platform::probe::hit(platform::probe::Point::QueryExecute);
    if (!model_) {
      reportException(tqk::query::NoModel());
    }
    for (SearchClassToken const token : tokens) {
      if (token.index >= classes_.size()) {
        reportException(tqk::messages::InvalidValue());
      }
    }
    std::vector<std::vector<ModelElement>> columns;
    columns.reserve(tokens.size());
    for (SearchClassToken const token : tokens) {
      columns.push_back(matches(token));
    }
    return std::make_unique<NativeCursor>(std::move(columns), first_, second_);
  }

 private:
  struct SearchClass {
    meta::Class type;
    SearchClassMatchMode mode;
  };

  std::vector<ModelElement> matches(SearchClassToken token) const {
    SearchClass const& c = classes_[token.index];
    std::vector<Constraint const*> own;
    // These are pointers into `constraints_`, good only while that vector does not grow, so they
    // must not outlive the call.
    for (Constraint const& constraint : constraints_) {
      if (constraint.token == token) {
        own.push_back(&constraint);
      }
    }
    std::vector<ModelElement> found;
    auto const accepts = [&](ModelElement::Impl& element) {
      // A proxy only names the element it stands for; its values are not that element's.
      return !element.isProxy() &&
             std::all_of(own.begin(), own.end(),
                         [&](Constraint const* constraint) { return holds(element, *constraint); });
    };
    // Non-zero while any ScanOnlyQueries object lives. It is read once, so both index paths below
    // follow the same decision even if the counter changes midway.
    bool const indexed = kelv::standin::scanOnlyQueries.load() == 0;
    // An equality of an unsigned integer or a text picks its few candidates from a hash; every
    // constraint, that equality included, is tested on them as the scan would.
    auto const equality = std::find_if(own.begin(), own.end(), [](Constraint const* constraint) {
      return constraint->operation == EQUALS &&
             (constraint->payload == Payload::UInteger64 || constraint->payload == Payload::String);
    });
    // For id == 7 with x >= 2, the hash yields the elements whose id is 7 and `accepts` then tests
    // both constraints. One equality is enough; further ones are left to that test.
    if (indexed && equality != own.end()) {
      for (ModelElement& element : model_->findInIndex(c.type, c.mode == CLASS_AND_SUBCLASSES,
                                                       (*equality)->property, (*equality)->value)) {
        // Testing an earlier candidate reads properties, which may change the model, so each
        // candidate's validity is checked again just before its own test.
        if (element.impl()->isValid() && accepts(*element.impl())) {
          found.push_back(std::move(element));
        }
      }
      return found;
    }
    bool none = false;
    std::vector<kelv::standin::Interval> const box = boxOf(own, none);
    if (!box.empty() && indexed) {
      // A NaN bound always leaves a non-empty box, since the first real bound creates an interval,
      // so this branch sees it. The scan reaches the same empty result through the unordered
      // comparison.
      if (none) {
        return found;
      }
      // The index gives exactly the elements inside the box, in creation order, so the bounds
      // it answered hold; the other constraints are tested on them as the scan would.
      std::erase_if(own, [&](Constraint const* constraint) {
        return constraint->operation != EQUALS && constraint->payload == Payload::Real &&
               std::any_of(box.begin(), box.end(), [&](kelv::standin::Interval const& i) {
                 return i.property == constraint->property;
               });
      });
      for (ModelElement& element :
           model_->findInIndex(c.type, c.mode == CLASS_AND_SUBCLASSES, box)) {
        if (element.impl()->isValid() && accepts(*element.impl())) {
          found.push_back(std::move(element));
        }
      }
      return found;
    }
    // Reached when no constraint suits an index, for instance a lone enumeration bound, or when
    // scanning is forced.
    model_->forEachElementOfClass(c.type, c.mode == CLASS_AND_SUBCLASSES,
                                  [&](ModelElement::Impl& element) {
                                    if (accepts(element)) {
                                      found.emplace_back(&element);
                                    }
                                  });
    return found;
  }

  Model model_;
  // Valid rows to pass over before the first delivery; `second_` is the most rows to deliver, 0
  // for no limit.
  std::uint64_t first_ = 0;
  std::uint64_t second_ = 0;
  // Tokens index this vector, so entries may be appended but not removed or reordered.
  std::vector<SearchClass> classes_;
  std::vector<Constraint> constraints_;
};

}  // namespace

std::unique_ptr<ReflectiveQuery> createNativeQuery() {
  return std::make_unique<NativeQuery>();
}

}  // namespace tq::kelv::query
