// A host linked as the README tells one to link: the host session only, with the library named
// by a compile definition. The framework and its host layer come into the process with the
// library, and the host layer stays. The library is loaded, used and unloaded three times, the
// second time with the address ranges of the first load taken, so that the loader maps it
// elsewhere; it is used by two sessions while the program holds a handle of its own on it; the
// library and the stand-in reach the same registries; and an error the host received stays
// readable after the library that raised it has gone.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <matrix/detail/vx_error.hpp>
#include <matrix/from_veltra.hpp>
#include <platform/probe/host.hpp>
#include <platform/probe/host_reporter.hpp>
#include <platform/probe/host_session.hpp>
#include <roadnetwork/runtime/message.hpp>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "host_values.hpp"

namespace {

namespace host = platform::probe::host;
using matrix::from_veltra;

char const* const kNetwork = "driving.roadnetwork.RoadNetwork";

struct Range {
  std::uintptr_t begin, end;
};

// The address ranges the file is mapped at now, from the process's map.
std::vector<Range> rangesOf(std::string const& path) {
  std::vector<Range> ranges;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::size_t const slash = line.find('/');
    if (slash == std::string::npos || line.compare(slash, std::string::npos, path) != 0) {
      continue;
    }
    std::istringstream fields(line);
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    fields >> std::hex >> begin >> dash >> end;
    ranges.push_back({begin, end});
  }
  return ranges;
}

bool overlaps(std::vector<Range> const& a, std::vector<Range> const& b) {
  for (Range const& x : a) {
    for (Range const& y : b) {
      if (x.begin < y.end && y.begin < x.end) {
        return true;
      }
    }
  }
  return false;
}

// The framework's count of live elements. The program does not link the framework: the library
// brought it, and the host layer, which stays, keeps it loaded.
std::size_t liveElements() {
  void* const framework = dlopen(ROADNETWORK_FRAMEWORK, RTLD_NOW | RTLD_NOLOAD);
  if (framework == nullptr) {
    ADD_FAILURE() << "the framework is not loaded";
    return 0;
  }
  auto* const count =
      reinterpret_cast<std::size_t (*)()>(dlsym(framework, "_ZN8platform5probe12liveElementsEv"));
  EXPECT_NE(count, nullptr);
  std::size_t const live = count != nullptr ? count() : 0;
  dlclose(framework);
  return live;
}

