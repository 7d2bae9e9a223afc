#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::puts("zorvel 0.1.0");
    return 0;
  }
  std::fputs("zorvel: not built yet\n", stderr);
  return 2;
}
