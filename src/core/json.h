#pragma once
// JSON for every document the host reads or writes: the settings file, the
// template store, server responses, bridge arguments and results.
//
// Records describe their JSON form next to their definition with a free function
//
//   constexpr auto jsonFields(json::Tag<Template>) {
//     return std::tuple{json::field("id", &Template::id), ...};
//   }
//
// and decode()/encode() do the rest, so no service writes binding code.
// Reading fails with a Result whose error says where and what; it fills the
// records straight from the text, so a document costs little more than its
// records (no tree of values in between).
// Supported member kinds: std::string, double, std::int64_t, bool, described
// records, std::vector<T>, std::optional<T> (null when empty), std::map<std::string, T>
// and json::Raw (a value kept unparsed, as its JSON text).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/text.h"

namespace cp::json {

enum class Kind { Null, Bool, Number, String, Array, Object };

const char* kindName(Kind k);

// Why input is not exactly one JSON value, with only JSON white space around
// it ("invalid character 'x' looking for a value at offset 3"); nothing when it
// is. Empty input, a byte-order mark or trailing text fail. Invalid UTF-8 in
// strings is no error: reading turns it into U+FFFD.
std::optional<std::string> syntaxError(std::string_view input);

// An unparsed JSON value, for a payload decoded in a second step: its text,
// written compactly. Unlike other kinds, a null member is kept ("null"), so
// that a caller can tell a null value from an absent member (empty text).
struct Raw {
  std::string json;  // empty when the member was absent
  bool isNull() const { return json.empty() || json == "null"; }
};

template <class T>
struct Tag {};

// The members of a record that its description does not name, as they came
// (key and compact JSON text, in document order). A record opts in with
//
//   constexpr auto jsonExtras(json::Tag<Template>) { return &Template::extras; }
//
// and then keeps what a newer program wrote into it: they are written back
// after the described members, so a file read and saved again loses nothing.
struct Extras {
  std::vector<std::pair<std::string, std::string>> members;
  bool empty() const { return members.empty(); }
  bool operator==(const Extras&) const = default;
};

template <class R, class M>
struct Field {
  const char* key;
  M R::*member;
  // Written only when it holds something other than its zero value: a member
  // added after the first version, so that records which don't use it are
  // written exactly as before.
  bool omitWhenZero = false;
};

template <class R, class M>
constexpr Field<R, M> field(const char* key, M R::*member) {
  return {key, member, false};
}

// A member that is left out of the written record while it has its zero value
// (empty text, 0, false, an empty list or map). Read like any other.
template <class R, class M>
constexpr Field<R, M> optionalField(const char* key, M R::*member) {
  return {key, member, true};
}

template <class T>
concept Described = requires {
  jsonFields(Tag<T>{});
};

template <class T>
concept KeepsExtras = requires {
  jsonExtras(Tag<T>{});
};

// ---------------------------------------------------------------- writing

enum class Layout { Compact, Indented };

class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Writer {
 public:
  explicit Writer(Layout layout) : layout_(layout) {}

