// URIs of the package's metamodel: one scheme and schema host, followed by a fixed path
// ("/tqk/zorvani/K7731q" and the like).
#pragma once

#include <string>
#include <string_view>

namespace driving::roadnetwork::uris {

// Scheme and host shared by every URI of the package's metamodel.
inline constexpr std::u16string_view schemaHost = u"https://tqk.schema";

// The URI of a fixed path.
inline std::u16string full(std::u16string_view path) {
  std::u16string uri(schemaHost);
  uri.append(path);
  return uri;
}

// The path of a URI made by full(); empty when the URI is not under the schema host (a fixed
// path never is).
inline std::u16string_view path(std::u16string_view uri) {
  return uri.starts_with(schemaHost) ? uri.substr(schemaHost.size()) : std::u16string_view();
}

}  // namespace driving::roadnetwork::uris
