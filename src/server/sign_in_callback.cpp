#include "server/sign_in_callback.h"

#include <cctype>

namespace ck::server {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Everything but the unreserved characters escaped, so that the value reads
// back the same whichever way the client decodes its query ("+" included).
std::string percentEncoded(std::string_view value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alphanumeric || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 15]);
    }
  }
  return out;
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

std::string callbackWithToken(std::string_view callbackURL, std::string_view token) {
  size_t hash = callbackURL.find('#');
  std::string_view beforeFragment = callbackURL.substr(0, hash);
  std::string url(beforeFragment);
  if (beforeFragment.find('?') == std::string_view::npos)
    url += '?';
  else if (url.back() != '?' && url.back() != '&')
    url += '&';
  url += "ckWebAuthToken=";
  url += percentEncoded(token);
  if (hash != std::string_view::npos) url += callbackURL.substr(hash);
  return url;
}

}  // namespace ck::server