  void null() { out_ += "null"; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void integer(std::int64_t v) { out_ += std::to_string(v); }
  void number(double v);  // throws EncodeError for NaN and infinities
  void string(std::string_view s);
  void raw(std::string_view json) { out_ += json; }

  void beginArray() { open('['); }
  void endArray() { close(']'); }
  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void key(std::string_view k);
  void element();  // before each array element

  std::string take() { return std::move(out_); }
  std::string& buffer() { return out_; }

 private:
  void open(char c);
  void close(char c);
  void newline();

  Layout layout_;
  std::string out_;
  std::vector<bool> hasItems_;
};

// Appends s as a JSON string literal with the host's escaping rules: the
// short escapes of " \ and the common control characters, \u00XX for the
// other control characters and for < > & (a reply may end up inside a page),
// \u2028 and \u2029 (line ends to JavaScript), \ufffd for each byte that is
// not part of valid UTF-8; everything else as it is.
void appendQuoted(std::string& out, std::string_view s);
// The bytes those rules add to s: 0 when s goes between its quotes as it is,
// which a writer that copies texts itself may then do without a second look.
std::uint64_t quotedExtra(std::string_view s);
// What appendQuoted appends for s, quotes included.
inline std::uint64_t quotedSize(std::string_view s) { return s.size() + 2 + quotedExtra(s); }
// Shortest text that reads back to the same double: the fewest significant
// digits, in plain decimal for magnitudes in [1e-6, 1e21) (999999999999999737856
// is written 999999999999999700000), in exponent form outside.
std::string formatNumber(double v);

template <class T>
void write(Writer& w, const T& v);

namespace detail {
// Writes a value kept as compact JSON text in w's layout.
void copyValue(Writer& w, std::string_view checked);
}  // namespace detail

template <class R>
void writeRecord(Writer& w, const R& r) {
  w.beginObject();
  auto one = [&](const auto& f) {
    using M = std::decay_t<decltype(r.*(f.member))>;
    if constexpr (std::is_same_v<M, std::string> || std::is_arithmetic_v<M>) {
      if (f.omitWhenZero && r.*(f.member) == M{}) return;
    } else if constexpr (requires { (r.*(f.member)).empty(); }) {
      if (f.omitWhenZero && (r.*(f.member)).empty()) return;  // a list or map with nothing in it
    }
    w.key(f.key);
    write(w, r.*(f.member));
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, jsonFields(Tag<R>{}));
  if constexpr (KeepsExtras<R>) {
    for (const auto& [k, value] : (r.*jsonExtras(Tag<R>{})).members) {
      w.key(k);
      detail::copyValue(w, value);
    }
  }
  w.endObject();
}

template <class T>
void write(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    w.integer(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.number(v);
  } else if constexpr (std::is_same_v<T, Raw>) {
    if (v.isNull()) w.null();
    else w.raw(v.json);
  } else if constexpr (Described<T>) {
    writeRecord(w, v);
  } else if constexpr (requires {
                         typename T::value_type;
                         v.has_value();
                       }) {
    if (v) write(w, *v);
    else w.null();
  } else if constexpr (requires { typename T::mapped_type; }) {
    w.beginObject();
    for (const auto& [k, item] : v) {  // std::map iterates in byte order
      w.key(k);
      write(w, item);
    }
    w.endObject();
  } else if constexpr (requires {
                         typename T::value_type;
                         v.begin();
                       }) {
    w.beginArray();
    for (const auto& item : v) {
      w.element();
      write(w, item);
    }
    w.endArray();
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
}

// Reserves room for a reply of about `expected` bytes. Large buffers are
// asked to be backed by huge pages: a whole worksheet's reply is written into
// fresh memory once, and faulting it in 4 KiB at a time cost more than the
// encoding itself.
void reserveOutput(std::string& out, size_t expected);

// A close guess of the compact text's length. Reserving it up front spares a
// large reply (a whole worksheet) the repeated growth of its buffer, which
// costs more than the encoding itself on fresh memory.
template <class T>
size_t estimateSize(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v.size() + 2;
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
    return 8;
  } else if constexpr (std::is_same_v<T, Raw>) {
    return v.json.size() + 4;
  } else if constexpr (Described<T>) {
    size_t n = 2;
    std::apply(
        [&](const auto&... f) {
          ((n += std::char_traits<char>::length(f.key) + 4 + estimateSize(v.*(f.member))), ...);
        },
        jsonFields(Tag<T>{}));
    if constexpr (KeepsExtras<T>) {
      for (const auto& [k, value] : (v.*jsonExtras(Tag<T>{})).members) n += k.size() + 4 + value.size();
    }
    return n;
  } else if constexpr (requires {
                         typename T::value_type;
                         v.has_value();
                       }) {
    return v ? estimateSize(*v) : 4;
  } else if constexpr (requires { typename T::mapped_type; }) {
    size_t n = 2;
    for (const auto& [k, item] : v) n += k.size() + 4 + estimateSize(item);
    return n;
  } else {
    size_t n = 2;
    for (const auto& item : v) n += 1 + estimateSize(item);
    return n;
  }
}

// Compact for results and request bodies, Indented for files (two spaces, no
// final line break). Throws EncodeError for values JSON cannot hold.
template <class T>
std::string encode(const T& v, Layout layout = Layout::Compact) {
  Writer w(layout);
  if (layout == Layout::Compact) reserveOutput(w.buffer(), estimateSize(v));
  write(w, v);
  return w.take();
}

// ---------------------------------------------------------------- reading

namespace detail {

// Reads a document that syntaxError() has passed straight into the target:
// a cursor over the text with what a record, list or value needs of it. The
// first failure (a value of the wrong kind, a record too large to hold) stops
// the reading; error() then says where and what.
class Reader {
 public:
  explicit Reader(std::string_view checked);

