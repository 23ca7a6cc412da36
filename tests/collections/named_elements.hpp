// Names for the elements of a test world, so that contents read as short texts.
#pragma once

#include <initializer_list>
#include <map>
#include <platform/probe/journal.hpp>
#include <string>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <vector>

namespace collections_test {

struct NamedElements {
  // Elements, and the collections that journal events name.
  std::map<void const*, std::string> names;
  std::vector<tq::kelv::ModelElement> all;  // keeps every named element alive

  template <class H>
  H named(H handle, std::string const& name) {
    names[handle.impl()] = name;
    all.push_back(handle);
    return handle;
  }
  // "-" for no element, "?" for one without a name.
  std::string name(void const* e) const {
    if (e == nullptr) {
      return "-";
    }
    auto const found = names.find(e);
    return found == names.end() ? "?" : found->second;
  }
  // The element's container and the property it is contained by: "n.Segments", or "-".
  std::string containment(tq::kelv::ModelElement::Impl const* e) const {
    std::string text = name(e->basicContainer());
    if (tq::kelv::meta::Property const feature = e->containmentFeature()) {
      text += '.';
      for (char16_t const c : feature->getName()) {
        text += static_cast<char>(c);
      }
    }
    return text;
  }
  // The journal's events of the given kinds, in order, as "kind(subject)" separated by blanks.
  std::string trace(std::initializer_list<platform::probe::Ev> kinds) const {
    using platform::probe::Ev;
    std::map<Ev, char const*> const labels{
        {Ev::BracketOpen, "open"},
        {Ev::BracketCommit, "commit"},
        {Ev::CollectionModifying, "changing"},
        {Ev::Modifying, "modifying"},
        {Ev::InverseRemoveThis, "unname"},
        {Ev::SetContainedByThis, "contain"},
        {Ev::ContainerSet, "contained"},
        {Ev::ContainerReplaced, "recontained"},
        {Ev::Uncontained, "uncontained"},
    };
    std::string text;
    for (platform::probe::Event const& event : platform::probe::journal().events()) {
      bool wanted = false;
      for (Ev const kind : kinds) {
        wanted |= event.kind == kind;
      }
      if (!wanted) {
        continue;
      }
      auto const label = labels.find(event.kind);
      if (!text.empty()) {
        text += ' ';
      }
      text += label == labels.end() ? "event" : label->second;
      text += '(' + name(event.subject) + ')';
    }
    return text;
  }
};

}  // namespace collections_test
