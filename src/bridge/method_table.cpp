/*
 * Turns a call request body into a Reply: it checks the JSON shape, finds the entry whose
 * identifier matches, checks the argument count and hands each argument's JSON text to that
 * entry's invoker. Registration through addService and addEntry refuses duplicates by throwing,
 * while call reports every problem it meets as a 422 failure reply of kind TypeError,
 * ReferenceError or RuntimeError.
 */
#include "bridge/method_table.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "bridge/message.h"

namespace cp::bridge {

Reply textReply(std::string text) { return Reply{200, std::string(kPlainText), std::move(text)}; }

Reply jsonReply(std::string body) { return Reply{200, std::string(kJson), std::move(body)}; }

// Both strings go through json::appendQuoted, so quotes or control characters in a message cannot
// break the JSON body.
Reply failureReply(std::string_view kind, std::string_view message) {
  std::string body = "{\"kind\":";
  json::appendQuoted(body, kind);
  body += ",\"message\":";
  json::appendQuoted(body, message);
  body += '}';
  return Reply{422, std::string(kJson), std::move(body)};
}

void MethodTable::addService(std::string_view service) {
  if (std::find(services_.begin(), services_.end(), service) != services_.end()) {
    throw std::logic_error("service registered twice: " + std::string(service));
  }
  services_.emplace_back(service);
}

// Each new entry is compared with all earlier ones; the message names both qualified names so the
// clash can be traced.
void MethodTable::addEntry(Entry e) {
  for (const auto& other : entries_) {
    if (other.id == e.id) {
      throw std::logic_error("method identifier " + std::to_string(e.id) + " of " + e.qualifiedName +
                             " is already taken by " + other.qualifiedName);
    }
  }
  entries_.push_back(std::move(e));
}

Reply MethodTable::call(std::string_view requestBody) const {
  try {
    if (auto err = json::syntaxError(requestBody)) return failureReply("TypeError", "malformed call request: " + *err);
    if (json::kindOf(requestBody) != json::Kind::Object) {
      return failureReply("TypeError", "malformed call request: expected an object");
    }
    // Only the two members are looked at; the arguments stay text until each
    // is decoded into its parameter.
    std::optional<std::string_view> idText;
    std::optional<std::string_view> argsText;
    json::forEachMember(requestBody, [&](const std::string& key, std::string_view value) {
      if (key == "id") idText = value;  // a repeated key: the later member wins
      if (key == "args") argsText = value;
    });
    auto badId = [] { return failureReply("TypeError", "malformed call request: \"id\" must be a method identifier"); };
    // A string such as "5" or a missing id fails here; a number that json::decode cannot turn into
    // a 64-bit integer fails at the next check.
    if (!idText || json::kindOf(*idText) != json::Kind::Number) return badId();
    Result<std::int64_t> id = json::decode<std::int64_t>(*idText);
    if (!id) return badId();
    // An absent or null args means no arguments; anything else must be an array.
    const bool hasArgs = argsText && json::kindOf(*argsText) != json::Kind::Null;
    if (hasArgs && json::kindOf(*argsText) != json::Kind::Array) {
      return failureReply("TypeError", "malformed call request: \"args\" must be an array");
    }

    // The stored 32-bit identifier is widened for the comparison, so a negative or too-large id
    // matches nothing and becomes a ReferenceError.
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return static_cast<std::int64_t>(e.id) == *id; });
    if (it == entries_.end()) {
      return failureReply("ReferenceError", "unknown method identifier " + std::to_string(*id));
    }
    // Counted before any is kept: a long list of arguments costs nothing.
    const size_t given = hasArgs ? json::forEachElement(*argsText, [](std::string_view) {}) : 0;
    // With required 1 and arity 3, four arguments give "expects 1 to 3 arguments, got 4"; when
    // both are 2 the message reads "expects 2 arguments".
    if (given > it->arity || given < it->required) {
      std::string expected = it->required == it->arity
                                 ? std::to_string(it->arity)
                                 : std::to_string(it->required) + " to " + std::to_string(it->arity);
      return failureReply("TypeError",
                          it->qualifiedName + " expects " + expected + " arguments, got " + std::to_string(given));
    }
    std::vector<std::string_view> args;
    if (hasArgs) json::forEachElement(*argsText, [&](std::string_view a) { args.push_back(a); });
    return it->invoke(args);
  } catch (const std::exception& e) {
    // A std::exception thrown while the request is parsed still ends as a reply, of kind
    // RuntimeError.
    return failureReply("RuntimeError", std::string("call failed unexpectedly: ") + e.what());
  }
}

}  // namespace cp::bridge
