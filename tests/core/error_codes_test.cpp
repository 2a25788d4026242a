// Error codes and detail objects: the code table, the numeric forms, the retry
// hint, and the 600-character cut of `detail`.
#include "core/error_codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace ck {
namespace {

// Builds error values by hand and checks the two translations made from them: errorCode turns
// domain and number into a short word, and errorDetail turns the whole error into a map with the
// code, the message and, where the user info supplies them, a retry hint and a detail text. The
// code tests leave the user info empty and vary domain and number, while the detail tests stay in
// the cloud domain and vary the user info. Every error gets the same description, which is why the
// expected messages are all alike. The last tests look only at where the detail text is cut.
cloud::Error errorOf(const char* domain, int64_t code, Map userInfo = {}) {
  return cloud::Error{domain, code, "Something failed.", std::move(userInfo)};
}

// Codes 16 and 17 share one word, so the mapping cannot be reversed. In the numeric form the sign
// follows the dash, giving "ckerror--1" for -1. INT64_MIN is included because its magnitude does
// not fit in int64_t, so a formatter that negates the number first would overflow.
TEST(ErrorCode, CloudCodes) {
  struct Case {
    int64_t code;
    const char* expected;
  };
  const Case cases[] = {
      {1, "internal-error"},
      {2, "partial-failure"},
      {3, "network-unavailable"},
      {4, "network-failure"},
      {5, "bad-container"},
      {6, "service-unavailable"},
      {7, "rate-limited"},
      {8, "missing-entitlement"},
      {9, "not-authenticated"},
      {10, "permission-failure"},
      {11, "record-not-found"},
      {14, "server-record-changed"},
      {15, "rejected-request"},
      {16, "asset-error"},
      {17, "asset-error"},
      {18, "incompatible-version"},
      {19, "constraint-violation"},
      {20, "cancelled"},
      {21, "change-token-expired"},
      {22, "batch-request-failed"},
      {23, "zone-busy"},
      {25, "quota-exceeded"},
      {26, "zone-not-found"},
      {27, "limit-exceeded"},
      {28, "user-deleted-zone"},
      // Codes the table leaves out take the numeric form.
      {0, "ckerror-0"},
      {-1, "ckerror--1"},
      {12, "ckerror-12"},
      {13, "ckerror-13"},
      {24, "ckerror-24"},
      {29, "ckerror-29"},
      {36, "ckerror-36"},
      {260, "ckerror-260"},
      {INT64_MIN, "ckerror--9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(errorCode(errorOf(cloud::kErrorDomain, c.code)), c.expected);
  }
}

// The domain is decided before the number: 21 is "change-token-expired" in the cloud's domain but
// "non-cloudkit-21" in any domain listed here. The domain's name does not appear in the code, so
// equal numbers from two foreign domains look the same.
TEST(ErrorCode, OtherDomainsAreNumberedWithoutTheirName) {
  struct Case {
    const char* domain;
    int64_t code;
    const char* expected;
  };
  const Case cases[] = {
      {"NSCocoaErrorDomain", 260, "non-cloudkit-260"},
      {"NSCocoaErrorDomain", 0, "non-cloudkit-0"},
      {"NSPOSIXErrorDomain", -1, "non-cloudkit--1"},
      {"NSPOSIXErrorDomain", 12, "non-cloudkit-12"},
      {"NSPOSIXErrorDomain", 36, "non-cloudkit-36"},
      // A table code outside the cloud's domain is not a table word.
      {"NSPOSIXErrorDomain", 21, "non-cloudkit-21"},
      // The domain must match exactly.
      {"ckerrordomain", 21, "non-cloudkit-21"},
      {"CKErrorDomain ", 21, "non-cloudkit-21"},
      {"", 1, "non-cloudkit-1"},
  };
  for (const Case& c : cases) {
    // The label needs the domain as well as the number, since 21 occurs in three rows.
    SCOPED_TRACE(std::string(c.domain) + " " + std::to_string(c.code));
    EXPECT_EQ(errorCode(errorOf(c.domain, c.code)), c.expected);
  }
}

// The localized description is left out of `detail`, and it leaves no stray "; " behind when it
// stands first or between two entries. When nothing else remains, the `detail` key is absent
// instead of empty. The other entries are joined as key=value in the order of the user info.
TEST(ErrorDetail, KeysFromTheUserInfo) {
  struct Case {
    const char* name;
    Map userInfo;
    Map expected;
  };
  // A numeric retry hint appears twice: the integer 30 becomes 30.0 in retryAfterSeconds but stays
  // "30" in the text. 9223372036854775808 is 2^63, one more than int64_t can hold, yet a double
  // holds it exactly. 1e400 is too large for a double and keeps its text form. A hint given as a
  // string counts as text only, so that row has no retryAfterSeconds.
  const Case cases[] = {
      {"empty user info", Map{}, Map{{"error", "zone-busy"}, {"message", "Something failed."}}},
      {"only the description", Map{{cloud::kLocalizedDescriptionKey, "Something failed."}},
       Map{{"error", "zone-busy"}, {"message", "Something failed."}}},
      {"integer retry hint", Map{{cloud::kRetryAfterKey, 30}},
       Map{{"error", "zone-busy"},
           {"message", "Something failed."},
           {"retryAfterSeconds", 30.0},
           {"detail", "CKRetryAfter=30"}}},
      {"fractional retry hint", Map{{cloud::kRetryAfterKey, 2.5}},
       Map{{"error", "zone-busy"},
           {"message", "Something failed."},
           {"retryAfterSeconds", 2.5},
           {"detail", "CKRetryAfter=2.5"}}},
      {"retry hint above the signed 64-bit range",
       Map{{cloud::kRetryAfterKey, NumberText{"9223372036854775808"}}},
       Map{{"error", "zone-busy"},
           {"message", "Something failed."},
           {"retryAfterSeconds", 9223372036854775808.0},
           {"detail", "CKRetryAfter=9223372036854775808"}}},
      {"retry hint beyond the double range", Map{{cloud::kRetryAfterKey, NumberText{"1e400"}}},
       Map{{"error", "zone-busy"},
           {"message", "Something failed."},
           {"retryAfterSeconds", NumberText{"1e400"}},
           {"detail", "CKRetryAfter=1e400"}}},
      {"retry hint as text", Map{{cloud::kRetryAfterKey, "30"}},
       Map{{"error", "zone-busy"},
           {"message", "Something failed."},
           {"detail", "CKRetryAfter=30"}}},
      {"two entries", Map{{"a", 1}, {"b", "x y"}},
       Map{{"error", "zone-busy"}, {"message", "Something failed."}, {"detail", "a=1; b=x y"}}},
      {"description between two entries",
       Map{{"a", 1}, {cloud::kLocalizedDescriptionKey, "Something failed."}, {"b", "x"}},
       Map{{"error", "zone-busy"}, {"message", "Something failed."}, {"detail", "a=1; b=x"}}},
      {"description first", Map{{cloud::kLocalizedDescriptionKey, "Something failed."}, {"b", "x"}},
       Map{{"error", "zone-busy"}, {"message", "Something failed."}, {"detail", "b=x"}}},
      {"empty key and value still form a part", Map{{"", ""}},
       Map{{"error", "zone-busy"}, {"message", "Something failed."}, {"detail", "="}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Code 23 is used throughout, so "zone-busy" is constant and a failing row points at the user
    // info.
    Map detail = errorDetail(errorOf(cloud::kErrorDomain, 23, c.userInfo));
    EXPECT_EQ(detail, c.expected);
    // Rows without a numeric hint have no such key and skip this check. The 1e400 row passes by
    // the second condition, because its value as a double is infinity.
    if (const Value* retry = detail.find("retryAfterSeconds")) {
      // A double wherever a double can hold it.
      EXPECT_TRUE(retry->isDouble() || std::isinf(retry->numberAsDouble()));
    }
  }
}

TEST(ErrorDetail, NestedValuesAreReadableInTheDetail) {
  Map userInfo{{"CKPartialErrors", Map{{"note-1", Other{"<CKError 14>"}}}}, {"ids", List{"a", 2}}};
  // The map that errorDetail returns lives only until the end of this statement, so the text is
  // copied into a string of its own.
  std::string detail =
      errorDetail(errorOf(cloud::kErrorDomain, 2, userInfo)).find("detail")->asString();
  // Only fragments are checked, which leaves the exact layout of nested maps and lists open. The
  // "; ids=" check shows that the list still begins a part of its own after the nested map.
  EXPECT_NE(detail.find("CKPartialErrors="), std::string::npos);
  EXPECT_NE(detail.find("note-1"), std::string::npos);
  EXPECT_NE(detail.find("<CKError 14>"), std::string::npos);
  EXPECT_NE(detail.find("; ids="), std::string::npos);
}

// The `detail` of a user info with the single entry "k" = `value`; "k=" is
// two characters, so the value's 598th character is the detail's 600th.
std::string detailOfValue(const std::string& value) {
  // The result of find is dereferenced without a check. That holds because an entry other than the
  // description always yields a `detail`, even when the value is empty.
  return errorDetail(errorOf(cloud::kErrorDomain, 1, Map{{"k", value}})).find("detail")->asString();
}

// One visible character made of two code points and eight UTF-8 bytes, so a cut that counts bytes
// or code points would land in the wrong place.
const std::string kFlag = "🇩🇪";  // two regional indicators

std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

TEST(ErrorDetail, CutAt600UserPerceivedCharacters) {
  // With "k=" in front this makes 599 characters, so whatever a row appends starts at the 600th.
  const std::string a597(597, 'a');
  struct Case {
    const char* name;
    std::string value;
    std::string expected;
  };
  // The rows differ in what must be kept together: "e" plus U+0301 is two code points, the woman
  // and girl joined by ZWJ are three, and the Hangul syllable is three jamo. In the row of flags
  // only, "k=" and 600 flags make 602 characters, so the last two flags go and 598 remain. An
  // error in pairing the indicators along that run would leave half a flag at the cut.
  const Case cases[] = {
      {"exactly 600 stays whole", std::string(598, 'a'), "k=" + std::string(598, 'a')},
      {"601 loses the last", std::string(599, 'a'), "k=" + std::string(598, 'a')},
      // The 600th character is a cluster of several code points: it stays whole,
      // the next one goes.
      {"combining mark", a597 + "e\xCC\x81" + "e\xCC\x81", "k=" + a597 + "e\xCC\x81"},
      {"emoji joined by ZWJ", a597 + "👩\xE2\x80\x8D👧" + "b", "k=" + a597 + "👩\xE2\x80\x8D👧"},
      {"flag pairs", a597 + "🇩🇪🇫🇷", "k=" + a597 + "🇩🇪"},
      {"Hangul jamo syllable", a597 + "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8" + "b",
       "k=" + a597 + "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"},
      {"CR LF is one character", a597 + "\r\nb", "k=" + a597 + "\r\n"},
      // A text of flags only: the pairing of regional indicators holds across it.
      {"only flags", repeat(kFlag, 600), "k=" + repeat(kFlag, 598)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detailOfValue(c.value), c.expected);
  }
}

TEST(ErrorDetail, PartsAfterTheCutAreLostAndTheStraddlingOneIsShortened) {
  // "a=" + 300 + "; " + "b=" + 400 + "; c=z": 710 characters.
  Map userInfo{{"a", std::string(300, 'x')}, {"b", std::string(400, 'y')}, {"c", "z"}};
  std::string detail =
      errorDetail(errorOf(cloud::kErrorDomain, 1, userInfo)).find("detail")->asString();
  // "a=" with its 300 letters takes 302 characters, "; " and "b=" bring it to 306, and 600 - 306
  // leaves room for 294 of the 400 letters. No mark is added to show that text was cut.
  EXPECT_EQ(detail, "a=" + std::string(300, 'x') + "; b=" + std::string(294, 'y'));
}

}  // namespace
}  // namespace ck
