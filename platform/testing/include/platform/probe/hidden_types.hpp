// Test probe: makes the metamodel registry answer as if it had no type of a name, so tests can
// show how code copes with a type that is missing.
#pragma once

#include <string>

namespace platform::probe {

// While hidden, the registry's type and primitive type look-ups of the name answer nothing.
void setPrimitiveTypeHidden(std::u16string const& name, bool hidden);

}  // namespace platform::probe
