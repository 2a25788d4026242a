#include "core/push_lists.h"

#include <algorithm>

namespace ck {
namespace {

// The list itself, or nothing (absent or null) after noting any other value.
template <typename RequestMap>
auto* listAt(RequestMap& request, const char* key, std::vector<MalformedItem>& refused) {
  auto* value = request.find(key);
  if (value != nullptr && !value->isNull() && !value->isList()) {
    refused.push_back({key, std::nullopt, std::nullopt, kNotAList});
    value = nullptr;
  }
  return value != nullptr && value->isList() ? &value->asList() : nullptr;
}

int listRank(const std::string& list) {
  if (list == "notes") return 0;
  if (list == "docs") return 1;
  return 2;
}

}  // namespace

std::vector<ListedObject> readObjectList(Map& request, const char* key,
                                         std::vector<MalformedItem>& refused) {
  std::vector<ListedObject> out;
  List* list = listAt(request, key, refused);
  if (list == nullptr) return out;
  out.reserve(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    Value& element = (*list)[i];
    auto index = static_cast<int64_t>(i);
    if (element.isMap()) {
      out.push_back({index, std::move(element.asMap())});
    } else {
      refused.push_back({key, index, std::nullopt, kNotAnObject});
    }
  }
  return out;
}

std::vector<std::string> readStringList(const Map& request, const char* key,
                                        std::vector<MalformedItem>& refused) {
  std::vector<std::string> out;
  const List* list = listAt(request, key, refused);
  if (list == nullptr) return out;
  out.reserve(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    const Value& element = (*list)[i];
    if (element.isString()) {
      out.push_back(element.asString());
    } else {
      refused.push_back({key, static_cast<int64_t>(i), std::nullopt, kNotAString});
    }
  }
  return out;
}

List malformedItemsList(std::vector<MalformedItem> refused) {
  // The list's own refusal (no index) sorts first in its list.
  std::stable_sort(refused.begin(), refused.end(), [](const auto& a, const auto& b) {
    int ra = listRank(a.list), rb = listRank(b.list);
    if (ra != rb) return ra < rb;
    return a.index.value_or(-1) < b.index.value_or(-1);
  });
  List out;
  out.reserve(refused.size());
  for (MalformedItem& item : refused) {
    Map entry;
    entry.set("list", std::move(item.list));
    if (item.index) entry.set("index", *item.index);
    if (item.name) entry.set("name", std::move(*item.name));
    entry.set("reason", std::move(item.reason));
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace ck
