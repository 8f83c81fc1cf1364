// Workbook import benchmark: for each corpus size, times ImportExcel's work
// (open to finished ExcelData), the JSON reply, and the floor measured in the
// same run: inflating the sheet's XML and scanning it once. Every measurement
// runs in a child process of its own, so each peak memory figure is its own.
//
//   xlsx_bench [--rows 1000,100000,300000] [--dir DIR] [--repeat N]
//   xlsx_bench --bridge [--rows 100000,300000] [--dir DIR] [--repeat N]
//   xlsx_bench --hostile [--dir DIR] [--limit-mib N]
//   xlsx_bench --csv [--rows 100000] [--dir DIR] [--repeat N]
//
// --bridge times what the page waits for: the method table's call of
// PrintService.ImportExcel, the dialog answered by the scripted desktop, until
// the reply's bytes are ready for the carrier. Its figures are wall seconds,
// since the import may keep both cores busy; the floor beside it is timed the
// same way in the same run.
//
// --csv does what --bridge does for text files: a CSV of the same rows in
// UTF-8 and one in GB18030, each through the page's call against its own floor
// (read the file and scan its bytes once), with the peak memory beside the
// file and the reply.
//
// --hostile imports each of the hostile workbooks (bench/hostile_workbooks.cpp)
// the same way, with the JSON reply when the import succeeds, under an
// address-space limit (default 4096 MiB) that keeps a runaway reader from
// taking the shared machine down with it; it prints each one's wall and CPU
// time, peak memory and outcome.

#include <iconv.h>
#include <sys/resource.h>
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

#include "assembly/program.h"
#include "bench_workbook.h"
#include "bridge/method_table.h"
#include "core/json.h"
#include "fake_desktop.h"
#include "hostile_workbooks.h"
#include "platform/scripted/scripted_desktop.h"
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

double wallNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double peakMiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

struct Figures {
  double wall = 0;      // the measured work in wall seconds
  double seconds = 0;   // the measured work
  double seconds2 = 0;  // a second stage (the JSON encoding)
  double bytes = 0;     // XML inflated, or JSON written
  double count = 0;     // '<' seen, tokens, rows, or the second encoding's seconds
  double peak = 0;      // MiB
  bool ok = false;
};

enum class Task { Floor, Scan, Import, ImportJson, Bridge, TextFloor };

// What a refused call answers; only its message matters here.
struct Failure {
  std::string message;
};
constexpr auto jsonFields(cp::json::Tag<Failure>) { return std::tuple{cp::json::field("message", &Failure::message)}; }

// The page's call: the request the page sends, through the program's method
// table, the dialog answered with the workbook's path.
Figures callImportExcel(const std::string& path, const std::string& dataDir) {
  Figures f;
  cp::platform::ScriptedDesktop desktop;
  std::string answer = "{\"path\":";
  cp::json::appendQuoted(answer, path);
  answer += "}";
  if (!desktop.queueAnswer(answer)) return f;
  cp::assembly::Program program(dataDir, desktop);
  const std::string request =
      "{\"id\":" + std::to_string(cp::bridge::methodId("main.PrintService.ImportExcel")) + ",\"args\":[]}";
  double w0 = wallNow();
  double t0 = Clock::now();
  cp::bridge::Reply reply = program.methods().call(request);
  f.wall = wallNow() - w0;
  f.seconds = secondsSince(t0);
  f.bytes = static_cast<double>(reply.body.size());
  f.peak = peakMiB();
  f.ok = reply.status == 200 && reply.body.rfind("{\"fileName\":", 0) == 0;
  if (!f.ok) std::fprintf(stderr, "ImportExcel failed: %d %.200s\n", reply.status, reply.body.c_str());
  return f;
}

// A text file's floor: read it whole and scan its bytes once for line ends.
Figures readAndScan(const std::string& path) {
  Figures f;
  double w0 = wallNow();
  double t0 = Clock::now();
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* p = bytes.data();
       (p = static_cast<const char*>(std::memchr(p, '\n', bytes.data() + bytes.size() - p))); ++p)
    ++f.count;
  f.wall = wallNow() - w0;
  f.seconds = secondsSince(t0);
  f.bytes = static_cast<double>(bytes.size());
  f.peak = peakMiB();
  f.ok = !bytes.empty();
  return f;
}

