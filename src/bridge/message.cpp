/*
 * Builds the Response values the carriers send: a case-insensitive header lookup, empty and made
 * answers with consistent length and caching headers, and the phrase for a status line.
 */
#include "bridge/message.h"

#include "core/text.h"

namespace cp::bridge {

const std::string* Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // The scan runs in insertion order, so among headers of the same name the earliest one pushed
    // is returned.
    if (text::equalsIgnoringCase(k, name)) return &v;
  }
  return nullptr;
}

Response emptyResponse(int status) {
  Response r;
  r.status = status;
  if (status != 204) r.headers.emplace_back("Content-Length", "0");
  return r;
}

Response madeResponse(int status, std::string_view contentType, std::string body) {
  Response r;
  r.status = status;
  if (!contentType.empty()) r.headers.emplace_back("Content-Type", std::string(contentType));
  // A 204 never gets a Content-Length, even when a body is passed; otherwise the length is the
  // body's byte count, e.g. 5 for "hello".
  if (status != 204) r.headers.emplace_back("Content-Length", std::to_string(body.size()));
  r.headers.emplace_back("Cache-Control", "no-store");
  r.body = std::move(body);
  return r;
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // Any status not listed, such as 302, gets "Unknown" rather than an empty phrase.
    default: return "Unknown";
  }
}

}  // namespace cp::bridge
