// Transcripts of conversations with the helper, kept in
// tests/protocol/transcripts/*.jsonl and shown in docs/protocol.md. The first
// line names the transcript and how the helpers start:
//   {"transcript":"title","args":[...],"env":{"NAME":"value"}}
// then one step a line, each optionally for "device":"b" (a second helper
// with a state directory of its own on the same cloud; "a" by default):
//   {"send":{request}}            write the request (add "wrong":true when
//                                 it is deliberately outside the schema)
//   {"sendText":"raw line"}       write the text as it is, plus a line feed
//   {"expect":{reply}}            the next line the helper writes
//   {"anyOrder":[{reply},...]}    the next lines, in any order
//   {"faults":{plan}|null}        replace (or remove) the cloud's fault plan
//   {"end":{"status":0}}          end the helper's input: no more lines, and
//                                 this exit status; a later step for the same
//                                 device starts a new helper on its state
// In an expected reply the strings "<any>", "<string>", "<number>", "<time>"
// (milliseconds since 1970, after 2001) and "<uuid>" stand for values that vary.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"

namespace ck::testing {

struct TranscriptStep {
  enum class Kind { kSend, kSendText, kExpect, kAnyOrder, kFaults, kEnd };
  Kind kind = Kind::kSend;
  std::string device = "a";
  Value value;  // the request, reply, list of replies, fault plan or end
  bool wrong = false;
  size_t line = 0;
};

struct Transcript {
  std::string title;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::vector<TranscriptStep> steps;
};

// The transcript in `text`; throws std::invalid_argument naming the line at fault.
Transcript parseTranscript(const std::string& text);

// The names (without .jsonl) of the transcripts in `directory`, sorted.
std::vector<std::string> transcriptNames(const std::string& directory);

// Nothing when `actual` matches `expected` (placeholders allowed there), else
// where it differs.
std::optional<std::string> mismatch(const Value& expected, const Value& actual,
                                    const std::string& where = "reply");

}  // namespace ck::testing
