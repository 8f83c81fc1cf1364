// Hostile JSON benchmark: documents that are small on disk or on the wire but
// cost the reader much more, each read the way the program reads it. Every
// case runs in a process of its own (this program started again with
// --child), so its peak memory (the child's maximum resident set) is its own.
//
//   json_bench [--dir DIR] [--repeat N] [--store-mb 20,200]
//
// Cases:
//   store-list N    templates.json of N MB holding [0,0,…]: ListTemplates
//   store-save N    the same file: SaveTemplate of one template
//   store-empty N   templates.json of N MB holding [{},{},…]: ListTemplates
//   login           a login reply of 16 MiB, {"code":0,"result":[0,0,…]}
//   call-args       a call body of 16 MiB, {"id":SaveTemplate,"args":[0,0,…]}
//   call-fields     a call body of 16 MiB, one template with "fields":[{},{},…]

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assembly/program.h"
#include "core/storage.h"
#include "fake_platform.h"
#include "platform/scripted/scripted_desktop.h"
#include "services/auth_service.h"

// The parent's environment, handed unchanged to each spawned child.
extern char** environ;

namespace {

constexpr size_t kWireBytes = 16u << 20;  // the largest reply or call body a carrier takes

// "[" + "0," × n + "0]" (or with "{}"), about `bytes` long.
std::string repeatedList(size_t bytes, std::string_view item) {
  // Appends item and a comma while room remains for one more item and the bracket: bytes = 10 with
  // item "0" gives "[0,0,0,0]", 9 bytes, just under the target.
  std::string out = "[";
  out.reserve(bytes + 8);
  while (out.size() + item.size() + 2 < bytes) {
    out += item;
    out += ',';
  }
  out += item;
  out += ']';
  return out;
}

std::string clip(std::string s) {
  for (char& c : s)
    if (c == '\n') c = ' ';
  // Newlines become spaces, and anything over 60 characters is cut to 57 plus "...", keeping each
  // table row on one line.
  return s.size() > 60 ? s.substr(0, 57) + "..." : s;
}

// ------------------------------------------------------------ in the child

std::string runStoreCase(const std::string& what, const std::string& dataDir) {
  cp::platform::ScriptedDesktop desktop;
  cp::assembly::Program program(dataDir, desktop);
  // store-save calls one method id with a single template, while the other store cases call
  // another id with no arguments.
  std::string id = what == "store-save" ? "1146185816" : "2374765718";
  std::string args = what == "store-save" ? R"([{"name":"新模板","paperWidth":210,"paperHeight":297}])" : "[]";
  // Goes through the same methods().call entry that main.cpp hands to the router, so reading the
  // stored file is part of what is measured.
  cp::bridge::Reply r = program.methods().call("{\"id\":" + id + ",\"args\":" + args + "}");
  return std::to_string(r.status) + " " + clip(r.body);
}

std::string runCallCase(const std::string& bodyPath, const std::string& dataDir) {
  cp::Result<std::string> body = cp::storage::readFile(bodyPath);
  if (!body) return "cannot read " + bodyPath;
  cp::platform::ScriptedDesktop desktop;
  cp::assembly::Program program(dataDir, desktop);
  cp::bridge::Reply r = program.methods().call(*body);
  return std::to_string(r.status) + " " + clip(r.body);
}

std::string runLoginCase(const std::string& url) {
  // Login's result or error is the case's answer; SetServerURL's result is discarded.
  cp::AuthService auth("");
  (void)auth.SetServerURL(url);
  cp::Result<cp::UserInfo> r = auth.Login("a@b.c", "pw");
  return r ? "logged in" : clip(r.error());
}

int child(int argc, char** argv) {
  // argv[2] names the case; argv[3] is the data folder, the server URL or the body path, and call
  // cases also read argv[4] as the data folder.
  std::string what = argv[2];
  std::string result;
  try {
    if (what.rfind("store-", 0) == 0) result = runStoreCase(what, argv[3]);
    else if (what == "login") result = runLoginCase(argv[3]);
    else result = runCallCase(argv[3], argv[4]);
  } catch (const std::exception& e) {
    // An exception still ends with exit 0 and its text as the answer, so only crashes and signals
    // show as failures in the parent.
    result = std::string("exception: ") + e.what();
  }
  (void)argc;
  // No newline: the parent reads this through the pipe and prints it as the table's last column.
  std::fputs(result.c_str(), stdout);
  return 0;
}

// ------------------------------------------------------------ in the parent

struct Figures {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds
  double peak = 0;  // MiB, the child's maximum resident set
  std::string result;
};

Figures runChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The child is this same executable, found through /proc/self/exe, which ties the benchmark to
  // Linux.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  argv.push_back(self.data());
  std::string flag = "--child";
  argv.push_back(flag.data());
  // posix_spawn takes non-const char pointers, so args are copied into strings that outlive the
  // spawn.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, stdout becomes the pipe's write end and the read end is closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) return {};
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so read sees end of file once the child exits.
  close(fds[1]);
  Figures f;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) f.result.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage u{};
  // wait4 reaps this child and fills rusage with its usage alone, the source of the figures below.
  wait4(pid, &status, 0, &u);
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
          static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB.
  f.peak = static_cast<double>(u.ru_maxrss) / 1024.0;
  // A non-zero exit or a signal replaces the child's output, e.g. "killed by signal 9".
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    f.result = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "failed";
  }
  return f;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

