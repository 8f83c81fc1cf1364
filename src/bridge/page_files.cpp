/*
 * Serves files from the bundle for GET and HEAD. The target is reduced to a normalised path,
 * looked up, typed by its extension and answered with security headers, either whole or as one
 * byte range. normalisePath, contentTypeFor and the range parser are independent helpers that
 * servePageFile calls in that order, and no state is shared between calls.
 */
#include "bridge/page_files.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace cp::bridge {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escapes are decoded before the path is split, so "%2F" acts as a separator and "%2e%2e" becomes
// a ".." that normalisePath resolves; "%zz" or a cut-off "%4" is copied as it is.
std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

enum class RangeVerdict { Whole, Partial, Unsatisfiable };

// The whole string must be digits: "12a", a sign or a value beyond 64 bits fails, and the caller
// then serves the whole file.
bool parseNumber(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// One "bytes=" range is honoured; a malformed header or several ranges are
// answered with the whole file, which HTTP allows.
RangeVerdict parseRange(std::string_view header, std::uint64_t size, ByteRange& out) {
  constexpr std::string_view kPrefix = "bytes=";
  if (header.empty() || !header.starts_with(kPrefix)) return RangeVerdict::Whole;
  std::string_view spec = header.substr(kPrefix.size());
  while (!spec.empty() && spec.front() == ' ') spec.remove_prefix(1);
  while (!spec.empty() && spec.back() == ' ') spec.remove_suffix(1);
  if (spec.find(',') != std::string_view::npos) return RangeVerdict::Whole;
  size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeVerdict::Whole;
  std::string_view a = spec.substr(0, dash), b = spec.substr(dash + 1);
  std::uint64_t first = 0, last = 0;
  if (a.empty()) {  // suffix: the last b bytes
    if (!parseNumber(b, last)) return RangeVerdict::Whole;
    // A zero-length suffix or an empty file leaves no byte to send, hence 416.
    if (last == 0 || size == 0) return RangeVerdict::Unsatisfiable;
    // For "bytes=-500" on a 10000-byte file this gives 9500-9999; a suffix longer than the file,
    // such as -20000, covers it from 0.
    out = {size - std::min(last, size), size - 1};
    return RangeVerdict::Partial;
  }
  if (!parseNumber(a, first)) return RangeVerdict::Whole;
  if (b.empty()) {
    // An open end such as "bytes=100-" runs to the last byte; on an empty file last stays 0 and
    // the start check below answers 416.
    last = size == 0 ? 0 : size - 1;
  } else if (!parseNumber(b, last) || last < first) {
    return RangeVerdict::Whole;
  }
  // A start at or past the end is unsatisfiable, while an end past it is clipped: "bytes=5-1000"
  // on 100 bytes becomes 5-99.
  if (first >= size) return RangeVerdict::Unsatisfiable;
  out = {first, std::min(last, size - 1)};
  return RangeVerdict::Partial;
}

}  // namespace

std::string normalisePath(std::string_view target) {
  // find gives npos when a character is absent, so min picks whichever of '?' and '#' comes first,
  // and substr with npos keeps the whole target.
  target = target.substr(0, std::min(target.find('?'), target.find('#')));
  std::string decoded = percentDecode(target);
  std::vector<std::string_view> segments;
  std::string_view rest = decoded;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    // "/../a" becomes "a" and "/a/../../b" becomes "b": a '..' with nothing left to pop is
    // dropped.
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }
  std::string out;
  for (auto seg : segments) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

std::string_view contentTypeFor(std::string_view fileName) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  size_t slash = fileName.rfind('/');
  std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  // Only the last dot of the final segment counts, so "a.b/c" has no type and "x.min.js" is typed
  // by ".js".
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string_view ext = base.substr(dot);
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  // A second pass in lower case, so "LOGO.PNG" is served as image/png.
  std::string lowered = lower(ext);
  for (const auto& [e, type] : kTypes) {
    if (e == lowered) return type;
  }
  return {};
}

Response servePageFile(const Bundle& bundle, std::string_view method, std::string_view target, std::string_view range) {
  if (method != "GET" && method != "HEAD") {
    Response r = emptyResponse(405);
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  std::string path = normalisePath(target);
  // An empty path, as for "/" or "/?x", is served as the bundle's index.html.
  if (path.empty()) path = "index.html";
  auto file = bundle.find(path);
  if (!file) return emptyResponse(404);

  Response r;
  std::string_view type = contentTypeFor(path);
  // Unknown extensions go out as octet-stream, and the nosniff header below stops the engine from
  // guessing another type.
  r.headers.emplace_back("Content-Type", type.empty() ? "application/octet-stream" : std::string(type));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("Content-Security-Policy", std::string(kContentSecurityPolicy));
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");

  const std::uint64_t size = file->size();
  ByteRange br;
  std::string_view content = *file;
  switch (parseRange(range, size, br)) {
    case RangeVerdict::Whole: r.status = 200; break;
    case RangeVerdict::Partial:
      r.status = 206;
      r.headers.emplace_back("Content-Range", "bytes " + std::to_string(br.first) + "-" + std::to_string(br.last) +
                                                  "/" + std::to_string(size));
      // A Partial verdict guarantees first <= last < size, so this substr stays within the file.
      content = content.substr(br.first, br.last - br.first + 1);
      break;
    case RangeVerdict::Unsatisfiable: {
      Response u = emptyResponse(416);
      u.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return u;
    }
  }
  r.headers.emplace_back("Content-Length", std::to_string(content.size()));
  // HEAD gets the same status and Content-Length that GET would, but no body.
  if (method == "GET") r.body = std::string(content);
  return r;
}

}  // namespace cp::bridge
