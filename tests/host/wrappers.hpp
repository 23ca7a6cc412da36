// Two class wrappers in the form the wrapper generator gives them: per class its accessor
// functions, its description and its wrapper class.
#pragma once

#include <roadnetwork/host/wrapper.hpp>
#include <roadnetwork/model.hpp>

namespace driving::roadnetwork::vi {

namespace spec = tq::kelv::vi::spec;
using tq::kelv::vi::ClassDescription;
using tq::kelv::vi::MethodRow;
using tq::kelv::vi::PropertyRow;

namespace geo_reference {

// A free function, so that its address can be a template argument of the property row below. `x`
// points to the handle, not to the element: `*x` gives the handle and `->` reaches the
// implementation, so neither may be null.
inline double getLatitudeOrigin(GeoReference* x) {
  return (*x)->getLatitudeOrigin();
}
inline double getLongitudeOrigin(GeoReference* x) {
  return (*x)->getLongitudeOrigin();
}
inline double getHeightOrigin(GeoReference* x) {
  return (*x)->getHeightOrigin();
}

// These rows carry a getter and no setter. In this description the origin is written through the
// operation setOrigin, which takes three doubles in one call.
inline constexpr PropertyRow<GeoReference> properties[] = {
    tq::kelv::vi::readOnly<spec::DoubleScalar, GeoReference, &getLatitudeOrigin>("LatitudeOrigin"),
    tq::kelv::vi::readOnly<spec::DoubleScalar, GeoReference, &getLongitudeOrigin>(
        "LongitudeOrigin"),
    tq::kelv::vi::readOnly<spec::DoubleScalar, GeoReference, &getHeightOrigin>("HeightOrigin"),
};

// After the member pointer comes the spec of the result, then one spec for each argument in order:
// here no result and three double scalars.
inline constexpr MethodRow operations[] = {
    tq::kelv::vi::operation<GeoReference, &GeoReference::Impl::setOrigin, spec::Void,
                            spec::DoubleScalar, spec::DoubleScalar, spec::DoubleScalar>(
        "setOrigin"),
};

}  // namespace geo_reference

namespace road_network {

inline GeoReference getGeoReference(RoadNetwork* x) {
  return (*x)->getGeoReference();
}
inline void setGeoReference(RoadNetwork* x, GeoReference value) {
  (*x)->setGeoReference(value);
}
inline AxesOrientationType getAxesOrientation(RoadNetwork* x) {
  return (*x)->getAxesOrientation();
}
inline void setAxesOrientation(RoadNetwork* x, AxesOrientationType value) {
  (*x)->setAxesOrientation(value);
}
// Hands out the address of the collection that the element returns by reference, not a copy. The
// caller doesn't own it and may use it only while that collection exists.
inline tq::kelv::ReferenceCollection const* getRoads(RoadNetwork* x) {
  return &(*x)->getRoads();
}
inline tq::kelv::ReferenceCollection const* getNodes(RoadNetwork* x) {
  return &(*x)->getNodes();
}

// The first two rows pair a getter with a setter. The collections have a getter alone; the
// operations addRoad and addNode are the described way to add to them.
inline constexpr PropertyRow<RoadNetwork> properties[] = {
    tq::kelv::vi::readWrite<spec::Element<GeoReference>, RoadNetwork, &getGeoReference,
                            &setGeoReference>("GeoReference"),
    tq::kelv::vi::readWrite<spec::Enumeration<AxesOrientationType>, RoadNetwork,
                            &getAxesOrientation, &setAxesOrientation>("AxesOrientation"),
    tq::kelv::vi::readOnly<spec::ReferenceCollection, RoadNetwork, &getRoads>("Roads"),
    tq::kelv::vi::readOnly<spec::ReferenceCollection, RoadNetwork, &getNodes>("Nodes"),
};

// Kept apart from the operations because the description takes the two lists as separate entries.
// The template arguments name the owner first, then the class that is created.
inline constexpr MethodRow createInto[] = {
    tq::kelv::vi::createInto<RoadNetwork, GeoReference, &RoadNetwork::Impl::createIntoGeoReference>(
        "createIntoGeoReference"),
};

// The specs have to follow the signature of each member: successors, for example, takes one uint64
// scalar and answers a uint64 vector, while the other three have no result.
inline constexpr MethodRow operations[] = {
    tq::kelv::vi::operation<RoadNetwork, &RoadNetwork::Impl::addRoad, spec::Void,
                            spec::Element<Road>>("addRoad"),
    tq::kelv::vi::operation<RoadNetwork, &RoadNetwork::Impl::addNode, spec::Void,
                            spec::Element<Node>>("addNode"),
    tq::kelv::vi::operation<RoadNetwork, &RoadNetwork::Impl::successors, spec::UInt64Vector,
                            spec::UInt64Scalar>("successors"),
    tq::kelv::vi::operation<RoadNetwork, &RoadNetwork::Impl::createAllNodes, spec::Void,
                            spec::UInt64Vector, spec::StringVector, spec::DoubleVector>(
        "createAllNodes"),
};

// Listed by name alone, with no member pointer and no specs, so this description says nothing of
// its argument or result types.
inline constexpr char const* byName[] = {"getDigraph"};

}  // namespace road_network

}  // namespace driving::roadnetwork::vi

// Stands before the wrapper classes because an explicit specialization must be declared ahead of
// any use that would instantiate the template for this class.
template <>
struct tq::kelv::vi::Describe<driving::roadnetwork::GeoReference> {
  // The entries go by position: properties, createInto rows, operations, then names. The empty
  // braces mark lists this class doesn't have. Both method lists are MethodRow arrays, so their
  // order needs care when one is added.
  static constexpr ClassDescription<driving::roadnetwork::GeoReference> value{
      "GeoReference",
      nullptr,
      driving::roadnetwork::vi::geo_reference::properties,
      {},
      driving::roadnetwork::vi::geo_reference::operations,
      {}};
};

template <>
struct tq::kelv::vi::Describe<driving::roadnetwork::RoadNetwork> {
  static constexpr ClassDescription<driving::roadnetwork::RoadNetwork> value{
      "RoadNetwork",
      nullptr,
      driving::roadnetwork::vi::road_network::properties,
      driving::roadnetwork::vi::road_network::createInto,
      driving::roadnetwork::vi::road_network::operations,
      driving::roadnetwork::vi::road_network::byName};
};

namespace driving::roadnetwork::vi {

class GeoReferenceWrapper : public tq::kelv::vi::TQKWrapperInfo<GeoReference> {
 public:
  using TQKWrapperInfo::TQKWrapperInfo;
  bool isAbstract() const override { return false; }
  // Static, so registration needs no wrapper object; the wrapper passes its own type to the base's
  // registerAs, which can't know the derived class otherwise.
  static void registerClass(vobj::KLSPackage* package) { registerAs<GeoReferenceWrapper>(package); }
};

class RoadNetworkWrapper : public tq::kelv::vi::TQKWrapperInfo<RoadNetwork> {
 public:
  using TQKWrapperInfo::TQKWrapperInfo;
  bool isAbstract() const override { return false; }
  static void registerClass(vobj::KLSPackage* package) { registerAs<RoadNetworkWrapper>(package); }
};

}  // namespace driving::roadnetwork::vi
