/*
 * Runs an httplib server on a loopback port in a background thread and sends every GET and POST
 * through one lambda. That lambda records the request, picks the path's handler under the mutex,
 * and answers with a 404 page when no handler is set. Replies can be delayed or can stall after
 * their body, and both waits go through waitOrStop. The destructor cuts those waits short by
 * setting stopped_ and notifying, so the server thread can be joined. handlers_ and seen_ share
 * one mutex, so tests may replace replies while requests arrive.
 */
#include "fake_platform.h"

#include <httplib.h>

#include <stdexcept>

namespace cp::test {

std::optional<std::string> SeenRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    // Headers match by length and then character by character, ignoring case. The first match in
    // the stored order wins.
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return v;
    }
  }
  return std::nullopt;
}

std::string envelope(long code, const std::string& message, const std::string& resultJson) {
  std::string out = "{\"code\":" + std::to_string(code) + ",\"message\":\"" + message + "\"";
  if (!resultJson.empty()) out += ",\"result\":" + resultJson;
  // Only code 0 is typed "success". For example, envelope(1001, "x") gives
  // {"code":1001,"message":"x","type":"error"}.
  return out + (code == 0 ? ",\"type\":\"success\"}" : ",\"type\":\"error\"}");
}

std::string defaultUserJson() {
  return R"({"id":42,"mail":"judge@example.com","name":"李四","schoolId":7,"schoolName":"第一中学",)"
         R"("mobile":"13800000000","roleType":2,"roleId":"r-2","roleName":"?","token":"from-server"})";
}

FakePlatform::FakePlatform() : server_(std::make_unique<httplib::Server>()) {
  reply("/api/auth", FakeReply::json(200, envelope(0, "", R"({"token":"token-1"})")));
  reply("/api/info", FakeReply::json(200, envelope(0, "", defaultUserJson())));
  reply("/api/auth/logout", FakeReply::json(200, envelope(0, "")));

  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    SeenRequest seen{req.method, req.path, {req.headers.begin(), req.headers.end()}, req.body};
    FakeReply r = answer(seen);
    waitOrStop(r.delay);
    res.status = r.status;
    if (!r.location.empty()) res.set_header("Location", r.location);
    if (r.stallAfterBody) {
      auto body = std::make_shared<std::string>(r.body);
      // The provider promises 100 more bytes than the body holds, so the client keeps waiting
      // after the real bytes. The second call blocks until the server stops, and returning false
      // then drops the connection.
      res.set_content_provider(body->size() + 100, r.contentType,
                               [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                   sink.write(body->data(), body->size());
                                   return true;
                                 }
                                 waitOrStop(std::chrono::hours(1));
                                 return false;
                               });
    } else {
      res.set_content(r.body, r.contentType);
    }
  };
  server_->Get(".*", serve);
  server_->Post(".*", serve);
  // Binding happens here rather than in the thread, so port_ and url() are valid once the
  // constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake platform: no loopback port");
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    // The destructor keeps calling stop() until this flag turns false.
    listening_ = false;
  });
}

FakePlatform::~FakePlatform() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  // stop() does nothing to a listener that hasn't started yet, and a listener
  // already inside accept() only notices at the next connection: ask again and
  // knock until it has gone.
  while (listening_) {
    server_->stop();
    httplib::Client knock("127.0.0.1", port_);
    knock.set_connection_timeout(std::chrono::milliseconds(50));
    (void)knock.Get("/__stop");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  thread_.join();
}

std::string FakePlatform::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakePlatform::reply(const std::string& path, FakeReply r) {
  handle(path, [r](const SeenRequest&) { return r; });
}

void FakePlatform::handle(const std::string& path, Handler h) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(h);
}

std::vector<SeenRequest> FakePlatform::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::vector<SeenRequest> FakePlatform::requestsTo(const std::string& path) const {
  std::vector<SeenRequest> out;
  // requests() returns a copy, so its elements can be moved out.
  for (SeenRequest& r : requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

FakeReply FakePlatform::answer(const SeenRequest& seen) {
  Handler h;
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(seen);
    auto it = handlers_.find(seen.path);
    // Unknown paths are still recorded, because the push comes before the lookup.
    if (it == handlers_.end()) return FakeReply::html(404, "<html><body>404 Not Found</body></html>");
    h = it->second;
  }
  // The handler is copied and called after the lock is released. A slow handler therefore doesn't
  // block other requests, and a handler that calls reply() doesn't deadlock.
  return h(seen);
}

void FakePlatform::waitOrStop(std::chrono::milliseconds d) {
  // A zero or negative delay returns at once without taking the lock.
  if (d.count() <= 0) return;
  std::unique_lock lock(mutex_);
  stopping_.wait_for(lock, d, [this] { return stopped_; });
}

}  // namespace cp::test
