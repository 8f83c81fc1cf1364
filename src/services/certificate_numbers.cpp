/*
 * Gives certificate numbers to records and remembers them in one JSON file per data folder. The
 * numbers are filed by template id, workbook file name and record key, so a record keeps the
 * number it was first given. Lookups hold the file lock only while loading and report only numbers
 * already given. Assigning holds the in-process mutex and the file lock through the whole load,
 * change and atomic write. Each template keeps its own running sequence. A file that no longer
 * parses is set aside, and its highest sequence is salvaged as a floor. The verification-list
 * export asks for a path and writes the given rows as a workbook.
 */
#include "services/certificate_numbers.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>
#include <string_view>

#include "core/storage.h"
#include "core/store_lock.h"
#include "core/utf8_path.h"

namespace cp {

namespace {

constexpr std::string_view kYear = "{年}";
constexpr std::string_view kSequence = "{序号}";
constexpr std::string_view kDefaultPattern = "{年}-{序号}";
// Letters and digits that no one reads as another: no 0/O, 1/I/L.
constexpr std::string_view kTokenAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
constexpr std::int64_t kMaxPrefixBytes = 64;
constexpr std::int64_t kMaxPatternBytes = 128;

bool isRandom(const NumberingRule& rule) { return rule.mode == "random"; }

// The rule with its defaults filled in, or what is wrong with it.
Result<NumberingRule> checkedRule(NumberingRule rule) {
  // Empty mode means "sequence". Random mode checks only the prefix and a length (default 8,
  // allowed 4 to 32). Sequence mode needs a pattern of at most 128 bytes containing {序号} (default
  // "{年}-{序号}") and 1 to 12 digits (default 6). In both modes the prefix is at most 64 bytes.
  if (rule.mode.empty()) rule.mode = "sequence";
  if (rule.mode != "sequence" && rule.mode != "random") return fail("证书编号规则无效：" + rule.mode);
  if (static_cast<std::int64_t>(rule.prefix.size()) > kMaxPrefixBytes) return fail("证书编号的前缀太长");
  if (isRandom(rule)) {
    if (rule.length == 0) rule.length = 8;
    if (rule.length < 4 || rule.length > 32) return fail("随机编号的长度须在 4 到 32 位之间");
    return rule;
  }
  if (rule.pattern.empty()) rule.pattern = kDefaultPattern;
  if (static_cast<std::int64_t>(rule.pattern.size()) > kMaxPatternBytes) return fail("证书编号的格式太长");
  // Without the sequence every record would get the same number.
  if (rule.pattern.find(kSequence) == std::string::npos) return fail("证书编号的格式须含有 {序号}");
  if (rule.digits == 0) rule.digits = 6;
  if (rule.digits < 1 || rule.digits > 12) return fail("序号的位数须在 1 到 12 之间");
  return rule;
}

// The calendar year of the given time in the local time zone; tm_year counts years from 1900.
int localYear(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  return local.tm_year + 1900;
}

// The search resumes after the inserted text, so a replacement that itself contains `what` is not
// expanded again.
void replaceAll(std::string& text, std::string_view what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// Pads the sequence with zeros up to rule.digits but never cuts it. With prefix "ZS", pattern
// "{年}-{序号}" and 6 digits, sequence 42 gives "ZS", then the four-digit year, then "-000042".
// Sequence 1234567 keeps all seven of its digits.
std::string sequenceNumber(const NumberingRule& rule, std::int64_t sequence, int year) {
  std::string seq = std::to_string(sequence);
  if (static_cast<std::int64_t>(seq.size()) < rule.digits)
    seq.insert(0, static_cast<size_t>(rule.digits) - seq.size(), '0');
  std::string body = rule.pattern;
  replaceAll(body, kYear, std::to_string(year));
  replaceAll(body, kSequence, seq);
  return rule.prefix + body;
}

// The highest number after any "…equence": in a file that no longer parses,
// so that a damaged file's numbers are not given again.
std::int64_t highestSequenceIn(std::string_view text) {
  std::int64_t best = 0;
  // This matches any key ending in "equence", whether written "sequence" or as in "lastSequence".
  constexpr std::string_view kKey = "equence\"";
  for (size_t at = text.find(kKey); at != std::string_view::npos; at = text.find(kKey, at + 1)) {
    size_t i = at + kKey.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (i >= text.size() || text[i] != ':') continue;
    ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    std::int64_t n = 0;
    size_t digits = 0;
    // At most 18 digits are read, so n stays below 10^18 and fits in int64. A key followed by
    // anything other than digits adds 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 18; ++i, ++digits)
      n = n * 10 + (text[i] - '0');
    best = std::max(best, n);
  }
  return best;
}

}  // namespace

CertificateNumberStore::CertificateNumberStore(std::string path, const Clock& clock)
    : path_(std::move(path)), clock_(clock) {}

std::string CertificateNumberStore::filePath(const std::string& dataDir) {
  if (dataDir.empty()) return "";
  return storage::fromPath(storage::toPath(dataDir) / "certificate-numbers.json");
}

// An empty path, or a path with nothing at it, gives a fresh empty file that is not damaged. A
// file that exists but cannot be read, or does not decode, counts as damaged. A sequence can be
// salvaged only when the read itself succeeded.
NumberFile CertificateNumberStore::load(bool& damaged, std::int64_t& salvagedSequence) {
  damaged = false;
  salvagedSequence = 0;
  std::error_code ec;
  if (path_.empty() ||
      std::filesystem::symlink_status(storage::toPath(path_), ec).type() == std::filesystem::file_type::not_found)
    return {};
  auto content = storage::readFile(path_);
  if (content) {
    if (auto parsed = json::decode<NumberFile>(*content)) return std::move(*parsed);
    salvagedSequence = highestSequenceIn(*content);
  }
  damaged = true;
  return {};
}

Result<std::vector<std::string>> CertificateNumberStore::LookUpCertificateNumbers(const NumberRequest& request) {
  if (request.keys.size() > kMaxKeys) return fail("记录太多，无法一次查询证书编号");
  // A key with no number keeps an empty string at its position. A missing template or workbook
  // returns all empty strings.
  std::vector<std::string> numbers(request.keys.size());
  std::lock_guard lock(mu_);
  NumberFile file;
  {
    // The file lock is held only while loading; the search runs on the loaded copy.
    StoreFileLock fileLock(path_, false);
    bool damaged = false;
    std::int64_t salvaged = 0;
    file = load(damaged, salvaged);
  }
  auto tpl = file.templates.find(request.templateId);
  if (tpl == file.templates.end()) return numbers;
  auto book = tpl->second.workbooks.find(request.fileName);
  if (book == tpl->second.workbooks.end()) return numbers;
  for (size_t i = 0; i < request.keys.size(); ++i) {
    auto it = book->second.find(request.keys[i]);
    if (it != book->second.end()) numbers[i] = it->second.number;
  }
  return numbers;
}

Result<std::vector<std::string>> CertificateNumberStore::AssignCertificateNumbers(const NumberRequest& request) {
  if (path_.empty()) return fail("无法确定存储目录，证书编号无法保存");
  if (request.templateId.empty()) return fail("模板不存在");
  if (request.keys.size() > kMaxKeys) return fail("记录太多，无法一次编号");
  auto rule = checkedRule(request.rule);
  if (!rule) return Error{rule.error()};

  std::lock_guard lock(mu_);
  const std::string dir = storage::fromPath(storage::toPath(path_).parent_path());
  if (auto r = storage::makeDirectories(dir); !r) return fail("无法保存证书编号：" + r.error());
  StoreFileLock fileLock(path_, true);
  bool damaged = false;
  std::int64_t salvaged = 0;
  NumberFile file = load(damaged, salvaged);
  // After damage, the salvaged sequence becomes a floor for every template, so numbers handed out
  // from the lost file are not given again.
  if (damaged) file.sequenceFloor = std::max(file.sequenceFloor, salvaged);

  TemplateNumbers& tpl = file.templates[request.templateId];
  // A template's counter never falls below that floor.
  tpl.lastSequence = std::max(tpl.lastSequence, file.sequenceFloor);
  auto& book = tpl.workbooks[request.fileName];
  // The whole call uses one time and one year.
  const std::int64_t now = clock_.nowUnixSeconds();
  const int year = localYear(now);

  // A random token must differ from every number the template has given.
  std::set<std::string> taken;
  // taken gathers numbers from every workbook of the template, not only this one.
  if (isRandom(*rule))
    for (const auto& [name, records] : tpl.workbooks)
      for (const auto& [key, a] : records) taken.insert(a.number);
  std::random_device entropy;
  std::uniform_int_distribution<size_t> pick(0, kTokenAlphabet.size() - 1);

  std::vector<std::string> numbers;
  numbers.reserve(request.keys.size());
  bool changed = false;
  for (const std::string& key : request.keys) {
    auto it = book.find(key);
    if (it == book.end()) {
      NumberAssignment a;
      // The sequence advances in random mode too, even though the number does not use it.
      a.sequence = ++tpl.lastSequence;
      a.time = now;
      if (isRandom(*rule)) {
        for (int attempt = 0;; ++attempt) {
          // After 1000 collisions the call fails and nothing from it is written, including numbers
          // drawn earlier in the same call.
          if (attempt == 1000) return fail("随机编号几乎已用尽，请把编号加长");
          std::string token = rule->prefix;
          for (std::int64_t i = 0; i < rule->length; ++i) token += kTokenAlphabet[pick(entropy)];
          if (taken.insert(token).second) {
            a.number = std::move(token);
            break;
          }
        }
      } else {
        a.number = sequenceNumber(*rule, a.sequence, year);
      }
      it = book.emplace(key, std::move(a)).first;
      changed = true;
    }
    // An existing key keeps its stored number whatever the current rule is, and a key repeated in
    // the request gets the same number each time.
    numbers.push_back(it->second.number);
  }
  // The file is written only when a number was added or the file was damaged; a damaged file is
  // rewritten even with no new numbers.
  if (!changed && !damaged) return numbers;

  std::string content;
  try {
    content = json::encode(file, json::Layout::Indented);
  } catch (const json::EncodeError& e) {
    return fail(std::string("无法保存证书编号：") + e.what());
  }
  // The damaged file is moved aside before the new content replaces it.
  if (damaged) (void)storage::setAside(path_, now);
  // Leftover temporary files are cleared only while the file lock is actually held.
  if (fileLock.held()) storage::removeLeftoverTemporaries(path_);
  if (auto r = storage::writeFileAtomically(path_, content); !r) return fail("无法保存证书编号：" + r.error());
  return numbers;
}

Result<std::string> VerificationListExport::ExportVerificationList(const std::string& defaultName,
                                                                   const xlsx::Rows& rows) {
  // A single row counts as having no numbered records.
  if (rows.size() < 2) return fail("还没有已编号的记录");
  if (auto r = xlsx::checkWorkbook(rows); !r) return Error{r.error()};
  ports::SaveFileOptions options;
  options.defaultName = defaultName.empty() ? std::string("验证清单.xlsx") : defaultName;
  options.filters = {{"Excel 文件", "*.xlsx"}};
  auto chosen = dialogs_.saveFileDialog(options);
  if (!chosen) return Error{chosen.error()};
  // An empty choice returns an empty path rather than an error.
  if (chosen->empty()) return std::string();
  std::string path = *chosen;
  // Compares the last five characters without regard to case: "list.XLSX" is kept as it is, "list"
  // becomes "list.xlsx", and "a.xls" becomes "a.xls.xlsx".
  std::string tail = path.size() >= 5 ? path.substr(path.size() - 5) : std::string();
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (tail != ".xlsx") path += ".xlsx";
  if (auto r = xlsx::writeWorkbook(path, "验证清单", rows); !r) return Error{r.error()};
  return path;
}

}  // namespace cp
