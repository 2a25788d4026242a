// The least any line-at-a-time writer can take: N short lines, each handed to
// the kernel with its own write(2), as the helper must do so that the host
// sees every reply the moment it is built.
// Usage: line_write_floor N  (writes N lines to standard output)
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  long lines = argc > 1 ? std::atol(argv[1]) : 200000;
  for (long i = 0; i < lines; ++i) {
    std::string line = "{\"req\":" + std::to_string(i) + ",\"ok\":true}\n";
    if (::write(1, line.data(), line.size()) < 0) return 1;
  }
  return 0;
}
