// The query terms of the model classes: the term types of a handle's static terms and of a
// term set's members, and the one shared object behind each static term.
#pragma once

#include <roadnetwork/meta/meta_package_zorvani.hpp>
#include <roadnetwork/runtime/query.hpp>
#include <tq/kelv/meta/handles.hpp>
#include <tq/kelv/query/abstract_query.hpp>
#include <tq/kelv/query/types.hpp>

namespace driving::roadnetwork::detail {

// A static term of handle class X on a single-valued attribute whose values are of type T,
// and on a reference to elements of handle class Y.
template <class X, class T>
using StaticValueTerm =
    tq::kelv::query::ConstrainableWithAttachment<T, tq::kelv::query::MetaclassAttachment<X>, false,
                                                 void>;
template <class X, class Y>
using StaticRelationTerm =
    tq::kelv::query::ConstrainableRelationWithAttachment<Y,
                                                         tq::kelv::query::MetaclassAttachment<X>>;

// The same inside a term set, attached to it.
template <class T>
using MemberValueTerm =
    tq::kelv::query::ConstrainableWithAttachment<T, tq::kelv::query::InstanceAttachment, false,
                                                 void>;
template <class Y>
using MemberRelationTerm =
    tq::kelv::query::ConstrainableRelationWithAttachment<Y, tq::kelv::query::InstanceAttachment>;

// The one object of a static term, holding the property in `Slot` of the meta handle table.
// It is built at the first call, under the runtime's guard for function-local statics (a
// concurrent first caller waits, and all get the same object); if that call throws (the
// metamodel build failed), nothing is kept and the next call tries again. It lives until exit.
template <class Term, tq::kelv::meta::Property MetaPackageZorvani::*Slot>
Term const& staticTerm() {
  static Term const term({}, MetaPackageZorvani::getInstance().*Slot);
  return term;
}

}  // namespace driving::roadnetwork::detail
