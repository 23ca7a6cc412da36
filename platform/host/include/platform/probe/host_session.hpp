// Plays the host for tests and examples: opens a library, registers and initialises its
// packages, shows what the classes declare, and drives constructors, methods, properties and
// releases the way the host does, converting each argument to its declared type spec first.
// Every error is caught at the invoke boundary and handed back as its record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <matrix/from_veltra.hpp>
#include <optional>
#include <platform/probe/host_reporter.hpp>
#include <string>
#include <utility>
#include <vector>
#include <vobj/classes.hpp>
#include <vx/array_api.hpp>

namespace platform::probe::host {

struct Outcome {
  int outCount = 0;
  // One per declared output; scalar words come back as 1-by-1 arrays of their class.
  std::vector<matrix::from_veltra> outs;
  std::optional<ErrorRecord> error;

  vxArray_tag* out(std::size_t i = 0) const { return i < outs.size() ? outs[i].get() : nullptr; }
  bool ok() const { return !error.has_value(); }
  // "ok" or the error's id, for test messages and tables.
  std::string errorId() const { return error ? error->id : "ok"; }
};

struct MethodDecl {
  std::string name;
  std::uint32_t attributes;
  std::string argumentNames;
  std::vector<std::string> outputs;
  std::vector<std::string> inputs;
  int optionalInputs;
  bool isStatic;
  bool hidden;
};

struct PropertyDecl {
  std::string name;
  std::uint32_t attributes;
  std::string typeSpec;
  bool settable;
};

struct ClassDecl {
  std::vector<vobj::KLSClass::Superclass> superclasses;
  std::vector<std::string> superclassNames;
  std::vector<PropertyDecl> properties;
  std::vector<MethodDecl> methods;
  std::vector<std::string> methodsByName;
  std::vector<std::string> literals;
};

class HostSession {
 public:
  // Opens the library with dlopen; an empty path uses the symbols the program links.
  explicit HostSession(std::string const& libraryPath = {});
  // A library that came into the process with the session leaves with it: the host drops every
  // package and class it holds (their descriptions are the library's code), then closes the
  // library. A library that was in the process already (the program links it or holds a handle
  // on it, or the host holds it) cannot leave, and its entry point registers its package once
  // per load: the host keeps the package, and the session's handle with it, until
  // resetPackages.
  ~HostSession();
  HostSession(HostSession const&) = delete;
  HostSession& operator=(HostSession const&) = delete;

  // The library's entry point.
  Outcome initialize();
  // Asks the package to register its classes, then builds each class from its description.
  Outcome initializePackage(std::string const& qualifiedName);
  ClassDecl classDecl(std::string const& hostName) const;

  // The constructor of the class with the arguments; out(0) is the new object.
  Outcome construct(std::string const& className, std::vector<vxArray_tag const*> const& args);
  // An instance method: found by name in the class of the first argument and its superclasses.
  Outcome call(std::string const& method, std::vector<vxArray_tag const*> const& args,
               bool withOutputs = true);
  Outcome callStatic(std::string const& className, std::string const& method,
                     std::vector<vxArray_tag const*> const& args, bool withOutputs = true);
  // Calls and properties act on the object of a 1-by-1 array; an array of several objects is
  // the host's error "SeveralObjects".
  Outcome getProperty(vxArray_tag const* object, std::string const& name);
  Outcome setProperty(vxArray_tag const* object, std::string const& name, vxArray_tag const* value);
  // Element k of an array of handle objects, counted from 1 as the host counts: out(0) is a
  // handle of its own, a 1-by-1 array of the element's class. Outside the array
  // "IndexOutOfRange".
  Outcome element(vxArray_tag const* array, std::size_t k);
  // Every object output and every element taken out of an array is a handle, to be released
  // once. Releasing lets go of each object in it; an object is released (its binding ended,
  // the reference it held dropped) when its last handle goes, and stays so: handed back as a
  // value it is the host's error "NullSelf". A second release of a handle changes nothing.
  Outcome release(vxArray_tag const* object);

  void* symbol(char const* name) const;

 private:
  void* library_ = nullptr;
  // Whether the library was not in the process before the session opened it.
  bool brought_ = false;
};

// --- Value builders; each returns a new array the caller owns.
matrix::from_veltra num(std::initializer_list<double> values);
matrix::from_veltra u64(std::initializer_list<std::uint64_t> values);
matrix::from_veltra i32(std::initializer_list<std::int32_t> values);
matrix::from_veltra logical(bool value);
matrix::from_veltra str(std::u16string const& text);
// Takes ownership of the cells.
matrix::from_veltra cell(std::vector<matrix::from_veltra> cells);
matrix::from_veltra structOf(std::vector<std::pair<std::string, matrix::from_veltra>> fields);
// The 36-character canonical text of the uuid, as a character array.
matrix::from_veltra uuidText(std::string const& text);
// An empty object array of a class.
matrix::from_veltra emptyOf(std::string const& className);

// --- Readers
std::vector<double> doubles(vxArray_tag const* a);
std::vector<std::uint64_t> u64s(vxArray_tag const* a);
std::vector<std::int32_t> int32s(vxArray_tag const* a);
std::u16string text(vxArray_tag const* a);
std::string className(vxArray_tag const* a);
// The native object bound to element 0 of an object array; null when none.
void const* elementOf(vxArray_tag const* a);

}  // namespace platform::probe::host
