// Test probes of the host: what it holds, and switches that make it behave as a test needs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>
#include <vobj/classes.hpp>

namespace platform::probe::host {

// Host arrays and host objects alive now.
std::size_t liveHostArrays();
std::size_t liveHostObjects();
// Native objects bound to host objects now.
std::size_t bindings();
// Whether the host runs its USM mode.
void setUsm(bool usm);
// While set, KLSPackage::addPackage answers null and keeps nothing.
void setAddPackageFails(bool fails);
// While set, vobj::factory::extractString copies a character array's text by the array's
// length, a U+0000 and what follows it included, as a host whose copy keeps the length; by
// default the copy ends at the first NUL.
void setTextCopiesKeepLength(bool keep);
// The top-level packages, sub-packages and classes the host knows, with every class built
// from their descriptions and every type conversion: gone; then the handles the host held on
// libraries with their packages are closed. The library's descriptions must go before the
// library is unloaded. Builtin classes stay.
void resetPackages();
// The flags of addClass, in call order since the last reset.
std::vector<int> const& addClassFlags();
// The flags of BindingRegistry::announceForConstructor, in call order since the last reset.
std::vector<bool> const& constructorFlags();

}  // namespace platform::probe::host

namespace vobj::standin {

// What releasing an object of a builtin class does beyond removing its binding.
using ReleaseFn = void (*)(KLSInterface* object, void const* native);
// A class the host knows from its start (builtin-based classes hold int32 values).
KLSClass* defineBuiltinClass(std::string const& name, std::vector<std::string> const& supers,
                             ReleaseFn release = nullptr, bool builtinBased = false);
bool isBuiltinBased(InternedName cls);
// The class of a host array: of its objects, or the builtin name of its kind ("double", ...).
std::string classOf(vxArray_tag const* a);

}  // namespace vobj::standin

namespace platform::probe::host {

// A host string object (of the kind "string") holding the texts.
vxArray_tag* makeStringObject(std::vector<std::u16string> const& texts);
// Flags the array's dimensions incomplete; they complete to what they are now.
void markDimensionsIncomplete(vxArray_tag* a);

}  // namespace platform::probe::host
