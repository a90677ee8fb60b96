// A stand-in for velta-piece-report that misbehaves as the first word of its layout file
// says, so the web server's limits on the report child can be seen at work:
//   sleep F - writes its pid and a grandchild's to the file F, then both sleep
//   env     - says on standard error whether PGPASSWORD reached it and how many descriptors
//             beyond the standard three it holds, exit 1
//   memory  - takes memory in touched 64 MiB steps up to 1 GiB, and says where it stopped
//   half    - writes the start of a PDF and ends as if all went well
//   fail    - a warning, then the reason on the last line of standard error, exit 1
//   crash   - aborts
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::string layout;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--layout") == 0) layout = argv[i + 1];
  std::string mode, file;
  std::ifstream(layout) >> mode >> file;
  if (mode == "sleep") {
    const pid_t grandchild = fork();
    if (!file.empty() && grandchild != 0) std::ofstream(file, std::ios::app) << getpid() << ' ' << grandchild << '\n';
    sleep(60);
    return 0;
  }
  if (mode == "memory") {
    std::vector<char*> taken;
    for (int mib = 64; mib <= 1024; mib += 64) {
      char* p = static_cast<char*>(std::malloc(64u << 20));
      if (!p) {
        std::fprintf(stderr, "out of memory after %d MiB\n", mib - 64);
        return 1;
      }
      std::memset(p, 1, 64u << 20);
      taken.push_back(p);
    }
    std::fprintf(stderr, "took 1024 MiB without a limit\n");
    return 1;
  }
  if (mode == "half") {
    std::fputs("%PDF-1.4\n1 0 obj << /Type /Catalog", stdout);
    return 0;
  }
  if (mode == "fail") {
    std::fputs("QStandardPaths: a warning first\nthe layout is broken\n", stderr);
    return 1;
  }
  if (mode == "crash") abort();
  if (mode == "env") {
    int fds = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
      while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.' && std::atoi(e->d_name) > 2 && std::atoi(e->d_name) != dirfd(d)) ++fds;
      closedir(d);
    }
    std::fprintf(stderr, "PGPASSWORD %s, QT_QPA_PLATFORM %s, %d more descriptors\n",
                 std::getenv("PGPASSWORD") ? "seen" : "not seen",
                 std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "unset", fds);
    return 1;
  }
  std::fputs("unknown mode\n", stderr);
  return 2;
}
