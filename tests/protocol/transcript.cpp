/*
 * Turns the text of a transcript into steps and compares the helper's replies with the ones
 * written there. Parsing reads the first line as the header and hands each later line that is not
 * blank to a function that picks its kind by the key it holds. Malformed input is thrown as
 * std::invalid_argument, while a reply that differs comes back as a description of the first
 * difference. The comparison walks both values together and builds a path as it goes down, so the
 * description points at the exact spot.
 */
#include "protocol/transcript.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "protocol/schema_subset.h"
#include "support/json_line.h"

namespace ck::testing {
namespace {

const std::string kExtension = ".jsonl";

// The first key of the table found in the line decides the kind, so a line with both "send" and
// "expect" is a send and the rest is ignored. The line is taken by value so that its payload can
// be moved out.
TranscriptStep stepOf(Map line, size_t number) {
  TranscriptStep step;
  step.line = number;
  if (Value* device = line.find("device")) step.device = device->asString();
  // Anything but a JSON true leaves the step unmarked.
  if (Value* wrong = line.find("wrong")) step.wrong = wrong->isBool() && wrong->asBool();
  const std::pair<const char*, TranscriptStep::Kind> kinds[] = {
      {"send", TranscriptStep::Kind::kSend},     {"sendText", TranscriptStep::Kind::kSendText},
      {"expect", TranscriptStep::Kind::kExpect}, {"anyOrder", TranscriptStep::Kind::kAnyOrder},
      {"faults", TranscriptStep::Kind::kFaults}, {"end", TranscriptStep::Kind::kEnd}};
  for (const auto& [key, kind] : kinds) {
    if (Value* v = line.find(key)) {
      step.kind = kind;
      step.value = std::move(*v);
      return step;
    }
  }
  throw std::invalid_argument("line " + std::to_string(number) + " is no transcript step");
}

// Sets known to tell a placeholder that does not fit from a string that is no placeholder at all.
// The caller compares the latter literally, so "<other>" matches just the text "<other>".
bool isPlaceholderMatch(const std::string& placeholder, const Value& actual, bool* known) {
  *known = true;
  if (placeholder == "<any>") return true;
  if (placeholder == "<string>") return actual.isString();
  if (placeholder == "<number>") return actual.isNumber();
  // A time the helper or the cloud took: after 2001, in milliseconds.
  if (placeholder == "<time>") return actual.isNumber() && actual.numberAsDouble() > 1e12;
  if (placeholder == "<uuid>") {
    // Static, so the pattern is compiled once rather than at each comparison.
    static const std::regex uuid("^[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}$");
    return actual.isString() && std::regex_match(actual.asString(), uuid);
  }
  *known = false;
  return false;
}

}  // namespace

Transcript parseTranscript(const std::string& text) {
  Transcript transcript;
  std::istringstream lines(text);
  std::string line;
  size_t number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Blank lines are skipped after being counted, so the numbers in messages and steps stay those
    // of the file.
    if (line.empty()) continue;
    std::optional<Map> parsed = parseLine(line);
    if (!parsed)
      throw std::invalid_argument("line " + std::to_string(number) + " is not a JSON object");
    if (number == 1) {
      const Value* title = parsed->find("transcript");
      if (title == nullptr || !title->isString())
        throw std::invalid_argument("line 1 does not name the transcript");
      transcript.title = title->asString();
      if (const Value* args = parsed->find("args"))
        for (const Value& arg : args->asList()) transcript.args.push_back(arg.asString());
      if (const Value* env = parsed->find("env"))
        for (const auto& entry : env->asMap()) transcript.env[entry.key] = entry.value.asString();
      continue;
    }
    transcript.steps.push_back(stepOf(std::move(*parsed), number));
  }
  if (number == 0) throw std::invalid_argument("the transcript is empty");
  return transcript;
}

std::vector<std::string> transcriptNames(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::string file = entry.path().filename().string();
    // "hello.jsonl" has 11 characters and the extension 6, so the comparison starts at 5 and the
    // name kept is "hello". The size test keeps the subtraction from wrapping on short names and
    // leaves out a file called just ".jsonl".
    if (file.size() > kExtension.size() &&
        file.compare(file.size() - kExtension.size(), kExtension.size(), kExtension) == 0)
      names.push_back(file.substr(0, file.size() - kExtension.size()));
  }
  // A directory is listed in no particular order; sorting keeps the order of the tests steady.
  std::sort(names.begin(), names.end());
  return names;
}

// Calls itself for nested values with a longer path, such as reply.failed[0].name, and stops at
// the first difference.
std::optional<std::string> mismatch(const Value& expected, const Value& actual,
                                    const std::string& where) {
  if (expected.isString()) {
    bool known = false;
    bool matches = isPlaceholderMatch(expected.asString(), actual, &known);
    if (known) {
      if (matches) return std::nullopt;
      return where + ": " + text(Map{{"actual", actual}}) + " is not " + expected.asString();
    }
  }
  if (expected.isMap() && actual.isMap()) {
    for (const auto& entry : expected.asMap()) {
      const Value* other = actual.asMap().find(entry.key);
      if (other == nullptr) return where + "." + entry.key + " is missing";
      if (auto m = mismatch(entry.value, *other, where + "." + entry.key)) return m;
    }
    // The loop above misses keys that are in the actual map alone. Maps must have the same keys,
    // so a field newly added to a reply fails until the transcript shows it.
    for (const auto& entry : actual.asMap())
      if (!expected.asMap().contains(entry.key))
        return where + "." + entry.key + " is not expected";
    return std::nullopt;
  }
  if (expected.isList() && actual.isList()) {
    // Checked before the loop, which indexes both lists by the expected length.
    if (expected.asList().size() != actual.asList().size())
      return where + " has " + std::to_string(actual.asList().size()) + " items, not " +
             std::to_string(expected.asList().size());
    for (size_t i = 0; i < expected.asList().size(); ++i)
      if (auto m = mismatch(expected.asList()[i], actual.asList()[i],
                            where + "[" + std::to_string(i) + "]"))
        return m;
    return std::nullopt;
  }
  // Reached by plain values, by strings that are no placeholder, and by pairs of different kinds,
  // such as a map against a list.
  if (jsonEqual(expected, actual)) return std::nullopt;
  return where + ": expected " + text(Map{{"value", expected}}) + ", got " +
         text(Map{{"value", actual}});
}

}  // namespace ck::testing