// Holds inaccessible pages over each free range for its lifetime; a range still mapped is
// left as it is.
class Reservation {
 public:
  explicit Reservation(std::vector<Range> const& ranges) {
    for (Range const& r : ranges) {
      void* const wanted = reinterpret_cast<void*>(r.begin);
      void* const got = mmap(wanted, r.end - r.begin, PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      if (got == wanted) {
        held_.push_back(r);
      } else if (got != MAP_FAILED) {
        munmap(got, r.end - r.begin);
      }
    }
  }
  ~Reservation() {
    for (Range const& r : held_) {
      munmap(reinterpret_cast<void*>(r.begin), r.end - r.begin);
    }
  }
  Reservation(Reservation const&) = delete;
  Reservation& operator=(Reservation const&) = delete;
  std::vector<Range> const& held() const { return held_; }

 private:
  std::vector<Range> held_;
};

// A size of a collection property through the framework's collection class; the collection
// object is released.
std::uint64_t sizeOf(host::HostSession& session, vxArray_tag const* object, char const* name) {
  host::Outcome const collection = session.getProperty(object, name);
  EXPECT_EQ(collection.errorId(), "ok") << name;
  if (!collection.ok()) {
    return 0;
  }
  host::Outcome const size = session.call("size", {collection.out()});
  EXPECT_EQ(size.errorId(), "ok") << name;
  EXPECT_TRUE(session.release(collection.out()).ok()) << name;
  return size.ok() ? host::u64s(size.out()).at(0) : 0;
}

// Where the library and the framework's host layer it brings along were mapped.
struct Mapping {
  std::vector<Range> library, layer;
};

// One load: a model and a network of two nodes and a road between them built by host calls,
// read through the framework's collection objects, the model's contents freed by a manager
// (nodes and roads hold each other, and the host has no destroy), every object released,
// then the library unloaded, which leaves no binding and no host object behind.
void oneRound(Mapping& mapped) {
  {
    host::HostSession session(ROADNETWORK_LIBRARY);
    mapped = {rangesOf(ROADNETWORK_LIBRARY), rangesOf(ROADNETWORK_HOST_LAYER)};
    ASSERT_EQ(session.initialize().errorId(), "ok");
    ASSERT_EQ(session.initializePackage("driving.roadnetwork").errorId(), "ok");
    from_veltra const name = host::str(u"round");
    host::Outcome const model = session.construct("tq.kelv.Model", {name.get()});
    ASSERT_EQ(model.errorId(), "ok");
    host::Outcome const network = session.construct(kNetwork, {model.out()});
    ASSERT_EQ(network.errorId(), "ok");
    host::Outcome const manager =
        session.construct("driving.roadnetwork.BackingStoreManager", {model.out()});
    ASSERT_EQ(manager.errorId(), "ok");
    from_veltra const nodeIds = host::u64({1, 2});
    from_veltra const nodeNames = namesOf(2);
    from_veltra const positions = host::num({0, 0, 0, 1e-4, 0, 0});
    EXPECT_EQ(session
                  .call("createAllNodes",
                        {network.out(), nodeIds.get(), nodeNames.get(), positions.get()})
                  .errorId(),
              "ok");
    from_veltra const roadIds = host::u64({10});
    from_veltra const roadNames = namesOf(1);
    from_veltra const one = host::num({1});
    from_veltra const start = host::u64({1});
    from_veltra const end = host::u64({2});
    EXPECT_EQ(session
                  .call("createAllRoads", {network.out(), roadIds.get(), roadNames.get(), one.get(),
                                           one.get(), start.get(), end.get()})
                  .errorId(),
              "ok");
    EXPECT_EQ(sizeOf(session, network.out(), "Nodes"), 2u);
    EXPECT_EQ(sizeOf(session, network.out(), "Roads"), 1u);
    EXPECT_EQ(session.call("destroyAllContents", {manager.out()}).errorId(), "ok");
    EXPECT_TRUE(session.release(manager.out()).ok());
    EXPECT_TRUE(session.release(network.out()).ok());
    EXPECT_TRUE(session.release(model.out()).ok());
  }
  EXPECT_EQ(host::bindings(), 0u);
  EXPECT_EQ(host::liveHostObjects(), 0u);
}

// Each later load leaves as many framework elements alive as the first: the standard types
// made on first use, and nothing of the library's.
TEST(Reload, ThreeLoadsWorkAndTheSecondIsMappedElsewhere) {
  Mapping first;
  std::size_t elements = 0;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Range> taken;
    if (round == 2) {
      taken = first.library;
      taken.insert(taken.end(), first.layer.begin(), first.layer.end());
    }
    Reservation const reserved(taken);
    if (round == 2) {
      ASSERT_FALSE(reserved.held().empty());
    }
    Mapping now;
    oneRound(now);
    ASSERT_FALSE(now.library.empty());
    ASSERT_FALSE(now.layer.empty()) << "the library brings the framework's host layer";
    if (round == 1) {
      first = now;
    }
    if (round == 2) {
      EXPECT_FALSE(overlaps(now.library, first.library)) << "the library is mapped elsewhere";
    }
    ASSERT_TRUE(rangesOf(ROADNETWORK_LIBRARY).empty()) << "the library is unloaded";
    if (round == 1) {
      elements = liveElements();
    }
    EXPECT_EQ(liveElements(), elements);
  }
}

