/*
 * A pull tokenizer over a ByteSource: each next() call reads just enough bytes to return one
 * Start, End, Text, Eof or Error event, and name_, text_ and the attribute list are views into the
 * sliding buffer buf_, whose unread part is [pos_, end_). fill() moves the unread bytes to the
 * front before reading more, so a view taken from the buffer holds only until the next call that
 * may read. The names of the open elements are kept as a stack in one byte arena (openNames_),
 * with openStarts_ giving each one's start, size and prefix length, so end tags are matched by
 * comparing bytes. The first error message is kept, and every later next() returns Error.
 * leafText() and leafChild() are shortcuts that succeed only when the whole element is already
 * buffered; when they fail they consume nothing.
 */
#include "xlsx/xml_scanner.h"

#include <algorithm>
#include <cstring>

namespace cp::xlsx {
namespace {

// Starting size of the buffer; a size hint is clamped into [kSmallestBuffer, kInitialBuffer], so a
// hint of 10000 gives 10000 bytes, while no hint gives 256 KiB.
constexpr size_t kInitialBuffer = 256 * 1024;
constexpr size_t kSmallestBuffer = 4096;
constexpr const char* kMalformed = "XML 格式错误";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "x:row" gives "row"; a name with no colon is returned whole.
std::string_view localName(std::string_view n) {
  size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The callers pass only code points from 1 to 0x10FFFF that are not surrogates; for example, 0xE9
// becomes C3 A9.
void appendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// 0: ends a name, 1: part of a name, 2: the colon after a prefix.
struct NameChars {
  // Bytes from 0x80 up are class 1, so the bytes of UTF-8 names pass through unchecked.
  std::uint8_t table[256];
  constexpr NameChars() : table() {
    for (int c = 0; c < 256; ++c) table[c] = 1;
    for (unsigned char c : std::string_view(" \t\n\r<>=\"'/&")) table[c] = 0;
    table[static_cast<unsigned char>(':')] = 2;
  }
};
constexpr NameChars kNameChars;
inline std::uint8_t nameCharClass(char c) { return kNameChars.table[static_cast<unsigned char>(c)]; }

// Scans a name from p; `local` is where the part after its last colon begins.
inline const char* scanName(const char* p, const char* e, const char*& local) {
  // For "x:c", local ends up at 'c'; with several colons it lands after the last one.
  local = p;
  for (;;) {
    while (p < e && nameCharClass(*p) == 1) ++p;
    // Stops at the end of the data as well, which callers treat as a name that may go on past the
    // buffer.
    if (p == e || nameCharClass(*p) != 2) return p;
    local = ++p;
  }
}

// Bytes that end or matter inside an attribute value.
struct ValueChars {
  // Both quote characters are marked, so the value loop must still check that it stopped at the
  // quote that opened the value.
  bool table[256];
  constexpr ValueChars() : table() {
    for (unsigned char c : std::string_view("\"'<&")) table[c] = true;
  }
};
constexpr ValueChars kValueChars;

// Names are short; a plain loop beats a call to memcmp.
inline bool sameBytes(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

XmlScanner::XmlScanner(ByteSource& source, MemoryBudget* budget, std::uint64_t sizeHint)
    : source_(source), bufShare_(budget), openShare_(budget), scratchShare_(budget) {
  // A failed budget share leaves buf_ empty with error_ set, so the first next() returns Error
  // before any read.
  size_t initial = kInitialBuffer;
  if (sizeHint > 0) initial = static_cast<size_t>(std::clamp<std::uint64_t>(sizeHint, kSmallestBuffer, kInitialBuffer));
  if (!bufShare_.set(initial)) error_ = MemoryBudget::kExceededMessage;
  else buf_.resize(initial);
}

// Returns false at the end of the data or on an error, and sets sourceDone_ so that no later call
// reads again.
bool XmlScanner::fill() {
  if (sourceDone_) return false;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // The buffer grows only when it is still full after the move, that is, when one token fills all
  // of it; each growth doubles it, up to kMaxToken.
  if (end_ == buf_.size()) {
    if (buf_.size() >= kMaxToken) {
      error_ = "XML 节点过大";
      sourceDone_ = true;
      return false;
    }
    // The budget is charged before the resize, so a refused share leaves the buffer as it was.
    if (!bufShare_.set(buf_.size() * 2)) {
      error_ = MemoryBudget::kExceededMessage;
      sourceDone_ = true;
      return false;
    }
    buf_.resize(buf_.size() * 2);
  }
  size_t n = source_.read(buf_.data() + end_, buf_.size() - end_);
  if (source_.failed()) {
    error_ = source_.error();
    sourceDone_ = true;
    return false;
  }
  if (n == 0) {
    sourceDone_ = true;
    return false;
  }
  end_ += n;
  return true;
}

bool XmlScanner::ensure(size_t n) {
  while (end_ - pos_ < n)
    if (!fill()) return false;
  return true;
}

size_t XmlScanner::findByte(char c, size_t from) {
  // The search position is kept relative to pos_ because fill() resets pos_ to 0 and shifts the
  // bytes. After a fill, the search resumes past the bytes already searched. It returns an index
  // into buf_, or npos at the end of the data or on a read error (callers check error_ to tell
  // which).
  size_t rel = from - pos_;
  for (;;) {
    const char* start = buf_.data() + pos_ + rel;
    const void* hit = std::memchr(start, c, end_ - pos_ - rel);
    if (hit) return static_cast<size_t>(static_cast<const char*>(hit) - buf_.data());
    rel = end_ - pos_;
    if (!fill()) return std::string::npos;
  }
}

XmlScanner::Event XmlScanner::failWith(std::string message) {
  if (error_.empty()) error_ = std::move(message);
  return Event::Error;
}

XmlScanner::Event XmlScanner::next() {
  if (!error_.empty()) return Event::Error;
  // The second half of a self-closing tag: Start was returned on the previous call.
  if (pendingEnd_) {
    pendingEnd_ = false;
    popName();
    return Event::End;  // name_ still views the self-closing tag's name
  }
  for (;;) {
    if (pos_ == end_ && !fill()) {
      if (!error_.empty()) return Event::Error;
      // Running out of data with elements still open, or with no root element at all, is an error,
      // not Eof.
      if (!openStarts_.empty()) return failWith("XML 不完整");
      if (!sawRoot_) return failWith("XML 没有根元素");
      return Event::Eof;
    }
    Event e = buf_[pos_] == '<' ? scanTag() : scanText();
    // scanText and scanTag return Eof internally to mean that something was skipped; the loop then
    // looks for the next real event.
    if (e == Event::Eof) continue;  // a comment, a processing instruction, white space outside the root
    return e;
  }
}

XmlScanner::Event XmlScanner::scanText() {
  size_t lt = findByte('<', pos_);
  if (!error_.empty()) return Event::Error;
  // Text that runs to the end of the data is returned as it is, and the next call reports the
  // missing end tag.
  size_t stop = lt == std::string::npos ? end_ : lt;
  std::string_view raw(buf_.data() + pos_, stop - pos_);
  pos_ = stop;
  // Outside the root element only white space may appear, and it is dropped.
  if (openStarts_.empty()) {
    for (char c : raw)
      if (!isSpace(c)) return failWith(kMalformed);
    return Event::Eof;
  }
  // Without an entity or a CR, the text is a view into the buffer. Otherwise it is decoded into
  // textScratch_, which also turns CR and CRLF into LF.
  if (raw.find('&') == std::string_view::npos && raw.find('\r') == std::string_view::npos) {
    text_ = raw;
  } else {
    textScratch_.clear();
    if (!decode(raw, textScratch_)) return Event::Error;
    text_ = textScratch_;
  }
  return Event::Text;
}

XmlScanner::Event XmlScanner::scanTag() {
  if (!ensure(2)) return error_.empty() ? failWith("XML 不完整") : Event::Error;
  char c1 = buf_[pos_ + 1];
  if (c1 == '?') {
    for (size_t from = pos_ + 2;;) {
      size_t q = findByte('>', from);
      if (q == std::string::npos) return failWith("XML 不完整");
      // The '?' must come after the one in "<?", so "<?>" does not close itself.
      if (buf_[q - 1] == '?' && q - 1 > pos_ + 1) {
        pos_ = q + 1;
        return Event::Eof;
      }
      from = q + 1;
    }
  }
  if (c1 == '!') {
    // Nine bytes are wanted for "<![CDATA[". Near the end of the data, four are enough to
    // recognise a comment.
    if (!ensure(9) && error_.empty() && !ensure(4)) return failWith("XML 不完整");
    std::string_view head(buf_.data() + pos_, std::min<size_t>(9, end_ - pos_));
    if (head.substr(0, 4) == "<!--") {
      for (size_t from = pos_ + 4;;) {
        size_t q = findByte('>', from);
        if (q == std::string::npos) return failWith("XML 不完整");
        // A comment must be at least "<!---->", so the dashes of "<!--" cannot close "<!-->".
        if (q >= pos_ + 6 && buf_[q - 1] == '-' && buf_[q - 2] == '-') {
          pos_ = q + 1;
          return Event::Eof;
        }
        from = q + 1;
      }
    }
    if (head == "<![CDATA[") {
      if (openStarts_.empty()) return failWith(kMalformed);
      for (size_t from = pos_ + 9;;) {
        size_t q = findByte('>', from);
        if (q == std::string::npos) return failWith("XML 不完整");
        // "<![CDATA[]]>" is the shortest section. Its content is returned raw, with no entity
        // decoding and no CR handling.
        if (q >= pos_ + 11 && buf_[q - 1] == ']' && buf_[q - 2] == ']') {
          text_ = std::string_view(buf_.data() + pos_ + 9, q - 2 - (pos_ + 9));
          pos_ = q + 1;
          return Event::Text;
        }
        from = q + 1;
      }
    }
    if (head.substr(0, 9) == "<!DOCTYPE") return failWith("XML 中不允许文档类型定义（DTD）");
    return failWith(kMalformed);
  }
  if (c1 == '/') {
    // Nearly every end tag is "</" + the open element's name + ">": check that
    // directly. Anything else (white space before '>', a mismatch, a tag cut
    // by the end of the buffer) takes the general path below.
    if (!openStarts_.empty()) {
      const OpenName& top = openStarts_.back();
      size_t len = top.size;
      const char* tag = buf_.data() + pos_ + 2;
      // The length test makes sure that tag[len] lies inside the data: "</row>" needs more than 5
      // unread bytes.
      if (end_ - pos_ > len + 2 && tag[len] == '>' && sameBytes(tag, openNames_.data() + top.start, len)) {
        name_ = std::string_view(tag + top.prefix, len - top.prefix);
        popName();
        pos_ += len + 3;
        return Event::End;
      }
    }
    size_t gt = findByte('>', pos_ + 2);
    if (gt == std::string::npos) return error_.empty() ? failWith("XML 不完整") : Event::Error;
    // Compares the full prefixed name with the name of the open element. Only white space before
    // '>' is dropped.
    std::string_view n(buf_.data() + pos_ + 2, gt - pos_ - 2);
    while (!n.empty() && isSpace(n.back())) n.remove_suffix(1);
    if (!topNameIs(n)) return failWith("XML 标签不匹配");
    popName();
    name_ = localName(n);
    pos_ = gt + 1;
    return Event::End;
  }

  return scanStartTag();
}

// Both stores of the open elements only grow, and each growth is counted
// before it is made, the old block with the new one while both are held.
bool XmlScanner::growOpen(size_t nameSize) {
  // openStarts_ grows to at least 32 entries, then doubles. The arena grows to twice the size it
  // needs.
  if (openStarts_.size() == openStarts_.capacity() &&
      !reserveCounted(openStarts_, std::max<size_t>(32, 2 * openStarts_.capacity()), openShare_))
    return false;
  if (openNames_.size() - namesEnd_ < nameSize) {
    size_t old = openNames_.size();
    size_t names = 2 * (namesEnd_ + nameSize);
    // The new block is counted while the old one is still held, and the old size is taken off
    // after the resize: an old 64 with 80 needed adds 160, then subtracts 64.
    if (!openShare_.add(names)) return false;
    openNames_.resize(names);
    openShare_.set(openShare_.bytes() - old);
  }
  return true;
}

void XmlScanner::popName() {
  // The arena works as a stack: popping an element frees its name bytes for the next one.
  namesEnd_ = openStarts_.back().start;
  openStarts_.pop_back();
  // Remembered so that a second top-level element can be rejected.
  if (openStarts_.empty()) rootClosed_ = true;
}

bool XmlScanner::topNameIs(std::string_view n) const {
  if (openStarts_.empty()) return false;
  return topName() == n;
}

// A start tag, parsed in one pass over the buffer. When the tag runs past the
// data read so far, more is read and the tag is parsed again from its '<'.
XmlScanner::Event XmlScanner::scanStartTag() {
  for (;;) {
    const char* b = buf_.data() + pos_;
    const char* e = buf_.data() + end_;
    const char* p = b + 1;
    attrs_.clear();
    bool more = false;  // the tag continues past the buffer
    bool selfClosing = false;
    const char* local;
    p = scanName(p, e, local);
    // An empty name is malformed only when data follows. A '<' at the very end of the buffer reads
    // more data first.
    if (p == b + 1 && p < e) return failWith(kMalformed);
    std::string_view fullName(b + 1, static_cast<size_t>(p - b - 1));
    // The length of the prefix and its colon: 2 for "x:row".
    auto prefix = static_cast<std::uint32_t>(local - (b + 1));
    for (;;) {
      const char* before = p;
      while (p < e && isSpace(*p)) ++p;
      if (p == e) {
        more = true;
        break;
      }
      if (*p == '>') break;
      if (*p == '/') {
        if (p + 1 == e) {
          more = true;
          break;
        }
        if (p[1] != '>') return failWith(kMalformed);
        selfClosing = true;
        ++p;
        break;
      }
      // Because before is set after the name, the first attribute also needs white space before
      // it.
      if (p == before) return failWith(kMalformed);  // attributes need white space between them
      const char* an = p;
      const char* attrLocal;
      p = scanName(p, e, attrLocal);
      if (p == e) {
        more = true;
        break;
      }
      if (p == an) return failWith(kMalformed);
      std::string_view attrName(an, static_cast<size_t>(p - an));
      while (p < e && isSpace(*p)) ++p;
      if (p < e && *p != '=') return failWith(kMalformed);
      if (p < e) ++p;
      while (p < e && isSpace(*p)) ++p;
      if (p == e) {
        more = true;
        break;
      }
      if (*p != '"' && *p != '\'') return failWith(kMalformed);
      char quote = *p++;
      // Values are short: one loop finds the closing quote and notes a '<'
      // (not allowed) and a '&' (to be decoded) on the way.
      const char* close = p;
      bool lt = false, amp = false;
      for (;; ++close) {
        while (close < e && !kValueChars.table[static_cast<unsigned char>(*close)]) ++close;
        if (close == e || *close == quote) break;
        lt |= *close == '<';
        amp |= *close == '&';
      }
      if (close == e) {
        more = true;
        break;
      }
      if (lt) return failWith(kMalformed);
      std::string_view raw(p, static_cast<size_t>(close - p));
      // Namespace declarations are recorded, but both attribute lookups skip them.
      bool namespaceDecl = attrName[0] == 'x' && (attrName == "xmlns" || attrName.substr(0, 6) == "xmlns:");
      attrs_.push_back({std::string_view(attrLocal, static_cast<size_t>(attrName.data() + attrName.size() - attrLocal)),
                        raw, namespaceDecl, amp});
      p = close + 1;
    }
    // Reading more moves the buffer, so the views in attrs_ are dropped and the tag is parsed
    // again from its '<'.
    if (more) {
      if (!fill()) return error_.empty() ? failWith("XML 不完整") : Event::Error;
      continue;
    }
    if (openStarts_.empty() && rootClosed_) return failWith("XML 有多个根元素");
    sawRoot_ = true;
    // The stores are grown only when this name or this entry would not fit.
    if ((openNames_.size() - namesEnd_ < fullName.size() || openStarts_.size() == openStarts_.capacity()) &&
        !growOpen(fullName.size()))
      return failWith(MemoryBudget::kExceededMessage);
    openStarts_.push_back({static_cast<std::uint32_t>(namesEnd_), static_cast<std::uint32_t>(fullName.size()), prefix});
    // Copying a name of a few bytes by hand beats append().
    for (char c : fullName) openNames_[namesEnd_++] = c;
    // name_ views the buffer, not the arena, and excludes the prefix.
    name_ = fullName.substr(prefix);
    pos_ = static_cast<size_t>(p - buf_.data()) + 1;
    pendingEnd_ = selfClosing;
    return Event::Start;
  }
}

// Looks up an attribute by local name; the first match wins. A decoded value lives in attrScratch_
// until the next decode.
std::string_view XmlScanner::attr(std::string_view wanted, bool* found) {
  for (const Attr& a : attrs_) {
    if (a.local.size() != wanted.size() || !sameBytes(a.local.data(), wanted.data(), wanted.size()) || a.namespaceDecl)
      continue;
    if (found) *found = true;
    if (!a.hasEntity) return a.raw;
    attrScratch_.clear();
    // A bad entity leaves error_ set, so the next call to next() reports it.
    if (!decode(a.raw, attrScratch_)) attrScratch_.clear();
    return attrScratch_;
  }
  if (found) *found = false;
  return {};
}

// Looks up single-letter attributes in one pass: values[k] and found[k] belong to letters[k], so
// both arrays need letters.size() entries. It returns false as soon as a matching value holds an
// entity, and the caller then has to use attr().
bool XmlScanner::letterAttrs(std::string_view letters, std::string_view* values, bool* found) const {
  for (size_t k = 0; k < letters.size(); ++k) {
    values[k] = {};
    found[k] = false;
  }
  for (const Attr& a : attrs_) {
    if (a.local.size() != 1 || a.namespaceDecl) continue;
    for (size_t k = 0; k < letters.size(); ++k) {
      if (a.local[0] != letters[k]) continue;
      if (found[k]) break;  // the first of a repeated name counts, as with attr()
      if (a.hasEntity) return false;
      values[k] = a.raw;
      found[k] = true;
      break;
    }
  }
  return true;
}

bool XmlScanner::decode(std::string_view raw, std::string& out) {
  // Decoding never lengthens a text, so this is all the room it takes.
  if (!reserveCounted(out, raw.size(), scratchShare_)) {
    error_ = MemoryBudget::kExceededMessage;
    return false;
  }
  size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (c == '\r') {
      out += '\n';
      // A CRLF pair and a lone CR each become one LF.
      i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c != '&') {
      out += c;
      ++i;
      continue;
    }
    size_t semi = raw.find(';', i);
    // The bound on the entity's length limits what is accepted; the search for ';' itself runs to
    // the end of the text.
    if (semi == std::string_view::npos || semi - i > 12) {
      error_ = "XML 中有未定义的实体";
      return false;
    }
    std::string_view ent = raw.substr(i + 1, semi - i - 1);
    if (ent == "lt") out += '<';
    else if (ent == "gt") out += '>';
    else if (ent == "amp") out += '&';
    else if (ent == "quot") out += '"';
    else if (ent == "apos") out += '\'';
    else if (ent.size() >= 2 && ent[0] == '#') {
      bool hex = ent[1] == 'x';
      std::string_view digits = ent.substr(hex ? 2 : 1);
      if (digits.empty()) {
        error_ = "XML 中有无效的字符引用";
        return false;
      }
      unsigned long cp = 0;
      for (char d : digits) {
        int v;
        if (d >= '0' && d <= '9') v = d - '0';
        else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
        else {
          error_ = "XML 中有无效的字符引用";
          return false;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
        // Stops adding digits once the value is out of range, so a long run of digits cannot
        // overflow cp.
        if (cp > 0x10FFFF) break;
      }
      // Zero, values past 0x10FFFF and UTF-16 surrogates are refused before they are encoded.
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        error_ = "XML 中有无效的字符引用";
        return false;
      }
      appendUtf8(out, cp);
    } else {
      error_ = "XML 中有未定义的实体";
      return false;
    }
    i = semi + 1;
  }
  return true;
}

// Used right after a Start: the text and the end tag are taken in one step when both are already
// buffered and the text has no entity or CR. No End event follows, and name_ is set to the
// element's local name.
bool XmlScanner::leafText(std::string_view& text) {
  if (!error_.empty() || pendingEnd_ || openStarts_.empty()) return false;
  const char* b = buf_.data() + pos_;
  const char* e = buf_.data() + end_;
  const char* lt = b;
  for (; lt < e && *lt != '<'; ++lt)
    if (*lt == '&' || *lt == '\r') return false;
  const OpenName& top = openStarts_.back();
  size_t len = top.size;
  if (static_cast<size_t>(e - lt) < len + 3 || lt[1] != '/' || lt[len + 2] != '>' ||
      !sameBytes(lt + 2, openNames_.data() + top.start, len))
    return false;
  text = std::string_view(b, static_cast<size_t>(lt - b));
  text_ = text;
  name_ = std::string_view(lt + 2 + top.prefix, len - top.prefix);
  popName();
  pos_ = static_cast<size_t>(lt - buf_.data()) + len + 3;
  return true;
}

// Used while positioned at a start tag: takes a whole "<name>text</name>" child without pushing it
// onto the open-element stack.
bool XmlScanner::leafChild(std::string_view& name, std::string_view& text) {
  if (!error_.empty() || pendingEnd_ || openStarts_.empty()) return false;
  const char* b = buf_.data() + pos_;
  const char* e = buf_.data() + end_;
  if (e - b < 2 || b[0] != '<' || b[1] == '!' || b[1] == '?') return false;
  const char* local;
  const char* n = scanName(b + 1, e, local);
  size_t len = static_cast<size_t>(n - (b + 1));
  // The '>' must follow the name directly, so a child with attributes or white space in its tag
  // goes the slow way.
  if (len == 0 || n == e || *n != '>') return false;
  const char* t = n + 1;
  const char* lt = t;
  for (; lt < e && *lt != '<'; ++lt)
    if (*lt == '&' || *lt == '\r') return false;
  if (static_cast<size_t>(e - lt) < len + 3 || lt[1] != '/' || lt[len + 2] != '>' || !sameBytes(lt + 2, b + 1, len))
    return false;
  name = name_ = std::string_view(local, static_cast<size_t>(n - local));
  text = text_ = std::string_view(t, static_cast<size_t>(lt - t));
  pos_ = static_cast<size_t>(lt - buf_.data()) + len + 3;
  return true;
}

// Called after a Start: reads events until depth() falls to one below its value at the call. It
// returns false on an error or at the end of the data.
bool XmlScanner::skipElement() {
  int target = depth() - 1;
  for (;;) {
    Event e = next();
    if (e == Event::Error || e == Event::Eof) return false;
    if (e == Event::End && depth() == target) return true;
  }
}

}  // namespace cp::xlsx
