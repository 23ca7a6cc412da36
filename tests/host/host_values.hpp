// Host arrays of any length, as a host program builds them (the session's builders take
// initializer lists): identifiers, numbers and names. Over the host session only, so that a
// program linked as a host links can use them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <matrix/from_veltra.hpp>
#include <platform/probe/host_session.hpp>
#include <string>
#include <vector>
#include <vx/array_api.hpp>

inline std::string hostName(char const* name) {
  return std::string("driving.roadnetwork.") + name;
}

inline matrix::from_veltra doublesOf(std::vector<double> const& values) {
  matrix::from_veltra a(vxCreateNumericMatrix(values.size(), 1, vxDOUBLE_CLASS, vxREAL));
  if (!values.empty()) {
    std::memcpy(vxGetData(a.get()), values.data(), values.size() * sizeof(double));
  }
  return a;
}

inline matrix::from_veltra idsOf(std::vector<std::uint64_t> const& values) {
  matrix::from_veltra a(vxCreateNumericMatrix(values.size(), 1, vxUINT64_CLASS, vxREAL));
  if (!values.empty()) {
    std::memcpy(vxGetData(a.get()), values.data(), values.size() * sizeof(std::uint64_t));
  }
  return a;
}

// n names "na", "nb", ... as a 1-by-n cell array of strings.
inline matrix::from_veltra namesOf(std::size_t n) {
  std::vector<matrix::from_veltra> cells;
  for (std::size_t i = 0; i < n; ++i) {
    std::u16string const name{u'n', static_cast<char16_t>(u'a' + i)};
    cells.push_back(platform::probe::host::str(name));
  }
  return platform::probe::host::cell(std::move(cells));
}
