#pragma once
// A named pipe where the program expects one of its files: opening it for
// reading waits until a writer comes, so a call that does so never answers.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>

namespace cp::test {

inline void makeNamedPipe(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; }

// call's result, or nothing (and a failure) when it was still waiting after
// ten seconds; the pipe at path is then opened and closed for writing, so
// that the call comes back and the test ends instead of hanging.
template <class F>
auto answersWithoutWaiting(const std::string& path, F call) -> std::optional<decltype(call())> {
  auto running = std::async(std::launch::async, call);
  if (running.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    ADD_FAILURE() << "still waiting on the named pipe " << path;
    { std::ofstream writer(path); }
    running.wait();
    return std::nullopt;
  }
  return running.get();
}

}  // namespace cp::test
