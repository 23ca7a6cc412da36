// Test probe: a meta package for test doubles, so that code which needs classes, properties
// and enumerations can be tested before (and apart from) the real metamodel. Every element it
// makes is registered under its qualified name and lives as long as its handles.
#pragma once

#include <string>
#include <tq/kelv/meta/package.hpp>
#include <tq/kelv/meta/registry.hpp>
#include <utility>
#include <vector>

namespace platform::probe {

class TestMetaPackage : public tq::kelv::meta::AbstractMetaPackage {
 public:
  // A class with the given qualified name ("test.Node"); its name is the last part. Without a
  // superclass it derives from the root of all model classes.
  tq::kelv::meta::Class makeClass(std::string const& qualifiedName,
                                  tq::kelv::meta::Class const& superclass = {}) const;
  // A property of `owner` answering to `index`, of `type` ("Real", "UInteger64", a class or an
  // enumeration); many-valued kinds are ordered unless `ordered` says otherwise.
  tq::kelv::meta::Property makeProperty(tq::kelv::meta::Class const& owner,
                                        std::u16string const& name,
                                        tq::kelv::meta::Type const& type, int index,
                                        tq::kelv::ValueFlags kind = tq::kelv::VALUE_SINGLE,
                                        bool ordered = true, bool unique = false,
                                        bool containment = false) const;
  // An enumeration with its literals (name, value), registered under its qualified name.
  tq::kelv::meta::Enum makeEnum(std::string const& qualifiedName,
                                std::vector<std::pair<std::u16string, int>> const& literals) const;
};

}  // namespace platform::probe
