// A caller's view of the library's errors: each carries a component, a key and arguments
// instead of a text, so the host can word it in its own language.
#include <bx/i18n.hpp>
#include <iostream>
#include <roadnetwork/meta/meta_package_zorvani.hpp>
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <variant>

namespace {

void printArgument(resource_core::MessageArgument const& argument) {
  if (auto const* number = std::get_if<long>(&argument)) {
    std::cout << *number << " (integer)";
  } else if (auto const* text = std::get_if<std::string>(&argument)) {
    std::cout << '"' << *text << "\" (text)";
  } else {
    std::cout << "(UTF-16 text of " << std::get<std::u16string>(argument).size() << " units)";
  }
}

}  // namespace

int main() {
  // The package's metamodel, built on first use.
  auto const& package = driving::roadnetwork::MetaPackageZorvani::getInstance();
  auto const roadClass =
      tq::kelv::meta::Class::of(package.slot(driving::roadnetwork::slots::c_Road));
  std::cout << "metamodel: " << driving::roadnetwork::slots::count << " slots; class "
            << bx::i18n::to_utf8(roadClass->getQualifiedName()) << " with "
            << roadClass->getProperties().size() << " properties\n";

  // A road between two nodes, filed in its network under its identifier.
  using namespace driving::roadnetwork;
  tq::kelv::Model const model = tq::kelv::Model::create(u"example");
  RoadNetwork const network = RoadNetwork::create(model, {});
  Node const from = Node::create(model, {});
  Node const to = Node::create(model, {});
  Road const road = Road::create(model, {});
  road->setID(1);
  road->setStartNode(from);
  road->setEndNode(to);
  network->getRoads().getGenericInterface()->genericAdd(road);
  road->setID(42);
  std::cout << "network: road " << network->getRoads().begin()->first << ", weight "
            << road->getWeight() << ", leaves a node with " << from->getOutgoingRoads().size()
            << " outgoing road(s)\n";
  road->setStartNode(Node());
  road->setEndNode(Node());

  try {
    // What a bulk creation of two nodes given five coordinates reports.
    tq::kelv::reportException(
        roadnetwork::exceptions::invalidDimensionsForArgumentsFactor("position", 3, "ids"));
  } catch (foundation::core::except::IMsgIDException const& error) {
    auto const& record = error.GetBaseMsgIDObj();
    std::cout << "error " << error.GetID() << '\n';
    for (std::size_t i = 0; i < record.arguments.size(); ++i) {
      std::cout << "  argument " << i << ": ";
      printArgument(record.arguments[i]);
      std::cout << '\n';
    }
    return 0;
  }
  return 1;
}
