// Text serializers of property values, registered per type and key.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tq/kelv/core.hpp"
#include "tq/kelv/meta/handles.hpp"
#include "tq/kelv/value.hpp"

namespace tq::kelv::meta {

// Turns values of one type into text and back, and builds values of that type. The three
// operations with a body here are the framework's defaults; a serializer defines the others.
class PropertySerializer {
 public:
  virtual ~PropertySerializer() = default;
  // The default has no text for any value.
  virtual optional<std::u16string> serializeOptionalValue(Value const& value) const;
  // The default answers a copy of the value.
  virtual Value toOptionalValue(Value const& value) const;
  virtual std::u16string serializeValue(Value const& value) const = 0;
  virtual Value parseValue(std::u16string const& text, Type const& type) const = 0;
  virtual Value parseOptionalValue(std::u16string const& text, Type const& type) const = 0;
  virtual Value createEmptyOptionalValue(Type const& type) const = 0;
  virtual Value createDefaultValue(Type const& type) const = 0;
  // The default does nothing.
  virtual void releaseValue(Value&& value, Type const& type) const;
  virtual Value combineAsUnmanagedSequenceValue(Type const& type,
                                                std::vector<Value> const& values) const = 0;
  virtual Value combineAsUnmanagedSetValue(Type const& type,
                                           std::vector<Value> const& values) const = 0;
};

class MetaRegistry;

// Every access takes the metamodel registry's lock. An entry holds its type, so that no other
// type can take its address; the entries of a type that is no longer valid are never served
// and are forgotten as the metamodel registry forgets the type.
class PropertySerializerRegistry {
 public:
  static PropertySerializerRegistry& getInstance();

  // The registry owns the serializer; a second registration under the same key replaces it.
  // A failure leaves the registry as it was and destroys the serializer.
  void registerPropertySerializer(Type const& type, std::unique_ptr<PropertySerializer> serializer,
                                  std::string const& key);
  PropertySerializer* getPropertySerializer(Type const& type, std::string const& key) const;

 private:
  friend class MetaRegistry;
  PropertySerializerRegistry() = default;

  struct Entry {
    Type type;
    std::unique_ptr<PropertySerializer> serializer;
  };
  std::map<std::pair<ModelElement::Impl const*, std::string>, Entry> serializers_;
};

}  // namespace tq::kelv::meta
