#include "bridge/method_table.h"

#include <algorithm>
#include <stdexcept>

#include "bridge/message.h"

namespace cp::bridge {

Reply textReply(std::string text) { return Reply{200, std::string(kPlainText), std::move(text)}; }

Reply jsonReply(std::string body) { return Reply{200, std::string(kJson), std::move(body)}; }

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
    Result<json::Value> parsed = json::parse(requestBody);
    if (!parsed) return failureReply("TypeError", "malformed call request: " + parsed.error());
    const json::Value& req = *parsed;
    if (req.kind != json::Kind::Object) return failureReply("TypeError", "malformed call request: expected an object");

    const json::Value* idValue = nullptr;
    const json::Value* argsValue = nullptr;
    for (const auto& [key, value] : req.members) {  // a repeated key: the later member wins
      if (key == "id") idValue = &value;
      if (key == "args") argsValue = &value;
    }
    auto badId = [] { return failureReply("TypeError", "malformed call request: \"id\" must be a method identifier"); };
    if (!idValue || idValue->kind != json::Kind::Number) return badId();
    Result<std::int64_t> id = json::decodeValue<std::int64_t>(*idValue);
    if (!id) return badId();
    static const std::vector<json::Value> kNoArgs;
    const std::vector<json::Value>* args = &kNoArgs;
    if (argsValue && argsValue->kind == json::Kind::Array) {
      args = &argsValue->items;
    } else if (argsValue && argsValue->kind != json::Kind::Null) {
      return failureReply("TypeError", "malformed call request: \"args\" must be an array");
    }

    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return static_cast<std::int64_t>(e.id) == *id; });
    if (it == entries_.end()) {
      return failureReply("ReferenceError", "unknown method identifier " + std::to_string(*id));
    }
    if (args->size() != it->arity) {
      return failureReply("TypeError", it->qualifiedName + " expects " + std::to_string(it->arity) +
                                           " arguments, got " + std::to_string(args->size()));
    }
    return it->invoke(*args);
  } catch (const std::exception& e) {
    return failureReply("RuntimeError", std::string("call failed unexpectedly: ") + e.what());
  }
}

}  // namespace cp::bridge
