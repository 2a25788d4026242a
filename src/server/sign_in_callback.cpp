/*
 * Checks the callback URL and writes a token into its query by plain text handling, without a full
 * URL parser.
 */
#include "server/sign_in_callback.h"

#include <cctype>

#include "cloud/web/percent_encoding.h"

namespace ck::server {
namespace {

// Only text is lowered, so prefix must already be in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

bool isUsableCallbackURL(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f) return false;
  std::string_view rest;
  if (startsWithNoCase(url, "http://"))
    rest = url.substr(7);
  else if (startsWithNoCase(url, "https://"))
    rest = url.substr(8);
  else
    return false;
  return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
}

std::string callbackWithToken(std::string_view callbackURL, std::string_view token,
                              CallbackTokenForm form) {
  size_t hash = callbackURL.find('#');
  std::string_view beforeFragment = callbackURL.substr(0, hash);
  std::string url(beforeFragment);
  if (beforeFragment.find('?') == std::string_view::npos)
    url += '?';
  else if (url.back() != '?' && url.back() != '&')
    url += '&';
  url += "ckWebAuthToken=";
  if (form == CallbackTokenForm::kPercentEncoded)
    url += cloud::web::percentEncoded(token);
  else
    url += token;
  if (hash != std::string_view::npos) url += callbackURL.substr(hash);
  return url;
}

}  // namespace ck::server