void report(const std::string& name, double inputMB, const std::vector<Figures>& runs) {
  // Wall, CPU and answer come from the fastest run, peak from the largest of all runs; runs is
  // never empty because repeat is at least 1.
  Figures best = runs.front();
  for (const Figures& f : runs)
    if (f.wall < best.wall) best = f;
  double peak = 0;
  for (const Figures& f : runs) peak = std::max(peak, f.peak);
  std::printf("%-16s %8.1f | %7.2f %7.2f | %9.1f | %s\n", name.c_str(), inputMB, best.wall, best.cpu, peak,
              best.result.c_str());
  std::fflush(stdout);
}

// "20,200" yields {20, 200}; parsing ends at the first piece that starts with no number.
std::vector<long> parseList(const char* s) {
  std::vector<long> out;
  for (const char* p = s; *p;) {
    char* end;
    out.push_back(std::strtol(p, &end, 10));
    if (end == p) break;
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // A child gets at least a case name and one argument; every other start is the parent.
  if (argc >= 4 && std::string(argv[1]) == "--child") return child(argc, argv);

  std::string dir = (std::filesystem::temp_directory_path() / "cp-json-bench").string();
  int repeat = 1;
  std::vector<long> storeMB = {20, 200};
  // Options come in pairs, so a trailing option without a value is ignored; an unknown option
  // prints the usage and exits with 2.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--dir") dir = argv[i + 1];
    else if (opt == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    else if (opt == "--store-mb") storeMB = parseList(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: %s [--dir DIR] [--repeat N] [--store-mb 20,200]\n", argv[0]);
      return 2;
    }
  }
  std::filesystem::create_directories(dir);
  std::printf("wall and CPU seconds of the best of %d runs, each in its own process; peak: the largest of them\n\n",
              repeat);
  std::printf("%-16s %8s | %7s %7s | %9s | %s\n", "case", "input MB", "wall s", "cpu s", "peak MiB", "answer");

  auto runs = [&](auto prepare, const std::vector<std::string>& args) {
    std::vector<Figures> out;
    for (int i = 0; i < repeat; ++i) {
      // prepare runs before every child so each run starts from the same files.
      prepare();
      out.push_back(runChild(args));
    }
    return out;
  };

  for (long mb : storeMB) {
    // Sizes are decimal megabytes: 20 becomes 20,000,000 bytes.
    const size_t bytes = static_cast<size_t>(mb) * 1000 * 1000;
    struct StoreCase {
      const char* name;
      const char* item;
    } cases[] = {{"store-list", "0"}, {"store-save", "0"}, {"store-empty", "{}"}};
    for (const auto& c : cases) {
      std::string data = dir + "/" + c.name + "-" + std::to_string(mb);
      // Source files are named by the item's first character and reused across runs and cases, so
      // store-list and store-save read the same store-0 file.
      std::string source = dir + "/store-" + c.item[0] + std::string("-") + std::to_string(mb) + ".json";
      if (!std::filesystem::exists(source)) writeFile(source, repeatedList(bytes, c.item));
      // A fresh data folder each time: a save sets the damaged file aside.
      auto prepare = [&] {
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        std::filesystem::copy_file(source, data + "/templates.json");
      };
      report(std::string(c.name) + " " + std::to_string(mb), static_cast<double>(bytes) / 1e6,
             runs(prepare, {c.name, data}));
    }
  }

  {
    // The fake server lives for this block, so it answers every login run before it is destroyed.
    cp::test::FakePlatform server;
    // The list is 64 bytes short of kWireBytes to leave room for the wrapping object; call-fields
    // below leaves 96 for its longer wrapper.
    std::string result = repeatedList(kWireBytes - 64, "0");
    server.reply("/api/auth", cp::test::FakeReply::json(200, "{\"code\":0,\"result\":" + result + "}"));
    report("login", static_cast<double>(kWireBytes) / 1e6, runs([] {}, {"login", server.url()}));
  }

  struct CallCase {
    const char* name;
    std::string body;
  } calls[] = {
      {"call-args", "{\"id\":1146185816,\"args\":" + repeatedList(kWireBytes - 64, "0") + "}"},
      {"call-fields",
       "{\"id\":1146185816,\"args\":[{\"name\":\"x\",\"fields\":" + repeatedList(kWireBytes - 96, "{}") + "}]}"},
  };
  for (const auto& c : calls) {
    std::string path = dir + "/" + c.name + ".json";
    writeFile(path, c.body);
    std::string data = dir + "/" + c.name + "-data";
    // Each run gets an empty data folder, while the body file is written once per case.
    auto prepare = [&] {
      std::filesystem::remove_all(data);
      std::filesystem::create_directories(data);
    };
    report(c.name, static_cast<double>(c.body.size()) / 1e6, runs(prepare, {c.name, path, data}));
  }
  return 0;
}