  Kind peek();      // the kind of the next value
  bool takeNull();  // consumes a null when one is next
  void string(std::string& out);
  std::string_view number();
  bool boolean();
  void beginObject();
  bool nextMember(std::string& key);  // false after the last member (and the closing brace)
  void beginArray();
  bool nextElement();  // false after the last element (and the closing bracket)
  void skip();         // the next value, unread
  void copy(Writer& w);

  // Where the value being read sits, for error messages: a record key, a map
  // key or a list position. The key must outlive the segment.
  void enter(std::string_view key) { path_.push_back({key, 0, false}); }
  void enter(size_t index) { path_.push_back({{}, index, true}); }
  void leave() { path_.pop_back(); }

  // Counts memory the target takes; false (and an error) once the document
  // would cost more than a small multiple of its own size.
  bool charge(size_t bytes);

  // Failures; each returns false so that a reader can `return r.mismatch(...)`.
  bool mismatch(const char* expected);  // "member fields[2].x: expected number, found string \"a\""
  bool fail(std::string what);          // prefixed with where the value sits

  bool readInteger(std::int64_t& out);
  bool readDouble(double& out);

  const std::string& error() const { return error_; }
  size_t offset() const { return pos_; }

 private:
  struct Segment {
    std::string_view key;
    size_t index;
    bool isIndex;
  };
  void skipSpace();
  std::string where() const;
  std::string describeNext();

