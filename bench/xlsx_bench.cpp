// Workbook import benchmark: for each corpus size, times ImportExcel's work
// (open to finished ExcelData), the JSON reply, and the floor measured in the
// same run: inflating the sheet's XML and scanning it once. Every measurement
// runs in a child process of its own, so each peak memory figure is its own.
//
//   xlsx_bench [--rows 1000,100000,300000] [--dir DIR] [--repeat N]
//   xlsx_bench --hostile [--dir DIR] [--limit-mib N]
//
// --hostile imports each of the hostile workbooks (bench/hostile_workbooks.cpp)
// the same way, with the JSON reply when the import succeeds, under an
// address-space limit (default 4096 MiB) that keeps a runaway reader from
// taking the shared machine down with it; it prints each one's wall and CPU
// time, peak memory and outcome.

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "bench_workbook.h"
#include "core/json.h"
#include "hostile_workbooks.h"
#include "services/print_service.h"
#include "xlsx/xml_scanner.h"
#include "xlsx/zip_archive.h"

namespace {

// The machines are shared, so the figures are the process's CPU time (user +
// system), which other load does not inflate the way it inflates wall time.
struct CpuClock {
  using time_point = double;
  static double now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
};
using Clock = CpuClock;

double secondsSince(double t) { return Clock::now() - t; }

double peakMiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

class AnswerDesktop : public cp::platform::Desktop {
 public:
  explicit AnswerDesktop(std::string path) : path_(std::move(path)) {}
  cp::Result<std::string> openFileDialog(const cp::platform::OpenFileOptions&) override { return path_; }
  cp::Result<std::string> saveFileDialog(const cp::platform::SaveFileOptions&) override { return std::string(); }
  cp::Result<void> printCurrentWindow(double, double) override { return {}; }

 private:
  std::string path_;
};

struct Figures {
  double seconds = 0;   // the measured work
  double seconds2 = 0;  // a second stage (the JSON encoding)
  double bytes = 0;     // XML inflated, or JSON written
  double count = 0;     // '<' seen, tokens, rows, or the second encoding's seconds
  double peak = 0;      // MiB
  bool ok = false;
};

enum class Task { Floor, Scan, Import, ImportJson };

Figures measure(Task task, const std::string& path) {
  Figures f;
  auto t0 = Clock::now();
  if (task == Task::Floor || task == Task::Scan) {
    auto zip = cp::xlsx::ZipArchive::open(path);
    if (!zip) return f;
    const auto* e = (*zip)->find("xl/worksheets/sheet1.xml");
    if (!e) return f;
    auto src = (*zip)->openEntry(*e, 8ull << 30);
    if (!src) return f;
    if (task == Task::Floor) {
      std::vector<char> buf(256 * 1024);
      for (;;) {
        size_t n = (*src)->read(buf.data(), buf.size());
        if (n == 0) break;
        f.bytes += static_cast<double>(n);
        for (const char* p = buf.data(); (p = static_cast<const char*>(std::memchr(p, '<', buf.data() + n - p))); ++p)
          ++f.count;
      }
    } else {
      cp::xlsx::XmlScanner x(**src);
      for (;;) {
        auto ev = x.next();
        if (ev == cp::xlsx::XmlScanner::Event::Eof) break;
        if (ev == cp::xlsx::XmlScanner::Event::Error) return f;
        ++f.count;
      }
    }
    f.seconds = secondsSince(t0);
    f.ok = !(*src)->failed();
  } else {
    AnswerDesktop desktop(path);
    cp::PrintService service(desktop);
    auto r = service.ImportExcel();
    if (!r || !r->has_value()) {
      std::fprintf(stderr, "import failed: %s\n", r ? "no file" : r.error().c_str());
      return f;
    }
    f.seconds = secondsSince(t0);
    f.count = static_cast<double>((*r)->rows.size());
    if (task == Task::ImportJson) {
      auto t1 = Clock::now();
      std::string json = cp::json::encode(**r);
      f.seconds2 = secondsSince(t1);
      f.bytes = static_cast<double>(json.size());
      f.peak = peakMiB();
      // Again, until the allocator holds memory of that size: the encoder's
      // own speed, without the first touch of fresh pages ("warm").
      json = std::string();
      f.count = 1e9;
      for (int i = 0; i < 5; ++i) {  // glibc reuses big blocks only after a few rounds
        auto t2 = Clock::now();
        std::string again = cp::json::encode(**r);
        f.count = std::min(f.count, secondsSince(t2));
      }
      f.ok = true;
      return f;
    }
    f.ok = true;
  }
  f.peak = peakMiB();
  return f;
}

// Runs one measurement in a child process and returns its figures.
Figures inChild(Task task, const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Figures f = measure(task, path);
    ssize_t w = write(fds[1], &f, sizeof f);
    _exit(w == static_cast<ssize_t>(sizeof f) ? 0 : 1);
  }
  close(fds[1]);
  Figures f;
  if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f.ok = false;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return f;
}

