// Names parameterised test cases after their `name` member.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace ck::testing {

struct CaseName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& p) const {
    std::string n = p.param.name;
    for (char& ch : n)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
  }
};

}  // namespace ck::testing
