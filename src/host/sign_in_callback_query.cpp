/*
 * Splits the query at each "&", decodes names before values, and returns the one distinct token
 * found or the problem that ruled it out.
 */
#include "host/sign_in_callback_query.h"

#include "base/hex_text.h"
#include "cloud/web/auth_token_file.h"

namespace ck {
namespace {

bool isTokenName(std::string_view name) {
  return name == kWebAuthTokenParameter || name == kSessionParameter;
}

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // For "%4" at the end only 2 bytes are left, so decoding fails before it reads past the text.
    if (text.size() - i < 3) return std::nullopt;
    int high = hexDigitValue(text[i + 1]);
    int low = hexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2B" gives 2 * 16 + 11 = 43, which is "+".
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::variant<std::string, CallbackQueryProblem> tokenOfCallbackQuery(std::string_view query) {
  std::optional<std::string> token;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    // The last part needs its own case: npos + 1 wraps to 0, which would remove nothing and loop
    // forever.
    query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    size_t equals = part.find('=');
    // A name that does not decode is none of ours.
    std::optional<std::string> name = percentDecoded(part.substr(0, equals));
    if (!name || !isTokenName(*name)) continue;
    std::optional<std::string> value =
        percentDecoded(equals == std::string_view::npos ? "" : part.substr(equals + 1));
    if (!value) return CallbackQueryProblem::kDamaged;
    // Skipped before the comparison, so "ckSession=&ckWebAuthToken=abc" yields "abc" and not two
    // tokens.
    if (value->empty()) continue;
    if (token && *token != *value) return CallbackQueryProblem::kTwoTokens;
    token = std::move(value);
  }
  if (!token) return CallbackQueryProblem::kNoToken;
  if (!cloud::web::isKeepableToken(*token)) return CallbackQueryProblem::kNotAToken;
  return *token;
}

}  // namespace ck