// The best of `repeat` runs of each task. The tasks take turns, so that a
// change in the machine's load or clock during the run touches all of them
// alike instead of skewing the ratios to the floor.
std::vector<Figures> best(const std::vector<Task>& tasks, const std::string& path, int repeat) {
  std::vector<Figures> b(tasks.size());
  for (int i = 0; i < repeat; ++i) {
    for (size_t t = 0; t < tasks.size(); ++t) {
      Figures f = inChild(tasks[t], path);
      if (!f.ok) {
        b[t] = f;
        return b;
      }
      if (!b[t].ok || f.seconds + f.seconds2 < b[t].seconds + b[t].seconds2) b[t] = f;
    }
  }
  return b;
}

struct Outcome {
  double wall = 0, cpu = 0, peak = 0;
  char text[200] = {};
};

double wallNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// Imports one file and encodes the reply, in a child process under an
// address-space limit.
Outcome importInChild(const std::string& path, std::uint64_t limitBytes) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(600);  // the old reader could take minutes over some of these
    rlimit lim{limitBytes, limitBytes};
    setrlimit(RLIMIT_AS, &lim);
    Outcome o;
    double w0 = wallNow(), c0 = CpuClock::now();
    std::string text;
    try {
      AnswerDesktop desktop(path);
      cp::PrintService service(desktop);
      auto r = service.ImportExcel();
      if (!r) {
        text = "refused: " + r.error();
      } else if (!r->has_value()) {
        text = "no file";
      } else {
        std::string json = cp::json::encode(**r);
        text = "imported: " + std::to_string((*r)->headers.size()) + " columns, " + std::to_string((*r)->rows.size()) +
               " rows, reply " + std::to_string(json.size() / 1000000) + " MB";
      }
    } catch (const std::bad_alloc&) {
      text = "std::bad_alloc";
    } catch (const std::exception& e) {
      text = std::string("exception: ") + e.what();
    }
    o.wall = wallNow() - w0;
    o.cpu = CpuClock::now() - c0;
    o.peak = peakMiB();
    std::snprintf(o.text, sizeof o.text, "%s", text.c_str());
    ssize_t w = write(fds[1], &o, sizeof o);
    _exit(w == static_cast<ssize_t>(sizeof o) ? 0 : 1);
  }
  close(fds[1]);
  Outcome o;
  if (read(fds[0], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) std::snprintf(o.text, sizeof o.text, "child died");
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) std::snprintf(o.text, sizeof o.text, "killed by signal %d", WTERMSIG(status));
  return o;
}