Figures measure(Task task, const std::string& path, const std::string& dir) {
  if (task == Task::Bridge) return callImportExcel(path, dir + "/data");
  if (task == Task::TextFloor) return readAndScan(path);
  Figures f;
  double w0 = wallNow();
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
    f.wall = wallNow() - w0;
    f.ok = !(*src)->failed();
  } else {
    cp::test::FakeDesktop desktop;
    desktop.answer = path;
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
Figures inChild(Task task, const std::string& path, const std::string& dir) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Figures f = measure(task, path, dir);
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

// The best of `repeat` runs of each task (by CPU time, or by wall time). The
// tasks take turns, so that a change in the machine's load or clock during the
// run touches all of them alike instead of skewing the ratios to the floor.
std::vector<Figures> best(const std::vector<Task>& tasks, const std::string& path, const std::string& dir, int repeat,
                          bool byWall = false) {
  std::vector<Figures> b(tasks.size());
  for (int i = 0; i < repeat; ++i) {
    for (size_t t = 0; t < tasks.size(); ++t) {
      Figures f = inChild(tasks[t], path, dir);
      if (!f.ok) {
        b[t] = f;
        return b;
      }
      double time = byWall ? f.wall : f.seconds + f.seconds2;
      if (!b[t].ok || time < (byWall ? b[t].wall : b[t].seconds + b[t].seconds2)) b[t] = f;
    }
  }
  return b;
}

struct Outcome {
  double wall = 0, cpu = 0, peak = 0;
  char text[200] = {};
};

// The outcome of the page's call: the reply's size, or the failure's message.
std::string callOutcome(const std::string& path, const std::string& dataDir) {
  cp::platform::ScriptedDesktop desktop;
  std::string answer = "{\"path\":";
  cp::json::appendQuoted(answer, path);
  answer += "}";
  if (!desktop.queueAnswer(answer)) return "bad path";
  cp::assembly::Program program(dataDir, desktop);
  cp::bridge::Reply reply = program.methods().call(
      "{\"id\":" + std::to_string(cp::bridge::methodId("main.PrintService.ImportExcel")) + ",\"args\":[]}");
  if (reply.status == 200) return "imported: reply " + std::to_string(reply.body.size() / 1000000) + " MB";
  auto failure = cp::json::decode<Failure>(reply.body);
  if (failure.ok() && !failure->message.empty()) return "refused: " + failure->message;
  return "failed: " + reply.body.substr(0, 120);
}

// Imports one file and encodes the reply (or, with `bridge`, makes the page's
// call through the method table), in a child process under an address-space
// limit.
Outcome importInChild(const std::string& path, std::uint64_t limitBytes, bool bridge, const std::string& dir) {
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
      if (bridge) {
        text = callOutcome(path, dir + "/data");
      } else {
        cp::test::FakeDesktop desktop;
        desktop.answer = path;
        cp::PrintService service(desktop);
        auto r = service.ImportExcel();
        if (!r) {
          text = "refused: " + r.error();
        } else if (!r->has_value()) {
          text = "no file";
        } else {
          std::string json = cp::json::encode(**r);
          text = "imported: " + std::to_string((*r)->headers.size()) + " columns, " +
                 std::to_string((*r)->rows.size()) + " rows, reply " + std::to_string(json.size() / 1000000) + " MB";
        }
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
      "hostile workbooks, each imported in its own process under a %llu MiB address-space limit: the table and its "
      "reply\n(ImportExcel, json::encode), then the page's call through the method table (bridge)\n\n",
      static_cast<unsigned long long>(limitMiB));
  std::printf("%-22s %9s %6s | %7s %7s | %8s | %s\n", "workbook", "file KB", "path", "wall s", "cpu s", "peak MiB",
              "outcome");
  for (const auto& h : cp::bench::hostileWorkbooks()) {
    std::string path = dir + "/" + h.name + ".xlsx";
    if (!std::filesystem::exists(path)) {
      std::string err = cp::bench::writeHostileWorkbook(h.name, path);
      if (!err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
      }
    }
    for (bool bridge : {false, true}) {
      Outcome o = importInChild(path, limitMiB << 20, bridge, dir);
      std::printf("%-22s %9.1f %6s | %7.2f %7.2f | %8.1f | %s\n", h.name.c_str(),
                  static_cast<double>(std::filesystem::file_size(path)) / 1e3, bridge ? "bridge" : "table", o.wall,
                  o.cpu, o.peak, o.text);
      std::fflush(stdout);
    }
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

// The corpus file of `rows` rows, generated on first use. In a child, so
// that the generator's memory does not stay in this process and in the
// measuring children forked from it.
bool ensureCorpus(const std::string& path, long rows) {
  if (std::filesystem::exists(path)) return true;
  pid_t pid = fork();
  if (pid == 0) {
    std::string err = cp::bench::writeBenchWorkbook(path, rows);
    if (!err.empty()) std::fprintf(stderr, "generating %s: %s\n", path.c_str(), err.c_str());
    _exit(err.empty() ? 0 : 1);
  }
  int status = 1;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::fprintf(stderr, "generated %s\n", path.c_str());
  return true;
}

std::string loadAverage() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %.1f %.1f", load[0], load[1], load[2]);
  return text;
}

int runBridge(const std::vector<long>& sizes, const std::string& dir, int repeat) {
  std::printf(
      "ImportExcel through the method table, dialog answered by the scripted desktop, until the reply's bytes are "
      "ready;\nwall seconds (CPU seconds of all threads beside them), best of %d taking turns with the floor, each "
      "in its own\nprocess; floor = inflate the sheet XML + one memchr pass; load average %s\n\n",
      repeat, loadAverage().c_str());
  std::printf("%8s %8s %8s | %7s %7s | %7s %7s %8s | %6s | %8s\n", "rows", "file MB", "xml MB", "floor s", "cpu",
              "call s", "cpu", "reply MB", "xfloor", "peak MiB");
  for (long rows : sizes) {
    std::string path = dir + "/bench-" + std::to_string(rows) + ".xlsx";
    if (!ensureCorpus(path, rows)) return 1;
    std::vector<Figures> all = best({Task::Floor, Task::Bridge}, path, dir, repeat, true);
    const Figures& floor = all[0];
    const Figures& call = all[1];
    if (!floor.ok || !call.ok) {
      std::fprintf(stderr, "a measurement failed for %s\n", path.c_str());
      return 1;
    }
    double fileMB = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::printf("%8ld %8.1f %8.1f | %7.3f %7.3f | %7.3f %7.3f %8.1f | %6.2f | %8.1f\n", rows, fileMB, floor.bytes / 1e6,
                floor.wall, floor.seconds, call.wall, call.seconds, call.bytes / 1e6, call.wall / floor.wall,
                call.peak);
    std::fflush(stdout);
  }
  std::printf("\nload average afterwards %s\n", loadAverage().c_str());
  return 0;
}

// The bench's rows as a CSV: 名次,姓名,单位,项目,成绩,日期 and `rows` rows of
// the kind of text a results system exports (a quoted cell with a comma in
// every tenth row). In UTF-8, or converted to GB18030.
bool ensureCsv(const std::string& path, long rows, bool gb18030) {
  if (std::filesystem::exists(path)) return true;
  std::string text = "名次,姓名,单位,项目,成绩,日期\r\n";
  const char* names[] = {"张三", "李四", "王小明", "欧阳娜娜", "赵六"};
  const char* units[] = {"第一中学", "实验小学", "\"体校，少年队\"", "外国语学校"};
  for (long r = 1; r <= rows; ++r) {
    text += std::to_string(r) + "," + names[r % 5] + std::to_string(r % 97) + "," + units[r % 10 == 0 ? 2 : r % 4] +
            ",男子 100 米," + std::to_string(10 + r % 5) + "." + std::to_string(r % 100) + ",2026/5/" +
            std::to_string(1 + r % 28) + "\r\n";
  }
  if (gb18030) {
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string out(text.size() * 2, '\0');
    char* in = text.data();
    size_t inLeft = text.size();
    char* o = out.data();
    size_t outLeft = out.size();
    size_t done = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1)) return false;
    out.resize(out.size() - outLeft);
    text.swap(out);
  }
  std::ofstream(path, std::ios::binary) << text;
  std::fprintf(stderr, "generated %s\n", path.c_str());
  return true;
}

