// The token in the sign-in callback's query: Base64 as the service sends it
// (raw "+", "/" and "="), or escaped; under either parameter name; refused
// when the query names two different tokens or cannot be a token.
#include "host/sign_in_callback_query.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace ck {
namespace {

using Problem = CallbackQueryProblem;

// One row of the table: a query as it stands after the "?", still escaped, and the one result it
// must give.
struct QueryCase {
  const char* name;
  std::string query;
  // Holds either the decoded token or the reason for refusal. Variants compare equal only when
  // both hold the same alternative, so a problem can't pass for a token.
  std::variant<std::string, Problem> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// QueryCase; without it a failing row would be printed as raw bytes.
void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.name; }

class CallbackQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(CallbackQuery, GivesTheTokenOrWhyNot) {
  EXPECT_EQ(tokenOfCallbackQuery(GetParam().query), GetParam().expected);
}

// Tokens are compared after unescaping: "a+b" and "a%2Bb" both give "a+b" and count as one, while
// "a%20b" gives "a b" and clashes with "a+b", since a raw plus is not read as a space. A bad
// escape matters only in a token's own value: "y=%zz" is passed over, "ckWebAuthToken=a%zzb" is
// kDamaged. An escape that decodes to a line break or NUL is well formed, hence kNotAToken
// instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallbackQuery,
    ::testing::Values(
        QueryCase{"raw plus slash and padding", "ckWebAuthToken=ab+c/d==", "ab+c/d=="},
        QueryCase{"escaped in upper case", "ckWebAuthToken=ab%2Bc%2Fd%3D%3D", "ab+c/d=="},
        QueryCase{"escaped in lower case", "ckWebAuthToken=ab%2bc%2fd%3d", "ab+c/d="},
        QueryCase{"an escaped space stays a space", "ckWebAuthToken=a%20b", "a b"},
        QueryCase{"the session name", "ckSession=s+1/=", "s+1/="},
        QueryCase{"both names with one token", "ckSession=a+b&ckWebAuthToken=a%2Bb", "a+b"},
        QueryCase{"both names with two tokens", "ckWebAuthToken=one&ckSession=two",
                  Problem::kTwoTokens},
        QueryCase{"one name twice with two tokens", "ckWebAuthToken=one&ckWebAuthToken=two",
                  Problem::kTwoTokens},
        QueryCase{"plus and space are two tokens", "ckWebAuthToken=a+b&ckSession=a%20b",
                  Problem::kTwoTokens},
        QueryCase{"other parameters around it", "x=1&ckWebAuthToken=t&flag&y=%zz", "t"},
        QueryCase{"an escaped name", "ck%53ession=t", "t"},
        QueryCase{"names are case sensitive", "CKWEBAUTHTOKEN=t", Problem::kNoToken},
        QueryCase{"an empty value counts as none", "ckWebAuthToken=&ckSession=s", "s"},
        QueryCase{"no query", "", Problem::kNoToken},
        QueryCase{"only other parameters", "other=1&ckWebAuthToken", Problem::kNoToken},
        QueryCase{"a cut escape", "ckWebAuthToken=ab%2", Problem::kDamaged},
        QueryCase{"a percent at the end", "ckSession=ab%", Problem::kDamaged},
        QueryCase{"an escape that is not hex", "ckWebAuthToken=a%zzb", Problem::kDamaged},
        QueryCase{"an escaped line break", "ckWebAuthToken=a%0Ab", Problem::kNotAToken},
        QueryCase{"an escaped NUL", "ckWebAuthToken=a%00b", Problem::kNotAToken},
        QueryCase{"longer than a token file holds", "ckWebAuthToken=" + std::string(5000, 'a'),
                  Problem::kNotAToken}),
    testing::CaseName());

}  // namespace
}  // namespace ck
