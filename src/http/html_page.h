// Self-contained HTML pages that a loopback server answers with: text put
// into them safely, and headers that let them load nothing, sit in no frame
// and be kept by no cache.
#pragma once

#include <string>
#include <string_view>

namespace httplib {
struct Response;
}

namespace ck::http {

// `text` with the characters that mean something in HTML (& < > " ') as
// character references, so that it can stand in an element or an attribute.
std::string htmlEscaped(std::string_view text);

// Answers `status` with `html`, which must load nothing but its inline style.
void answerWithHtml(httplib::Response& res, int status, std::string html);

}  // namespace ck::http