int runCsv(const std::vector<long>& sizes, const std::string& dir, int repeat) {
  std::printf(
      "ImportExcel of a CSV through the method table, dialog answered by the scripted desktop, until the reply's "
      "bytes are ready;\nwall seconds (CPU seconds beside them), best of %d taking turns with the floor, each in its "
      "own process;\nfloor = read the file + one memchr pass; load average %s\n\n",
      repeat, loadAverage().c_str());
  std::printf("%8s %8s %8s | %7s %7s | %7s %7s %8s | %6s | %8s %8s\n", "rows", "encoding", "file MB", "floor s", "cpu",
              "call s", "cpu", "reply MB", "xfloor", "peak MiB", "xfile+rp");
  for (long rows : sizes) {
    for (bool gb : {false, true}) {
      std::string path = dir + "/bench-" + std::to_string(rows) + (gb ? "-gb18030" : "-utf8") + ".csv";
      if (!ensureCsv(path, rows, gb)) return 1;
      std::vector<Figures> all = best({Task::TextFloor, Task::Bridge}, path, dir, repeat, true);
      const Figures& floor = all[0];
      const Figures& call = all[1];
      if (!floor.ok || !call.ok) {
        std::fprintf(stderr, "a measurement failed for %s\n", path.c_str());
        return 1;
      }
      double fileMB = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
      std::printf("%8ld %8s %8.1f | %7.3f %7.3f | %7.3f %7.3f %8.1f | %6.2f | %8.1f %8.2f\n", rows,
                  gb ? "GB18030" : "UTF-8", fileMB, floor.wall, floor.seconds, call.wall, call.seconds,
                  call.bytes / 1e6, call.wall / floor.wall, call.peak,
                  call.peak * 1048576.0 / (fileMB * 1e6 + call.bytes));
      std::fflush(stdout);
    }
  }
  std::printf("\nload average afterwards %s\n", loadAverage().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  std::string dir = (std::filesystem::temp_directory_path() / "cp-xlsx-bench").string();
  int repeat = 3;
  bool hostile = false;
  bool bridge = false;
  bool csv = false;
  std::uint64_t limitMiB = 4096;
  for (int i = 1; i < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--hostile" || opt == "--bridge" || opt == "--csv") {
      (opt == "--hostile" ? hostile : opt == "--bridge" ? bridge : csv) = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) opt = "?";
    if (opt == "--rows") sizes = parseList(argv[i + 1]);
    else if (opt == "--limit-mib") limitMiB = std::strtoull(argv[i + 1], nullptr, 10);
    else if (opt == "--dir") dir = argv[i + 1];
    else if (opt == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr,
                   "usage: %s [--bridge] [--rows N,N…] [--dir DIR] [--repeat N] | --hostile [--dir DIR] [--limit-mib "
                   "N]\n",
                   argv[0]);
      return 2;
    }
  }
  if (hostile) return runHostile(dir, limitMiB);
  std::filesystem::create_directories(dir);
  if (csv) return runCsv(sizes.empty() ? std::vector<long>{100000} : sizes, dir, repeat);
  if (bridge) return runBridge(sizes.empty() ? std::vector<long>{100000, 300000} : sizes, dir, repeat);
  if (sizes.empty()) sizes = {1000, 100000, 300000};
  std::printf(
      "CPU seconds, best of %d taking turns, each in its own process; floor = inflate the sheet XML + one memchr "
      "pass\n\n",
      repeat);
  std::printf("%8s %8s %8s | %7s %7s | %7s %6s | %7s %8s %8s | %7s %6s | %8s %8s\n", "rows", "file MB", "xml MB",
              "floor s", "scan s", "import", "xfloor", "json s", "MB/s", "warm", "total s", "xfloor", "peak MiB",
              "+json");
  for (long rows : sizes) {
    std::string path = dir + "/bench-" + std::to_string(rows) + ".xlsx";
    if (!ensureCorpus(path, rows)) return 1;
    std::vector<Figures> all = best({Task::Floor, Task::Scan, Task::Import, Task::ImportJson}, path, dir, repeat);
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
