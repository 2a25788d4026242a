/*
 * Escapes text for use in a page and fills in a response with the finished HTML and its
 * restrictive headers; answerWithHtml() escapes nothing itself.
 */
#include "http/html_page.h"

#include <httplib.h>

namespace ck::http {

// Escape each text once, before it joins the markup: a second pass turns "&lt;" into "&amp;lt;",
// and the reader sees the reference instead of the character.
std::string htmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

void answerWithHtml(httplib::Response& res, int status, std::string html) {
  res.status = status;
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'; "
                 "base-uri 'none'");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("X-Content-Type-Options", "nosniff");
  // The address may hold a token: no other site learns it from a link.
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::move(html), "text/html; charset=utf-8");
}

}  // namespace ck::http
