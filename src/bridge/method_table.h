#pragma once
// The method table between page and host: the router hands it the body of
// every call request.
//
// Wire protocol: POST /__bridge/call with {"id": <identifier>, "args": [...]}.
// Success: 200, text results as text/plain, everything else as JSON ({} for no
// result, null for an absent record). Failure: 422 with {"kind", "message"[, "cause"]}.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace cp::bridge {

inline constexpr std::string_view kCallPath = "/__bridge/call";
inline constexpr std::string_view kOpenPath = "/__bridge/open";    // see router.h
inline constexpr std::string_view kClosePath = "/__bridge/close";  // see router.h

struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
};

// FNV-1a, 32 bit, over the UTF-8 bytes of "main.<Service>.<Method>".
constexpr std::uint32_t methodId(std::string_view qualifiedName) {
  std::uint32_t h = 2166136261u;
  for (char c : qualifiedName) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

Reply textReply(std::string text);
Reply jsonReply(std::string json);
Reply failureReply(std::string_view kind, std::string_view message);

class MethodTable {
 public:
  // Each argument as its JSON text, a view into the request body.
  using Invoker = std::function<Reply(const std::vector<std::string_view>& args)>;

  struct Entry {
    std::uint32_t id;
    std::string qualifiedName;
    size_t arity;
    Invoker invoke;
  };

  // Binds a public method of a service. Throws std::logic_error when its
  // identifier is already taken, so a clash stops the program at start.
  template <class S, class R, class... A>
  void add(std::string_view service, std::string_view method, S& object, R (S::*fn)(A...)) {
    std::string name = "main." + std::string(service) + "." + std::string(method);
    addEntry(Entry{methodId(name), name, sizeof...(A), [name, &object, fn](const std::vector<std::string_view>& args) {
                     return invokeDecoded<S, R, std::decay_t<A>...>(name, object, fn, args,
                                                                    std::index_sequence_for<A...>{});
                   }});
  }

  // Registers a service's name once; a second service of the same name is refused.
  void addService(std::string_view service);

  // Takes a request body of the wire protocol and gives the reply. Never throws.
  Reply call(std::string_view requestBody) const;

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void addEntry(Entry e);

  template <class S, class R, class... D, class F, size_t... I>
  static Reply invokeDecoded(const std::string& name, S& object, F fn, const std::vector<std::string_view>& args,
                             std::index_sequence<I...>) {
    std::tuple<D...> decoded{};
    std::optional<std::string> err;
    size_t position = 0;
    [[maybe_unused]] auto decodeArgument = [&](auto index, auto& out) {
      if (err) return;
      auto value = json::decode<std::decay_t<decltype(out)>>(args[index]);
      if (!value) {
        position = index;
        err = value.error();
      } else {
        out = std::move(*value);
      }
    };
    (decodeArgument(I, std::get<I>(decoded)), ...);
    if (err) {
      return failureReply("TypeError", "could not parse argument #" + std::to_string(position) + ": " + *err);
    }
    try {
      return encodeResult(std::apply([&](auto&... a) { return (object.*fn)(a...); }, decoded));
    } catch (const std::exception& e) {
      return failureReply("RuntimeError", name + " failed unexpectedly: " + e.what());
    } catch (...) {
      return failureReply("RuntimeError", name + " failed unexpectedly: unknown fault");
    }
  }

  // Text results are moved into the reply, JSON is encoded straight into it:
  // a large result is never copied on its way to the carrier.
  template <class T>
  static Reply encodeResult(Result<T>&& r) {
    if (!r.ok()) return failureReply("RuntimeError", r.error());
    if constexpr (std::is_void_v<T>) {
      return jsonReply("{}");
    } else if constexpr (std::is_same_v<T, std::string>) {
      return textReply(std::move(r.value()));
    } else if constexpr (std::is_same_v<T, json::Raw>) {
      // Already JSON: it becomes the reply as it is.
      return jsonReply(r.value().isNull() ? std::string("null") : std::move(r.value().json));
    } else {
      return jsonReply(json::encode(r.value(), json::Layout::Compact));
    }
  }

  std::vector<Entry> entries_;
  std::vector<std::string> services_;
};

}  // namespace cp::bridge