  std::string_view in_;
  size_t pos_ = 0;
  size_t budget_;
  std::vector<Segment> path_;
  std::string error_;
};

template <class T>
bool read(Reader& r, T& out);

// The index of the field whose key matches: the exact key first, then the
// first one equal under case folding; n when none does.
template <size_t N>
size_t matchKey(std::string_view key, const std::array<const char*, N>& keys) {
  for (size_t i = 0; i < N; ++i)
    if (key == keys[i]) return i;
  for (size_t i = 0; i < N; ++i)
    if (text::equalFold(key, keys[i])) return i;
  return N;
}

template <class R>
bool readRecord(Reader& r, R& out) {
  if (r.peek() != Kind::Object) return r.mismatch("object");
  constexpr auto fields = jsonFields(Tag<R>{});
  constexpr size_t n = std::tuple_size_v<decltype(fields)>;
  constexpr auto keys = std::apply([](const auto&... f) { return std::array<const char*, n>{f.key...}; }, fields);
  r.beginObject();
  std::string key;
  while (r.nextMember(key)) {
    const size_t chosen = matchKey(key, keys);
    if (chosen == n) {  // unknown members are ignored, or kept where the record keeps them
      if constexpr (KeepsExtras<R>) {
        Writer w(Layout::Compact);
        r.copy(w);
        std::string value = w.take();
        if (!r.charge(key.size() + value.size() + 32)) return false;
        auto& members = (out.*jsonExtras(Tag<R>{})).members;
        auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
        if (same != members.end()) same->second = std::move(value);  // a repeated key: the later one wins
        else members.emplace_back(key, std::move(value));
      } else {
        r.skip();
      }
      continue;
    }
    bool ok = true;
    size_t i = 0;
    auto fill = [&](const auto& f) {
      if (i++ != chosen) return;
      r.enter(f.key);
      ok = read(r, out.*(f.member));
      r.leave();
    };
    std::apply([&](const auto&... f) { (fill(f), ...); }, fields);
    if (!ok) return false;
  }
  return true;
}

// A list read over an earlier one (a repeated member) decodes into its
// elements in place and takes the new length.
template <class T>
bool readList(Reader& r, T& out) {
  if (r.peek() != Kind::Array) return r.mismatch("array");
  r.beginArray();
  size_t count = 0;
  while (r.nextElement()) {
    if (count == out.size()) {
      if (out.size() == out.capacity()) {
        size_t more = std::max<size_t>(4, out.capacity());
        if (!r.charge(more * sizeof(typename T::value_type))) return false;
        out.reserve(out.capacity() + more);
      }
      out.emplace_back();
    }
    r.enter(count);
    bool ok = read(r, out[count]);
    r.leave();
    if (!ok) return false;
    ++count;
  }
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(count), out.end());
  return true;
}

template <class T>
bool read(Reader& r, T& out) {
  if constexpr (std::is_same_v<T, Raw>) {
    Writer w(Layout::Compact);
    r.copy(w);
    out.json = w.take();
    return r.charge(out.json.size());
  } else {
    if (r.takeNull()) return true;  // null changes nothing
    if constexpr (std::is_same_v<T, std::string>) {
      if (r.peek() != Kind::String) return r.mismatch("string");
      r.string(out);
      return r.charge(out.size());
    } else if constexpr (std::is_same_v<T, bool>) {
      if (r.peek() != Kind::Bool) return r.mismatch("boolean");
      out = r.boolean();
      return true;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return r.readInteger(out);
    } else if constexpr (std::is_same_v<T, double>) {
      return r.readDouble(out);
    } else if constexpr (Described<T>) {
      return readRecord(r, out);
    } else if constexpr (requires {
                           typename T::value_type;
                           out.has_value();
                         }) {
      if (!out) out.emplace();  // an earlier record is read into, as any record
      return read(r, *out);
    } else if constexpr (requires { typename T::mapped_type; }) {
      if (r.peek() != Kind::Object) return r.mismatch("object");
      r.beginObject();
      std::string key;
      while (r.nextMember(key)) {
        typename T::mapped_type item{};  // a repeated key: the later member wins whole
        r.enter(key);
        bool ok = read(r, item) && r.charge(key.size() + sizeof(item) + 32);
        r.leave();
        if (!ok) return false;
        out[key] = std::move(item);
      }
      return true;
    } else if constexpr (requires {
                           typename T::value_type;
                           out.push_back(typename T::value_type{});
                         }) {
      return readList(r, out);
    } else {
      static_assert(sizeof(T) == 0, "type has no JSON form");
    }
  }
}

// decode() after its syntax check; any failure, a failed allocation
// included, comes back as an error text.
template <class T>
std::optional<std::string> decodeChecked(std::string_view checked, T& out) {
  try {
    Reader r(checked);
    if (!read(r, out)) return r.error();
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::string("document too large to hold in memory");
  }
}

}  // namespace detail

// Parses and decodes a whole document into T, starting from T's zero value.
// A member that is absent or null leaves its field at that zero value.
template <class T>
Result<T> decode(std::string_view input) {
  if (auto err = syntaxError(input)) return fail(std::move(*err));
  T out{};
  if (auto err = detail::decodeChecked(input, out)) return fail(std::move(*err));
  return out;
}

// For a caller that routes on a document's outer shape before it decodes the
// parts (the bridge's call request). Each takes text that syntaxError() has
// passed; the views point into it.
Kind kindOf(std::string_view checked);
// Each member of an object, in document order, with its value's text.
void forEachMember(std::string_view checkedObject,
                   const std::function<void(const std::string& key, std::string_view value)>& visit);
// Each element of an array, with its text; gives their number.
size_t forEachElement(std::string_view checkedArray, const std::function<void(std::string_view element)>& visit);

}  // namespace cp::json
