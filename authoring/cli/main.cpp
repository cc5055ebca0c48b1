// cavalon-build: turns a project file into an installer.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("cavalon-build 37.0.5");
    return 0;
  }
  std::fputs("usage: cavalon-build PROJECT.toml -o SETUP.exe [--stub PATH]\n"
             "Project files are not supported by this build yet.\n",
             stderr);
  return 1;
}