// While the program holds a handle of its own, the library cannot leave when a session ends; the
// package it registered once stays with the host, so the second session's entry point, which
// registers nothing, finds it. The host holds the library for as long as it keeps the package
// (the descriptions are the library's code), and lets both go when it forgets its packages.
TEST(Reload, ASecondSessionWorksWhileTheProgramHoldsTheLibrary) {
  void* const own = dlopen(ROADNETWORK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(own, nullptr) << dlerror();
  for (int session = 1; session <= 2; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    Mapping now;
    oneRound(now);
    ASSERT_FALSE(rangesOf(ROADNETWORK_LIBRARY).empty()) << "the program holds the library";
  }
  dlclose(own);
  EXPECT_FALSE(rangesOf(ROADNETWORK_LIBRARY).empty()) << "the host holds it with its package";
  host::resetPackages();
  EXPECT_TRUE(rangesOf(ROADNETWORK_LIBRARY).empty()) << "the library is unloaded";
}

// The registry of the framework's types and the registry of the marshalers are each one object
// to the library and to the stand-in. Each stand-in library binds to its own definitions, so a
// copy of an accessor inside the library would give the library a registry of its own, which
// the stand-in never reads. Each accessor is called as the library's symbols resolve it, and as
// its owner's do.
TEST(Reload, TheLibraryAndTheStandInReachOneRegistryOfEachKind) {
  host::HostSession const session(ROADNETWORK_LIBRARY);
  void* const library = dlopen(ROADNETWORK_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  struct Accessor {
    char const* symbol;
    char const* owner;
  };
  Accessor const accessors[] = {
      {"_ZN2tq4kelv4meta12MetaRegistry11getInstanceEv", ROADNETWORK_FRAMEWORK},
      {"_ZN2tq4kelv2vi21MetaMarshalerRegistry11getInstanceEv", ROADNETWORK_HOST_LAYER}};
  for (Accessor const& accessor : accessors) {
    SCOPED_TRACE(accessor.symbol);
    void* const owner = dlopen(accessor.owner, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(owner, nullptr) << "the library brings " << accessor.owner;
    using Instance = void* (*)();
    auto* const fromLibrary = reinterpret_cast<Instance>(dlsym(library, accessor.symbol));
    auto* const fromStandIn = reinterpret_cast<Instance>(dlsym(owner, accessor.symbol));
    ASSERT_NE(fromLibrary, nullptr);
    ASSERT_NE(fromStandIn, nullptr);
    EXPECT_EQ(fromLibrary(), fromStandIn());
    dlclose(owner);
  }
  dlclose(library);
}

// An InvalidHandle through the host's reporter, everything released and the library unloaded:
// the reporter's record still reads as received, and `keep` decides whether the reporter
// still holds it at exit.
void invalidHandleKeptPastTheUnload(bool keep) {
  host::reporter().clear();
  host::reporter().setMode(host::Reporter::Mode::Return);
  {
    host::HostSession session(ROADNETWORK_LIBRARY);
    ASSERT_EQ(session.initialize().errorId(), "ok");
    ASSERT_EQ(session.initializePackage("driving.roadnetwork").errorId(), "ok");
    from_veltra const empty = host::emptyOf(kNetwork);
    EXPECT_EQ(session.call("createIntoGeoReference", {empty.get()}).errorId(),
              "VELTRA:class:InvalidHandle");
  }
  ASSERT_TRUE(rangesOf(ROADNETWORK_LIBRARY).empty()) << "the library is unloaded";
  ASSERT_EQ(host::reporter().calls().size(), 1u);
  host::ErrorRecord const& record = *host::reporter().calls().front();
  EXPECT_EQ(record.GetID(), "VELTRA:class:InvalidHandle");
  EXPECT_FALSE(record.what.empty());
  if (!keep) {
    host::reporter().clear();
    EXPECT_TRUE(host::reporter().calls().empty());
  }
}

// An error with a text and an integer argument: the arguments of the library's
// invalidDimensionsForArgumentsFactor.
class ErrorWithArguments : public foundation::core::except::IMsgIDException {
 public:
  ErrorWithArguments()
      : record_("roadnetwork:exceptions", "invalidDimensionsForArgumentsFactor", 3) {
    record_.arguments = {std::string("position"), 3L, std::string("ids")};
  }
  ErrorWithArguments(ErrorWithArguments const&) = default;
  std::string GetID() const override { return get_error_id(record_); }
  resource_core::BaseMsgID const& GetBaseMsgIDObj() const override { return record_; }
  boost::exception_detail::clone_base const* clone() const override {
    return new ErrorWithArguments(*this);
  }
  [[noreturn]] void rethrow() const override { throw *this; }

 private:
  resource_core::BaseMsgID record_;
};

// The reporter's record keeps the error's arguments, in order, past the unload.
TEST(Reload, AnErrorsArgumentsReadAsReceivedAfterTheUnload) {
  host::reporter().clear();
  host::reporter().setMode(host::Reporter::Mode::Return);
  {
    host::HostSession session(ROADNETWORK_LIBRARY);
    ASSERT_EQ(session.initialize().errorId(), "ok");
    matrix::detail::do_legacy_vx_error(ErrorWithArguments());
  }
  ASSERT_TRUE(rangesOf(ROADNETWORK_LIBRARY).empty()) << "the library is unloaded";
  ASSERT_EQ(host::reporter().calls().size(), 1u);
  host::ErrorRecord const& record = *host::reporter().calls().front();
  EXPECT_EQ(record.GetID(), "roadnetwork:exceptions:invalidDimensionsForArgumentsFactor");
  EXPECT_EQ(record.arguments,
            (std::vector<host::ErrorArgument>{std::string("position"), 3L, std::string("ids")}));
  host::reporter().clear();
}

TEST(Reload, AnErrorReceivedBeforeTheUnloadIsClearedAfterIt) {
  invalidHandleKeptPastTheUnload(false);
}

// The process exits with the record still held; the test passes when the exit is clean.
TEST(Reload, AnErrorReceivedBeforeTheUnloadIsHeldAtExit) {
  invalidHandleKeptPastTheUnload(true);
}

}  // namespace
