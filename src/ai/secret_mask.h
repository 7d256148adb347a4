#pragma once
// Keeps the API key and the gateway token out of the error texts a service
// or the transport writes back.

#include <optional>
#include <string>
#include <string_view>

namespace vemora {

// `text` with the secret hidden behind "***":
// - whatever follows "Bearer " and the values of "key=" and "api_key=" (any
//   letter case), always;
// - the secret itself (without surrounding white space) wherever it stands
//   as a whole word: not next to a letter, a digit, "-" or "_", which would
//   make it part of a longer word. Only a secret of at least 8 characters is
//   looked for, so a short one never garbles ordinary words.
std::string mask_secret(std::string text, std::optional<std::string_view> secret);

}  // namespace vemora
