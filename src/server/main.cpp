// Entry point of local-cloud-server (being written; see server_options.h once it lands).
#include <cstdio>

int main() {
  std::fputs("local-cloud-server: not built yet\n", stderr);
  return 2;
}
