// Test probe: makes the n-th pass through a point of the stand-in platform fail, so tests
// can show that a failing operation leaves everything as it was.
#pragma once

#include <functional>
#include <stdexcept>

namespace platform::probe {

enum class Point {
  RegistryLock,  // the metamodel registry's lock is taken
  MetaCreate,    // a meta element is created
  TxCommit,      // an outermost transaction commits
  Modifying,     // an owned collection announces a change
  // Reference collections and the upkeep of the two ends of a reference.
  CheckCompatibleModel,  // a collection tests whether an element may join it
  InverseAddThis,        // an owner asks an element to name it
  InverseRemoveThis,     // an element is asked to stop naming an owner
  SetContainedByThis,    // an owner becomes an element's container
  BasicSetContainer,     // an element's container is set or cleared
  ResolveProxy,          // a collection asks what a proxy stands for (resolve or peek)
  NotifyModifying,       // an element announces the change of a property
  QueryExecute,          // an in-memory query is executed
  CursorNext,            // an in-memory cursor is asked for its next row
  NotifyCreated,         // an element announces its creation
  RegistryTypeNames,     // the metamodel registry records the names of a type
  RegistryRootPackage,   // the metamodel registry records a root package
  AddBuilder,            // a child builder joins an orchestration
  EnterModel,            // a new element enters its model
  DataSourceCreate,      // the data-source library attaches a store to a model
  RegistryType,          // the metamodel registry records a type's factories
  SetInvoker,            // a metamodel package attaches an invoker to an operation
  RegistrySerializer,    // the property serializer registry takes a serializer
  Calloc,                // a zero-filled allocation of the host (it answers null)
  RegisterMarshaler,     // the framework's host layer takes a value marshaler
  GetPackage,            // the host looks a package up by name
  GetClass,              // the host looks a class up by name
  IndexRefresh,          // a query index files a touched element again
  Count
};

// Called by the platform at each point; runs the armed thrower on the n-th pass.
void hit(Point point);

// The point's name, for test messages.
char const* name(Point point);

// Arms one point for the scope's lifetime: the nth pass (1-based) from now on throws.
class ScopedFault {
 public:
  explicit ScopedFault(
      Point point, int nth,
      std::function<void()> thrower = [] { throw std::runtime_error("injected fault"); });
  ~ScopedFault();
  ScopedFault(ScopedFault const&) = delete;
  ScopedFault& operator=(ScopedFault const&) = delete;

 private:
  Point point_;
};

}  // namespace platform::probe
