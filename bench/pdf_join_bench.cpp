// Benchmark of the PDF export's last step: a run of N certificates goes out
// as parts of 200 pages (one PDF file a job), which pdf::join puts into the
// one file the operator chose. The parts are written here the way the
// export's file output writes them (cairo's PDF surface, text through Pango
// in a CJK font, so each part embeds its own subset of the font), and the
// same run times writing them against joining them.
//
//   pdf_join_bench [--pages 20000] [--per-part 200] [--dir FOLDER] [--keep]
//   pdf_join_bench --join-only FOLDER   (joins the part-*.pdf already there)
#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/join.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The process's processor time: on a shared machine wall time mostly says
// how busy the others were.
double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Span {
  double wall = 0, cpu = 0;
};

double megabytes(const fs::path& p) { return static_cast<double>(fs::file_size(p)) / (1024.0 * 1024.0); }

const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "欧阳", "司马"};
const char* const kGiven[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛"};
const char* const kEvents[] = {"100 米", "200 米", "跳远", "跳高", "铅球", "800 米", "4×100 米接力"};

void text(cairo_t* cr, PangoLayout* layout, PangoFontDescription* font, double x, double y, const std::string& s) {
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, s.c_str(), -1);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
}

// One part: pages [first, first + count) of a run of total, A4 landscape,
// the fields a certificate of the event carries.
void writePart(const fs::path& file, int first, int count, int total) {
  const double w = 297 / 25.4 * 72, h = 210 / 25.4 * 72;
  cairo_surface_t* surface = cairo_pdf_surface_create(file.string().c_str(), w, h);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* big = pango_font_description_from_string("Noto Serif CJK SC Bold 28");
  PangoFontDescription* normal = pango_font_description_from_string("Noto Sans CJK SC 14");
  for (int i = first; i < first + count; ++i) {
    const std::string name = std::string(kSurnames[i % 12]) + kGiven[(i / 12) % 15] + kGiven[(i / 7) % 15];
    text(cr, layout, big, 240, 60, "荣誉证书");
    text(cr, layout, big, 113, 210, name);
    text(cr, layout, normal, 113, 270, "第" + std::to_string(i % 40 + 1) + "中学");
    text(cr, layout, normal, 113, 310, kEvents[i % 7]);
    text(cr, layout, normal, 400, 310, std::to_string(11 + (i % 50) / 100.0).substr(0, 5) + " 秒");
    text(cr, layout, normal, 113, 350, "第 " + std::to_string(i % 8 + 1) + " 名");
    text(cr, layout, normal, 560, 500, "2026 年 12 月 18 日");
    text(cr, layout, normal, 760, 560, std::to_string(i + 1) + " / " + std::to_string(total));
    cairo_show_page(cr);
  }
  pango_font_description_free(big);
  pango_font_description_free(normal);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

std::vector<std::string> partsIn(const fs::path& dir) {
  std::vector<std::string> parts;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("part-") && name.ends_with(".pdf")) parts.push_back(e.path().string());
  }
  std::sort(parts.begin(), parts.end());
  return parts;
}

double totalMegabytes(const std::vector<std::string>& parts) {
  double mb = 0;
  for (const std::string& p : parts) mb += megabytes(p);
  return mb;
}

}  // namespace

int main(int argc, char** argv) {
  int pages = 20000, perPart = 200;
  bool keep = false;
  fs::path dir, joinOnly;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--pages" && hasValue) pages = std::atoi(argv[++i]);
    else if (a == "--per-part" && hasValue) perPart = std::atoi(argv[++i]);
    else if (a == "--dir" && hasValue) dir = argv[++i];
    else if (a == "--join-only" && hasValue) joinOnly = argv[++i];
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr,
                   "usage: pdf_join_bench [--pages N] [--per-part N] [--dir FOLDER] [--keep] | --join-only FOLDER\n");
      return 2;
    }
  }
  if (pages < 1 || perPart < 1) return 2;

  std::vector<std::string> parts;
  Span writing;
  if (!joinOnly.empty()) {
    dir = joinOnly;
    keep = true;
    parts = partsIn(dir);
  } else {
    if (dir.empty()) dir = fs::temp_directory_path() / ("pdf-join-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto start = Clock::now();
    const double cpu = cpuSeconds();
    for (int first = 0, k = 1; first < pages; first += perPart, ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "part-%04d.pdf", k);
      parts.push_back((dir / name).string());
      writePart(parts.back(), first, std::min(perPart, pages - first), pages);
    }
    writing = {secondsSince(start), cpuSeconds() - cpu};
  }
  if (parts.empty()) {
    std::fprintf(stderr, "no parts in %s\n", dir.string().c_str());
    return 1;
  }
  const fs::path joined = dir / "joined.pdf";
  const auto start = Clock::now();
  const double cpu = cpuSeconds();
  auto r = cp::pdf::join(parts, joined.string());
  const Span joining{secondsSince(start), cpuSeconds() - cpu};
  if (!r) {
    std::fprintf(stderr, "join failed: %s\n", r.error().c_str());
    return 1;
  }
  std::printf("parts:   %zu files, %.1f MB\n", parts.size(), totalMegabytes(parts));
  std::printf("%-9s %9s %9s\n", "", "wall, s", "cpu, s");
  if (writing.wall > 0) std::printf("%-9s %9.2f %9.2f\n", "writing", writing.wall, writing.cpu);
  std::printf("%-9s %9.2f %9.2f   %.1f MB\n", "joining", joining.wall, joining.cpu, megabytes(joined));
  if (writing.cpu > 0) std::printf("joining / writing (cpu): %.2f\n", joining.cpu / writing.cpu);
  if (!keep) fs::remove_all(dir);
  else fs::remove(joined);
  return 0;
}
