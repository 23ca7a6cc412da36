// Text conversion between the host's UTF-16 strings and UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace bx::i18n {

// Unpaired surrogates and invalid bytes become U+FFFD. Only allocation can fail.
std::string to_utf8(std::u16string_view text);
std::u16string to_utf16(std::string_view text);

}  // namespace bx::i18n
