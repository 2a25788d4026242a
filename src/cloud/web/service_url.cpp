#include "cloud/web/service_url.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace ck::cloud::web {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           return p == std::tolower(static_cast<unsigned char>(t));
         });
}

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
}

// Letters, digits, '-' and '.' for a name; the brackets, hex digits and ':'
// of an IPv6 literal. Anything else (a backslash, '%', a space) could be read
// differently by the transfer library than by this check.
bool isPlainHost(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[')
    return host.size() > 2 && host.back() == ']' &&
           std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
             return std::isxdigit(static_cast<unsigned char>(c)) || c == ':';
           });
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  });
}

// 127.a.b.c with each part a decimal number of at most 255.
bool isLoopbackIPv4(std::string_view host) {
  int parts = 0;
  while (true) {
    size_t dot = host.find('.');
    std::string_view part = host.substr(0, dot);
    if (!isDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    if (parts == 0 && part != "127") return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool isLoopbackHost(std::string_view host) {
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "localhost" || lower == "[::1]" || isLoopbackIPv4(lower);
}

// The host of `authority` ("host", "host:port", "[v6]:port"), or "" when the
// authority is malformed.
std::string_view hostOf(std::string_view authority) {
  size_t hostEnd = authority.front() == '[' ? authority.find(']') + 1 : authority.find(':');
  if (hostEnd == 0) return {};  // '[' without ']'
  if (hostEnd >= authority.size()) return authority;
  if (authority[hostEnd] != ':' || !isDigits(authority.substr(hostEnd + 1))) return {};
  return authority.substr(0, hostEnd);
}

}  // namespace

bool isUsableServiceURL(std::string_view url) {
  bool secure = startsWithNoCase(url, "https://");
  if (!secure && !startsWithNoCase(url, "http://")) return false;
  url.remove_prefix(secure ? 8 : 7);
  std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  std::string_view host = hostOf(authority);
  if (!isPlainHost(host)) return false;
  return secure || isLoopbackHost(host);
}

}  // namespace ck::cloud::web
