// The web auth token in the query of the request the browser makes when the
// service sends it back after the user signed in.
//
// The service puts the token there as it is: Base64, with "+", "/" and "="
// unescaped. So only %XX sequences are decoded, and "+" stays "+", never a
// space as form decoding would make it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ck {

// The names the service gives the token's parameter, either of which may come.
inline constexpr const char* kWebAuthTokenParameter = "ckWebAuthToken";
inline constexpr const char* kSessionParameter = "ckSession";

// `text` with each %XX (two hex digits, either case) turned into its byte and
// every other byte as it is; nothing when a "%" starts no such sequence.
std::optional<std::string> percentDecoded(std::string_view text);

enum class CallbackQueryProblem {
  kNoToken,    // neither parameter, or only empty ones
  kTwoTokens,  // the parameters, or one of them twice, name different tokens
  kDamaged,    // a "%" in a token that starts no %XX
  kNotAToken,  // a control byte in it, or too long for the token file
};

// The token of `query` (the request target after its "?"): the value of
// ckWebAuthToken or ckSession. Both, or one of them repeated, are taken only
// when they all hold the same token.
std::variant<std::string, CallbackQueryProblem> tokenOfCallbackQuery(std::string_view query);

}  // namespace ck
