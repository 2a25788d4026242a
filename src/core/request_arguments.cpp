#include "core/request_arguments.h"

namespace ck {

bool readFlag(const Map& request, const char* key) {
  const Value* v = request.find(key);
  return v != nullptr && v->isTrueFlag();
}

}  // namespace ck
