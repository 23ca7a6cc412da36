// Every message the library, its framework and its host wrappers raise: one row per
// message with its catalogue namespace, tag, component, key and argument kinds
// ('i' integer, 's' narrow string, 'u' UTF-16 string, 't' either string width).
#pragma once

#include "roadnetwork/runtime/error.hpp"
#include "roadnetwork/runtime/message.hpp"

// Rows of data become one C++ type each: the table applies the macro passed as X to every row, and
// the expansion below turns a row into a tag struct derived from MessageTag. Constructing a tag
// fills its record with component, key and arguments, and reportException or vxErrMsgId throws an
// Exception typed on that tag, so a handler can catch one message by type. Namespace and tag are
// separate columns from component and key because they may differ, as key_InvalidHandle and
// "InvalidHandle" do. A // comment between rows would swallow the rows after it, since the
// backslashes join the lines first.
#define ROADNETWORK_MESSAGE_TABLE(X)                                                               \
  X(roadnetwork::exceptions, invalidLatitude, "roadnetwork:exceptions", "invalidLatitude", "")     \
  X(roadnetwork::exceptions, invalidLongitude, "roadnetwork:exceptions", "invalidLongitude", "")   \
  X(roadnetwork::exceptions, invalidColor, "roadnetwork:exceptions", "invalidColor", "")           \
  X(roadnetwork::exceptions, invalidPosition, "roadnetwork:exceptions", "invalidPosition", "")     \
  X(roadnetwork::exceptions, invalidPositionVector, "roadnetwork:exceptions",                      \
    "invalidPositionVector", "")                                                                   \
  X(roadnetwork::exceptions, invalidRoadSegmentNodes, "roadnetwork:exceptions",                    \
    "invalidRoadSegmentNodes", "")                                                                 \
  X(roadnetwork::exceptions, invalidRoadGeometry, "roadnetwork:exceptions", "invalidRoadGeometry", \
    "")                                                                                            \
  X(roadnetwork::exceptions, invalidRoadNodes, "roadnetwork:exceptions", "invalidRoadNodes", "")   \
  X(roadnetwork::exceptions, invalidDimensionsForArguments, "roadnetwork:exceptions",              \
    "invalidDimensionsForArguments", "")                                                           \
  X(roadnetwork::exceptions, invalidDimensionsForArgumentsFactor, "roadnetwork:exceptions",        \
    "invalidDimensionsForArgumentsFactor", "sis")                                                  \
  X(roadnetwork::exceptions, invalidRoadSegmentGeometry, "roadnetwork:exceptions",                 \
    "invalidRoadSegmentGeometry", "")                                                              \
  X(tqk::messages, UniquenessConstraint, "tqk:messages", "UniquenessConstraint", "")               \
  X(tqk::messages, CannotCreateCrossModelAssociation, "tqk:messages",                              \
    "CannotCreateCrossModelAssociation", "")                                                       \
  X(tqk::messages, CannotModifyProxy, "tqk:messages", "CannotModifyProxy", "")                     \
  X(tqk::messages, CannotSetReadOnlyProperty, "tqk:messages", "CannotSetReadOnlyProperty", "u")    \
  X(tqk::messages, CannotAddIncompatibleTypes, "tqk:messages", "CannotAddIncompatibleTypes", "uu") \
  X(tqk::messages, CannotAddSecondObject, "tqk:messages", "CannotAddSecondObject", "")             \
  X(tqk::messages, CannotAddNonExistentObject, "tqk:messages", "CannotAddNonExistentObject", "")   \
  X(tqk::messages, CannotCastIncompatibleTypes, "tqk:messages", "CannotCastIncompatibleTypes",     \
    "t")                                                                                           \
  X(tqk::messages, InvalidValue, "tqk:messages", "InvalidValue", "")                               \
  X(tqk::messages, NoSuchType, "tqk:messages", "NoSuchType", "u")                                  \
  X(tqk::messages, CannotCreateWithoutModel, "tqk:messages", "CannotCreateWithoutModel", "")       \
  X(tqk::query, NoModel, "tqk:query", "NoModel", "")                                               \
  X(tqk::query, NoDataSourceForQuery, "tqk:query", "NoDataSourceForQuery", "")                     \
  X(component_VELTRA::catalog_class, key_InvalidHandle, "VELTRA:class", "InvalidHandle", "")

// The kinds text fixes the constructor at compile time. With "" only the form without arguments
// compiles; with "sis" a call needs exactly a narrow string, an integer and a narrow string, so
// ("a", 2, "b") fills slots 0 to 2 with a string, a long and a string. The inherited constructors
// keep these checks. The leading :: starts the lookup of resource_core at global scope, whatever
// namespace the row opens.
#define ROADNETWORK_DECLARE_MESSAGE(ns, tag, component, key, kinds) \
  namespace ns {                                                    \
  struct tag : ::resource_core::MessageTag<component, key, kinds> { \
    using MessageTag::MessageTag;                                   \
  };                                                                \
  }

// Must stand at global scope, or the tags would land inside the enclosing namespace and uses such
// as tqk::messages::InvalidValue would not find them. Rows that share a namespace simply reopen
// it, but two rows with the same namespace and tag are a redefinition error. The table macro stays
// defined afterwards, so an including file can expand the same rows with another X.
ROADNETWORK_MESSAGE_TABLE(ROADNETWORK_DECLARE_MESSAGE)

#undef ROADNETWORK_DECLARE_MESSAGE
