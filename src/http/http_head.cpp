/*
 * Turns the raw bytes of one request head into a RequestHead, or into a refusal with the status to
 * answer. checkRequestHead cuts the head into lines, checks the request line, then walks the
 * headers while it gathers what they say of the body and the connection. Framing and keep-alive
 * are settled only after the last header, since they depend on several headers at once. The first
 * rule broken decides the refusal. headOfGatheredBody takes a head that has already passed and
 * rewrites its framing headers without checking it again.
 */
#include "http/http_head.h"

#include <charconv>
#include <limits>
#include <optional>
#include <vector>

namespace ck::http {
namespace {

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Empty text is no token, which refuses a request line that starts with a space and a header line
// that starts with a colon.
bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!isTokenChar(c)) return false;
  return true;
}

// Visible characters, spaces and tabs, and any byte above ASCII; no controls.
bool isFieldValue(std::string_view text) {
  for (char c : text) {
    // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and be
    // taken for a control character.
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  return true;
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The result is a view into the caller's bytes and lives no longer than they do.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether the comma-separated list `value` names `token`, in any case.
bool listNames(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    // Without a comma, substr takes the whole rest. "Keep-Alive, close" yields "Keep-Alive", then
    // "close" once its leading space is trimmed.
    if (sameName(trimmed(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// Digits only, and no more than a file offset can hold: a sign, a space
// inside, a list or a value past 2^63-1 is not a length.
std::optional<uint64_t> contentLengthOf(std::string_view value) {
  // 2^63-1 has 19 digits. Any 19 digits fit in a uint64_t, so the parse below cannot overflow and
  // the comparison with the int64_t maximum catches the rest. Leading zeros count towards the 19.
  if (value.empty() || value.size() > 19) return std::nullopt;
  for (char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() ||
      n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return std::nullopt;
  return n;
}

// The methods the HTTP library routes. It answers any other with a bare 400
// and may keep the connection; methods are case-sensitive, so "get" is
// another method too.
bool isRoutedMethod(std::string_view method) {
  for (std::string_view known : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"})
    if (method == known) return true;
  return false;
}

HeadRefusal badRequest(std::string reason) { return HeadRefusal{400, std::move(reason)}; }

}  // namespace

std::variant<RequestHead, HeadRefusal> checkRequestHead(std::string_view head,
                                                        size_t maxHeaderCount) {
  // Lines end in CRLF; a bare LF or CR is read differently by different
  // parsers, so it is refused.
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    size_t end = head.find("\r\n");
    if (end == std::string_view::npos) return badRequest("the request head is not complete");
    std::string_view line = head.substr(0, end);
    if (line.find_first_of("\r\n") != std::string_view::npos)
      return badRequest("a line of the request head has a bare CR or LF");
    head.remove_prefix(end + 2);
    // The empty line is not stored, so every stored line has a first character to look at. A head
    // that begins with an empty line ends up with no lines and is refused below.
    if (line.empty()) break;
    lines.push_back(line);
  }
  if (lines.empty()) return badRequest("the request has no request line");
  // The request line is not counted: with a maximum of 100, 101 lines pass and 102 are refused.
  if (lines.size() - 1 > maxHeaderCount)
    return HeadRefusal{
        431, "the request has more than " + std::to_string(maxHeaderCount) + " header lines"};

  RequestHead out;
  std::string_view requestLine = lines[0];
  // Splitting at the first and the last space leaves any extra space inside the target, where the
  // check below refuses it: "GET /a b HTTP/1.1" gives the target "/a b".
  size_t firstSpace = requestLine.find(' ');
  size_t lastSpace = requestLine.rfind(' ');
  if (firstSpace == std::string_view::npos || firstSpace == lastSpace)
    return badRequest("the request line is not METHOD TARGET VERSION");
  std::string_view method = requestLine.substr(0, firstSpace);
  std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  std::string_view version = requestLine.substr(lastSpace + 1);
  if (!isToken(method)) return badRequest("the request method is not a token");
  if (target.empty() || target.front() != '/' || !isFieldValue(target) ||
      target.find_first_of(" \t") != std::string_view::npos)
    return badRequest("the request target is not a path");
  // Tested after the syntax, so a malformed line gets 400 and only a well-formed one with another
  // method gets 501.
  if (!isRoutedMethod(method)) return HeadRefusal{501, "the request method is not served"};
  if (version == "HTTP/1.0") {
    out.http11 = false;
  } else if (version != "HTTP/1.1") {
    // A search from position 0 is a prefix test: "HTTP/2.0" gets 505, while "http/1.1" gets 400.
    if (version.rfind("HTTP/", 0) == 0) return HeadRefusal{505, "only HTTP/1.0 and 1.1 are served"};
    return badRequest("the request line is not METHOD TARGET VERSION");
  }
  out.method = std::string(method);
  // Without a query, find gives npos and the whole target is kept. Percent escapes stay as sent.
  out.path = std::string(target.substr(0, target.find('?')));

  size_t hosts = 0;
  std::optional<uint64_t> length;
  bool chunked = false;
  size_t transferEncodings = 0;
  bool close = false;
  bool keepAlive = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.front() == ' ' || line.front() == '\t')
      return badRequest("a header line is folded onto the one before");
    size_t colon = line.find(':');
    // The name must be a token right up to the colon, so "Host : a" is refused for its space.
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
      return badRequest("a header line is not NAME: VALUE");
    std::string_view name = line.substr(0, colon);
    std::string_view value = trimmed(line.substr(colon + 1));
    if (!isFieldValue(value)) return badRequest("a header value holds a control character");
    if (sameName(name, "Host")) {
      ++hosts;
    } else if (sameName(name, "Content-Length")) {
      std::optional<uint64_t> n = contentLengthOf(value);
      if (!n) return badRequest("the Content-Length is not a length");
      // A repeated Content-Length passes if it gives the same number.
      if (length && *length != *n) return badRequest("the request has two Content-Lengths");
      length = n;
    } else if (sameName(name, "Transfer-Encoding")) {
      ++transferEncodings;
      // The whole value must be the one coding, so "gzip, chunked" gets 501 as well.
      chunked = sameName(value, "chunked");
      if (!chunked) return HeadRefusal{501, "only the chunked transfer coding is served"};
    } else if (sameName(name, "Expect")) {
      out.expectsContinue = sameName(value, "100-continue");
    } else if (sameName(name, "Connection")) {
      // Several Connection headers add up: a "close" in one is not undone by a later one.
      close = close || listNames(value, "close");
      keepAlive = keepAlive || listNames(value, "keep-alive");
    }
  }
  // Asked of HTTP/1.0 requests too.
  if (hosts != 1) return badRequest("the request must name its Host once");
  if (transferEncodings > 1) return badRequest("the request has two Transfer-Encodings");
  if (chunked && length)
    return badRequest("the request has both a Content-Length and a Transfer-Encoding");
  if (chunked && !out.http11) return badRequest("HTTP/1.0 has no chunked bodies");
  if (chunked) {
    out.body = RequestHead::Body::kChunked;
  } else if (length) {
    // A Content-Length of 0 still gives kLength, not kNone.
    out.body = RequestHead::Body::kLength;
    out.contentLength = *length;
  }
  // HTTP/1.1 keeps the connection unless told to close; HTTP/1.0 keeps it only when asked to. In
  // both, "close" wins over "keep-alive".
  out.keepAlive = out.http11 ? !close : keepAlive && !close;
  return out;
}

// Call only with a head that checkRequestHead accepted: the search for each line's end is not
// tested for failure.
std::string headOfGatheredBody(std::string_view head, uint64_t length) {
  std::string out;
  out.reserve(head.size() + 32);
  // The head is checked: every line ends in CRLF, the last one empty.
  while (head.size() > 2) {
    size_t end = head.find("\r\n");
    std::string_view line = head.substr(0, end + 2);
    head.remove_prefix(end + 2);
    // The request line passes through here too. Its part before any colon holds a space, so it
    // never equals a header name.
    std::string_view name = line.substr(0, line.find(':'));
    if (sameName(name, "Transfer-Encoding") || sameName(name, "Content-Length") ||
        sameName(name, "Expect"))
      continue;
    out += line;
  }
  // The loop stopped before the final empty line, which is put back here after the new length.
  return out + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

}  // namespace ck::http
