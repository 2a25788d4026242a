/*
 * Reads a JSON plan into a list of rules and answers questions about it. load is forgiving: an
 * unusable file gives an empty plan, and an unusable rule is skipped while the others stay. The
 * queries then scan the rules in file order and change nothing, so where several rules could
 * supply an error, the earlier one wins. Errors they return are pointers into the plan, which must
 * outlive them.
 */
#include "cloud/local/fault_plan.h"

#include <algorithm>
#include <cmath>

#include "base/file_io.h"
#include "base/json_parse.h"

namespace ck::cloud::local {
namespace {

// A plan is a few rules; anything larger is not one.
constexpr size_t kMaxPlanBytes = 1 << 20;

std::optional<FaultOp> opNamed(const std::string& name) {
  if (name == "accountStatus") return FaultOp::kAccountStatus;
  if (name == "saveZone") return FaultOp::kSaveZone;
  if (name == "deleteZone") return FaultOp::kDeleteZone;
  if (name == "fetchChanges") return FaultOp::kFetchChanges;
  if (name == "modify") return FaultOp::kModify;
  return std::nullopt;
}

// Gives null both for a missing key and for a value of another type, so callers treat the two
// alike. The pointer refers into `map`.
const std::string* stringAt(const Map& map, const char* key) {
  const Value* v = map.find(key);
  return v && v->isString() ? &v->asString() : nullptr;
}

// Whole numbers only; 7.0 counts as 7.
std::optional<int64_t> integerAt(const Map& map, const char* key) {
  const Value* v = map.find(key);
  if (!v || !v->isNumber()) return std::nullopt;
  if (v->isInt()) return v->asInt();
  double d = v->numberAsDouble();
  // Up to 9e15, just below 2^53, a double holds every whole number exactly and the cast cannot
  // overflow. 7.5 fails the first test, as does NaN, which is unequal to itself; infinity fails
  // the second.
  if (std::trunc(d) != d || std::abs(d) > 9e15) return std::nullopt;
  return static_cast<int64_t>(d);
}

Error injectedError(const Map& rule, int64_t code) {
  Error e;
  const std::string* domain = stringAt(rule, "domain");
  e.domain = domain ? *domain : kErrorDomain;
  e.code = code;
  const std::string* message = stringAt(rule, "message");
  // Code 7 without a message reads "Injected error 7".
  e.localizedDescription = message ? *message : "Injected error " + std::to_string(code);
  e.userInfo.set(kLocalizedDescriptionKey, Value(e.localizedDescription));
  if (const Value* retry = rule.find("retryAfter"); retry && retry->isNumber())
    e.userInfo.set(kRetryAfterKey, *retry);
  // Further entries only: one of the same name must not displace the
  // description or the numeric retry hint set above.
  if (const Value* extra = rule.find("userInfo"); extra && extra->isMap())
    for (const auto& entry : extra->asMap())
      if (!e.userInfo.contains(entry.key)) e.userInfo.set(entry.key, entry.value);
  return e;
}

// Only a non-map item or a missing or unknown "op" discards the rule. Any other entry of the wrong
// type is ignored and leaves its field at the default.
std::optional<FaultRule> ruleFrom(const Value& item) {
  if (!item.isMap()) return std::nullopt;
  const Map& map = item.asMap();
  const std::string* opName = stringAt(map, "op");
  std::optional<FaultOp> op = opName ? opNamed(*opName) : std::nullopt;
  if (!op) return std::nullopt;
  FaultRule rule;
  rule.op = *op;
  if (const std::string* record = stringAt(map, "record")) rule.record = *record;
  // The code is what makes a rule fail something: without a whole number here, "domain", "message"
  // and "retryAfter" have no effect.
  if (auto code = integerAt(map, "code")) rule.error = injectedError(map, *code);
  if (const Value* more = map.find("moreComing")) rule.moreComing = more->isTrueFlag();
  if (const std::string* asset = stringAt(map, "assetFile"))
    rule.assetMissing = *asset == "missing";
  // A status of 99 or 600 is ignored and leaves the field unset.
  if (auto status = integerAt(map, "httpStatus"); status && *status >= 100 && *status <= 599)
    rule.httpStatus = static_cast<int>(*status);
  if (const Value* drop = map.find("drop")) rule.dropConnection = drop->isTrueFlag();
  // Capping each rule here keeps the later sum small: 700000 ms is stored as 600000.
  if (auto ms = integerAt(map, "delayMs"); ms && *ms > 0)
    rule.delay = std::min(std::chrono::milliseconds(*ms), FaultPlan::kMaxDelay);
  return rule;
}

}  // namespace

FaultPlan FaultPlan::load(const std::optional<std::string>& path, FileSystem& files) {
  FaultPlan plan;
  if (!path || path->empty()) return plan;
  // Never waits on a FIFO or reads a device without end.
  std::optional<std::string> json = readSmallRegularFile(files, *path, kMaxPlanBytes);
  if (!json) return plan;
  JsonObjectParser parser;
  std::optional<Map> root = parser.parseObject(*json);
  if (!root) return plan;
  plan.accountStatus_ = integerAt(*root, "accountStatus");
  if (const Value* rules = root->find("rules"); rules && rules->isList())
    for (const Value& item : rules->asList())
      if (auto rule = ruleFrom(item)) plan.rules_.push_back(std::move(*rule));
  return plan;
}

std::chrono::milliseconds FaultPlan::delay(FaultOp op) const {
  // Each delay is at most kMaxDelay, so the sum cannot overflow before the cap.
  std::chrono::milliseconds total{0};
  // Two rules of 400000 ms each give 400000, then 600000 rather than 800000.
  for (const auto& rule : rules_)
    if (rule.op == op) total = std::min(total + rule.delay, kMaxDelay);
  return total;
}

const Error* FaultPlan::operationError(FaultOp op) const {
  // Rules that name a record are passed over, so an error meant for one record does not fail the
  // whole operation.
  for (const auto& rule : rules_)
    if (rule.op == op && !rule.record && rule.error) return &*rule.error;
  return nullptr;
}

const Error* FaultPlan::recordError(FaultOp op, const std::string& record) const {
  // An empty optional never equals a string, so rules without a record do not match, even when
  // `record` is empty.
  for (const auto& rule : rules_)
    if (rule.op == op && rule.record == record && rule.error) return &*rule.error;
  return nullptr;
}

const FaultRule* FaultPlan::transportFault(FaultOp op) const {
  for (const auto& rule : rules_)
    if (rule.op == op && !rule.record && (rule.httpStatus || rule.dropConnection)) return &rule;
  return nullptr;
}

bool FaultPlan::moreComing() const {
  // The record is not looked at: a fetch rule that names one counts here too.
  for (const auto& rule : rules_)
    if (rule.op == FaultOp::kFetchChanges && rule.moreComing) return true;
  return false;
}

bool FaultPlan::assetMissing(const std::string& record) const {
  // Matches by record name alone, so records of the same name in different zones are treated
  // alike.
  for (const auto& rule : rules_)
    if (rule.op == FaultOp::kFetchChanges && rule.record == record && rule.assetMissing)
      return true;
  return false;
}

}  // namespace ck::cloud::local
