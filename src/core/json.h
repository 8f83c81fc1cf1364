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
// Reading fails with a Result whose error says where and what.
// Supported member kinds: std::string, double, std::int64_t, bool, described
// records, std::vector<T>, std::optional<T> (null when empty), std::map<std::string, T>
// and json::Raw (a value kept unparsed, as its JSON text).

#include <cmath>
#include <cstdint>
#include <map>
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

struct Member;

// A parsed document. Numbers keep their literal text so that integer and
// decimal fields can each apply their own rule.
struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // string content (valid UTF-8) or the number's literal
  std::vector<Value> items;
  std::vector<Member> members;  // document order, repeats kept
};

struct Member {
  std::string key;
  Value value;
};

const char* kindName(Kind k);

// Exactly one value with only JSON white space around it; empty input, a
// byte-order mark or trailing text fail. Invalid UTF-8 in strings becomes U+FFFD.
Result<Value> parse(std::string_view input);

// An unparsed JSON value, for a payload decoded in a second step.
struct Raw {
  std::string json;  // "null" when absent
  bool isNull() const { return json.empty() || json == "null"; }
};

template <class T>
struct Tag {};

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
// (empty text, 0, false). Read like any other.
template <class R, class M>
constexpr Field<R, M> optionalField(const char* key, M R::*member) {
  return {key, member, true};
}

template <class T>
concept Described = requires {
  jsonFields(Tag<T>{});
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

// Appends s as a JSON string literal with the host's escaping rules.
void appendQuoted(std::string& out, std::string_view s);
// Shortest text that reads back to the same double; exponent form outside [1e-6, 1e21).
std::string formatNumber(double v);

template <class T>
void write(Writer& w, const T& v);

// A parsed document written back; numbers keep their literal text.
void writeValue(Writer& w, const Value& v);

template <class R>
void writeRecord(Writer& w, const R& r) {
  w.beginObject();
  auto one = [&](const auto& f) {
    using M = std::decay_t<decltype(r.*(f.member))>;
    if constexpr (std::is_same_v<M, std::string> || std::is_arithmetic_v<M>) {
      if (f.omitWhenZero && r.*(f.member) == M{}) return;
    }
    w.key(f.key);
    write(w, r.*(f.member));
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, jsonFields(Tag<R>{}));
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
  } else if constexpr (std::is_same_v<T, Value>) {
    writeValue(w, v);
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
  } else if constexpr (std::is_same_v<T, Value>) {
    return 0;  // parsed documents are small; the buffer grows as it goes
  } else if constexpr (Described<T>) {
    size_t n = 2;
    std::apply(
        [&](const auto&... f) {
          ((n += std::char_traits<char>::length(f.key) + 4 + estimateSize(v.*(f.member))), ...);
        },
        jsonFields(Tag<T>{}));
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

// The decoding machinery. Decoding fills a zero-valued target; an error text
// describes where and what. Use decode() and decodeValue() below.
namespace detail {

std::string describe(const Value& v);
std::string mismatch(const std::string& path, const char* expected, const Value& found);
std::optional<std::string> readInteger(const Value& v, const std::string& path, std::int64_t& out);
std::optional<std::string> readDouble(const Value& v, const std::string& path, double& out);
std::string memberPath(const std::string& parent, std::string_view key);

template <class T>
std::optional<std::string> read(const Value& v, T& out, const std::string& path);

template <class R>
std::optional<std::string> readRecord(const Value& v, R& out, const std::string& path) {
  if (v.kind != Kind::Object) return mismatch(path, "object", v);
  constexpr auto fields = jsonFields(Tag<R>{});
  constexpr size_t n = std::tuple_size_v<decltype(fields)>;
  for (const Member& m : v.members) {
    // Plain references, not structured bindings: clang 14 cannot capture those in lambdas.
    const std::string& key = m.key;
    const Value& member = m.value;
    // Exact key first, then the first key equal without regard to letter case.
    size_t chosen = n;
    size_t i = 0;
    auto exact = [&](const auto& f) {
      if (chosen == n && key == f.key) chosen = i;
      ++i;
    };
    std::apply([&](const auto&... f) { (exact(f), ...); }, fields);
    i = 0;
    auto folded = [&](const auto& f) {
      if (chosen == n && text::equalsIgnoringCase(key, f.key)) chosen = i;
      ++i;
    };
    if (chosen == n) std::apply([&](const auto&... f) { (folded(f), ...); }, fields);
    if (chosen == n) continue;  // unknown members are ignored
    std::optional<std::string> err;
    i = 0;
    auto fill = [&](const auto& f) {
      if (i++ == chosen) err = read(member, out.*(f.member), memberPath(path, f.key));
    };
    std::apply([&](const auto&... f) { (fill(f), ...); }, fields);
    if (err) return err;
  }
  return std::nullopt;
}

template <class T>
std::optional<std::string> read(const Value& v, T& out, const std::string& path) {
  if (v.kind == Kind::Null) {  // null leaves (or, for a repeated key, resets to) the zero value
    out = T{};
    return std::nullopt;
  }
  if constexpr (std::is_same_v<T, std::string>) {
    if (v.kind != Kind::String) return mismatch(path, "string", v);
    out = v.text;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.kind != Kind::Bool) return mismatch(path, "boolean", v);
    out = v.boolean;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return readInteger(v, path, out);
  } else if constexpr (std::is_same_v<T, double>) {
    return readDouble(v, path, out);
  } else if constexpr (std::is_same_v<T, Raw>) {
    Writer w(Layout::Compact);
    writeValue(w, v);
    out.json = w.take();
  } else if constexpr (Described<T>) {
    return readRecord(v, out, path);
  } else if constexpr (requires {
                         typename T::value_type;
                         out.has_value();
                       }) {
    typename T::value_type inner{};
    if (auto err = read(v, inner, path)) return err;
    out = std::move(inner);
  } else if constexpr (requires { typename T::mapped_type; }) {
    if (v.kind != Kind::Object) return mismatch(path, "object", v);
    T m;
    for (const auto& [k, item] : v.members) {
      typename T::mapped_type x{};
      if (auto err = read(item, x, memberPath(path, k))) return err;
      m[k] = std::move(x);  // a repeated key: the later member wins
    }
    out = std::move(m);
  } else if constexpr (requires {
                         typename T::value_type;
                         out.push_back(typename T::value_type{});
                       }) {
    if (v.kind != Kind::Array) return mismatch(path, "array", v);
    T list;
    list.reserve(v.items.size());
    for (size_t i = 0; i < v.items.size(); ++i) {
      typename T::value_type x{};
      if (auto err = read(v.items[i], x, path + "[" + std::to_string(i) + "]")) return err;
      list.push_back(std::move(x));
    }
    out = std::move(list);
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
  return std::nullopt;
}

}  // namespace detail

// A parsed value as a T, starting from T's zero value.
template <class T>
Result<T> decodeValue(const Value& v) {
  T out{};
  if (auto err = detail::read(v, out, "")) return fail(std::move(*err));
  return out;
}

// Parses and decodes a whole document.
template <class T>
Result<T> decode(std::string_view input) {
  Result<Value> parsed = parse(input);
  if (!parsed) return fail(parsed.error());
  return decodeValue<T>(*parsed);
}

}  // namespace cp::json
