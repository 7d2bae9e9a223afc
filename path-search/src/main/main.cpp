#include <cstdio>

int main() {
  // Reads requests until standard input closes.
  char buf[8192];
  while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
  }
  return 0;
}