int runHostile(const std::string& dir, std::uint64_t limitMiB) {
  std::filesystem::create_directories(dir);
  std::printf(
      "hostile workbooks, each imported (and its reply encoded) in its own process under a %llu MiB address-space "
      "limit\n\n",
      static_cast<unsigned long long>(limitMiB));
  std::printf("%-22s %9s | %7s %7s | %8s | %s\n", "workbook", "file KB", "wall s", "cpu s", "peak MiB", "outcome");
  for (const auto& h : cp::bench::hostileWorkbooks()) {
    std::string path = dir + "/" + h.name + ".xlsx";
    if (!std::filesystem::exists(path)) {
      std::string err = cp::bench::writeHostileWorkbook(h.name, path);
      if (!err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
      }
    }
    Outcome o = importInChild(path, limitMiB << 20);
    std::printf("%-22s %9.1f | %7.2f %7.2f | %8.1f | %s\n", h.name.c_str(),
                static_cast<double>(std::filesystem::file_size(path)) / 1e3, o.wall, o.cpu, o.peak, o.text);
    std::fflush(stdout);
  }
  return 0;
}

std::vector<long> parseList(const char* s) {
  std::vector<long> out;
  for (const char* p = s; *p;) {
    char* end;
    out.push_back(std::strtol(p, &end, 10));
    p = *end == ',' ? end + 1 : end;
    if (end == p && *end != ',') break;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes = {1000, 100000, 300000};
  std::string dir = (std::filesystem::temp_directory_path() / "cp-xlsx-bench").string();
  int repeat = 3;
  bool hostile = false;
  std::uint64_t limitMiB = 4096;
  for (int i = 1; i < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--hostile") {
      hostile = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) opt = "?";
    if (opt == "--rows") sizes = parseList(argv[i + 1]);
    else if (opt == "--limit-mib") limitMiB = std::strtoull(argv[i + 1], nullptr, 10);
    else if (opt == "--dir") dir = argv[i + 1];
    else if (opt == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "usage: %s [--rows N,N…] [--dir DIR] [--repeat N] | --hostile [--dir DIR] [--limit-mib N]\n",
                   argv[0]);
      return 2;
    }
  }
  if (hostile) return runHostile(dir, limitMiB);
  std::filesystem::create_directories(dir);
  std::printf(
      "CPU seconds, best of %d taking turns, each in its own process; floor = inflate the sheet XML + one memchr "
      "pass\n\n",
      repeat);
  std::printf("%8s %8s %8s | %7s %7s | %7s %6s | %7s %8s %8s | %7s %6s | %8s %8s\n", "rows", "file MB", "xml MB",
              "floor s", "scan s", "import", "xfloor", "json s", "MB/s", "warm", "total s", "xfloor", "peak MiB",
              "+json");
  for (long rows : sizes) {
    std::string path = dir + "/bench-" + std::to_string(rows) + ".xlsx";
    if (!std::filesystem::exists(path)) {
      // In a child, so that the generator's memory does not stay in this
      // process and in the measuring children forked from it.
      pid_t pid = fork();
      if (pid == 0) {
        std::string err = cp::bench::writeBenchWorkbook(path, rows);
        if (!err.empty()) std::fprintf(stderr, "generating %s: %s\n", path.c_str(), err.c_str());
        _exit(err.empty() ? 0 : 1);
      }
      int status = 1;
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
      std::fprintf(stderr, "generated %s\n", path.c_str());
    }
    std::vector<Figures> all = best({Task::Floor, Task::Scan, Task::Import, Task::ImportJson}, path, repeat);
    const Figures& floor = all[0];
    const Figures& scan = all[1];
    const Figures& import = all[2];
    const Figures& full = all[3];
    if (!floor.ok || !scan.ok || !import.ok || !full.ok) {
      std::fprintf(stderr, "a measurement failed for %s\n", path.c_str());
      return 1;
    }
    double fileMB = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    double total = full.seconds + full.seconds2;
    std::printf("%8ld %8.1f %8.1f | %7.3f %7.3f | %7.3f %6.1f | %7.3f %8.0f %8.0f | %7.3f %6.1f | %8.1f %8.1f\n", rows,
                fileMB, floor.bytes / 1e6, floor.seconds, scan.seconds, import.seconds, import.seconds / floor.seconds,
                full.seconds2, full.bytes / 1e6 / full.seconds2, full.bytes / 1e6 / full.count, total,
                total / floor.seconds, import.peak, full.peak);
    std::fflush(stdout);
  }
  return 0;
}
