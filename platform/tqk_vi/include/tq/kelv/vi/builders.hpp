// Builders from host structs and uuids from host text.
#pragma once

#include <boost/optional.hpp>
#include <boost/uuid/uuid.hpp>
#include <memory>
#include <tq/kelv/builder.hpp>
#include <tq/kelv/meta/handles.hpp>
#include <tq/kelv/model.hpp>
#include <tq/kelv/value.hpp>
#include <vector>
#include <vx/array_api.hpp>

namespace tq::kelv::vi::detail {

// A builder of the class bound to the model, with each field of the 1-by-1 struct given
// through setOrAdd: fields name the class's properties (inherited ones too, case-sensitive);
// numbers, logicals, text and enumeration objects convert to the property's type, a
// many-valued property taking one value per element. An unknown field or a value that does
// not convert raises "tqk:messages"/InvalidValue.
std::unique_ptr<ModelElement::Builder> createBuilderFromStruct(vxArray_tag const* s, int,
                                                               Model const& model,
                                                               meta::Class const& type);
std::unique_ptr<ModelElement::Builder> createBuilderFromStructFirst(vxArray_tag const* s, int,
                                                                    Model const& model,
                                                                    meta::Class const& type);

// The framework values of a host value for the property, converted as a struct field is: one
// per element for a many-valued property, exactly one otherwise; else
// "tqk:messages"/InvalidValue.
std::vector<Value> valuesOf(meta::Property const& property, vxArray_tag const* a);

// The uuid of a character array holding exactly its 36-character canonical text; none for
// anything else.
boost::optional<boost::uuids::uuid> extractUuid(vxArray_tag const* a);

}  // namespace tq::kelv::vi::detail
