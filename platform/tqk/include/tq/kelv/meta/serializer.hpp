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

class PropertySerializerRegistry {
 public:
  static PropertySerializerRegistry& getInstance();

  // The registry owns the serializer; a second registration under the same key replaces it.
  void registerPropertySerializer(Type const& type, std::unique_ptr<PropertySerializer> serializer,
                                  std::string const& key);
  PropertySerializer* getPropertySerializer(Type const& type, std::string const& key) const;

 private:
  PropertySerializerRegistry() = default;
  std::map<std::pair<ModelElement::Impl const*, std::string>, std::unique_ptr<PropertySerializer>>
      serializers_;
};

}  // namespace tq::kelv::meta
