// Base64 both ways: every remainder length, and decoding that takes only
// what encoding makes.
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace ck {
namespace {

TEST(Base64, EveryRemainderLengthBothWays) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"\xFB\xFF", "+/8="},
                                                       {std::string("\0\0\0", 3), "AAAA"},
                                                       {std::string("a\0", 2), "YQA="}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64Encode(bytes), text);
    EXPECT_EQ(base64Decode(text), bytes) << text;
  }
}

TEST(Base64, DecodingRefusesWhatEncodingNeverMakes) {
  const char* cases[] = {
      "Z",     "Zg",       "Zg=",      "Zm9vY",  // not whole quads
      "Z===",  "====",     "Zg==Zg==", "Z=g=",   // padding misplaced
      "Zh==",  "Zm9=",                           // unused bits set
      " Zg==", "Zg==\n",   "Zm 9v",              // whitespace
      "-_8=",  "Zm9v\x80",                       // other alphabets, non-ASCII
  };
  for (const char* text : cases) EXPECT_FALSE(base64Decode(text)) << '"' << text << '"';
}

}  // namespace
}  // namespace ck
