// The construction interface through which a generated package builds its metamodel in the
// registry's model. Every create operation requires the registry's model to be thawed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tq/kelv/meta/elements.hpp"

namespace tq::kelv::meta {

class AbstractMethodInvoker {
 public:
  virtual ~AbstractMethodInvoker() = default;
  // `target` may hold no count of its own (ModelElement::Impl::invoke passes its element so):
  // an invoker that calls the element holds a reference to it for the call.
  virtual void invoke(optional<Value>& result, ModelElement const& target,
                      std::vector<Value> const& arguments) = 0;
};

class AbstractMetaPackage {
 public:
  Package createPackage(std::u16string const& name, std::u16string const& uri) const;
  Class createClass(std::u16string const& name, std::string const& qualifiedName, bool flag,
                    std::string const& uuidText) const;
  Property createProperty(std::u16string const& name, ValueFlags kind, bool containment,
                          std::string const& uuidText) const;
  Operation createOperation(std::u16string const& name, uuids::uuid const& id) const;
  Argument createArgument(std::u16string const& name, uuids::uuid const& id) const;
  Enum createEnum(std::u16string const& name, std::string const& uuidText) const;
  EnumLiteral createEnumLiteral(std::u16string const& name, int value,
                                std::string const& uuidText) const;

  void setPropertyIndex(Property const& property, int index) const;
  void setInvoker(Operation const& operation, std::unique_ptr<AbstractMethodInvoker> invoker) const;

  void registerRootPackage(Package const& package) const;
  void unregisterRootPackage(std::u16string const& uri) const;

 protected:
  AbstractMetaPackage() = default;
  ~AbstractMetaPackage() = default;
};

}  // namespace tq::kelv::meta
