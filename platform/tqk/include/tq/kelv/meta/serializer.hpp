// Text serializers of property values, registered per type and key.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "tq/kelv/meta/handles.hpp"

namespace tq::kelv::meta {

class PropertySerializer {
 public:
  virtual ~PropertySerializer() = default;
};

class MetaRegistry;

// Every access takes the metamodel registry's lock. An entry holds its type, so that no other
// type can take its address; the entries of a type that is no longer valid are never served
// and are forgotten as the metamodel registry forgets the type.
class PropertySerializerRegistry {
 public:
  static PropertySerializerRegistry& getInstance();

  // The registry owns the serializer; a second registration under the same key replaces it.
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
