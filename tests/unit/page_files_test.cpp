// Page files from the bundle: web root, normalisation, case, 404s, content types,
// byte ranges and HEAD, on a small bundle laid out like the real one.
#include "bridge/page_files.h"

#include <gtest/gtest.h>

namespace cp::bridge {
namespace {

const std::string kIndex = "<!doctype html><div id=app></div>";
const std::string kScript = "console.log(1)";
// Ten distinct bytes, so each byte range can be read off the body.
const std::string kPicture = "0123456789";

// Includes a file outside frontend/dist, a nested index, an upper-case extension and a file with
// no extension.
Bundle sampleBundle() {
  return Bundle({
      {"frontend/dist/assets/index-abc.js", kScript},
      {"frontend/dist/index.html", kIndex},
      {"frontend/dist/assets/bg.JPG", kPicture},
      {"frontend/dist/assets/style.css", "body{}"},
      {"frontend/dist/favicon.png", "png"},
      {"frontend/dist/fonts/x.ttf", "ttf"},
      {"frontend/dist/logo.svg", "<svg/>"},
      {"frontend/dist/nested/index.html", "deeper index"},
      {"frontend/secret.txt", "outside the web root"},
      {"frontend/dist/README", "no extension"},
  });
}

TEST(Bundle, WebRootIsTheFolderOfTheShortestIndex) {
  Bundle b = sampleBundle();
  EXPECT_EQ(b.webRoot(), "frontend/dist/");
  EXPECT_EQ(b.find("index.html"), kIndex);
  EXPECT_EQ(b.find("nested/index.html"), "deeper index");
  // Lookups are relative to the web root and cannot climb out of it with ..
  EXPECT_FALSE(b.find("../secret.txt"));
  // With index.html at the top, the web root is empty even though a deeper index exists.
  EXPECT_EQ(Bundle({{"index.html", "top"}, {"a/index.html", "a"}}).webRoot(), "");
}

TEST(PageFiles, NormalisesWithoutClimbingAboveTheRoot) {
  struct Case {
    const char* target;
    const char* expected;
  } cases[] = {
      {"/", ""},
      {"", ""},
      {"//assets//./index-abc.js", "assets/index-abc.js"},
      {"/../index.html", "index.html"},
      {"/../../../etc/passwd", "etc/passwd"},
      {"/assets/../../index.html", "index.html"},
      {"/a/b/../../c", "c"},
      {"/%2e%2e/%2E%2E/index.html", "index.html"},
      {"/index.html?v=1#top", "index.html"},
      {"/assets/%69ndex-abc.js", "assets/index-abc.js"},
      {"/bad%zzescape", "bad%zzescape"},
  };
  // Percent escapes are decoded and the query and fragment dropped. Empty and . segments collapse,
  // and .. at the root goes nowhere, so /../../../etc/passwd ends at etc/passwd. A malformed
  // escape is kept as written.
  for (const auto& c : cases) EXPECT_EQ(normalisePath(c.target), c.expected) << c.target;
}

TEST(PageFiles, AnswersFilesAndTheRootAndNothingElse) {
  Bundle b = sampleBundle();
  struct Case {
    const char* target;
    int status;
    std::string body;
  } cases[] = {
      {"/", 200, kIndex},
      {"/index.html", 200, kIndex},
      {"/../index.html", 200, kIndex},
      {"/assets/index-abc.js", 200, kScript},
      {"/missing.js", 404, ""},
      {"/INDEX.HTML", 404, ""},
      {"/Assets/index-abc.js", 404, ""},
      {"/../secret.txt", 404, ""},
      {"/assets", 404, ""},  // a folder other than the root is no file
      {"/nested/", 404, ""},
  };
  // Names match with case, and a folder other than the root answers 404 even with a trailing
  // slash.
  for (const auto& c : cases) {
    Response r = servePageFile(b, "GET", c.target, "");
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    ASSERT_NE(r.header("Content-Length"), nullptr) << c.target;
    EXPECT_EQ(*r.header("Content-Length"), std::to_string(c.body.size())) << c.target;
    // No answer, 404 included, carries caching headers.
    EXPECT_EQ(r.header("Last-Modified"), nullptr);
    EXPECT_EQ(r.header("ETag"), nullptr);
    EXPECT_EQ(r.header("Cache-Control"), nullptr);
  }
}

TEST(PageFiles, ContentTypesByExtensionAsWrittenThenLowerCase) {
  Bundle b = sampleBundle();
  struct Case {
    const char* target;
    const char* type;
  } cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/assets/index-abc.js", "text/javascript; charset=utf-8"},
      {"/assets/style.css", "text/css; charset=utf-8"},
      {"/favicon.png", "image/png"},
      {"/assets/bg.JPG", "image/jpeg"},
      {"/logo.svg", "image/svg+xml"},
      {"/fonts/x.ttf", "font/ttf"},
      {"/README", "application/octet-stream"},
  };
  // Content-Type is the first header. bg.JPG is found through its lower-cased extension, and a
  // name without one falls back to octet-stream.
  for (const auto& c : cases) {
    Response r = servePageFile(b, "GET", c.target, "");
    ASSERT_EQ(r.status, 200) << c.target;
    ASSERT_FALSE(r.headers.empty());
    EXPECT_EQ(r.headers.front().first, "Content-Type");
    EXPECT_EQ(r.headers.front().second, c.type) << c.target;
  }
}

TEST(PageFiles, PagesCarryTheContentSecurityPolicy) {
  Response r = servePageFile(sampleBundle(), "GET", "/", "");
  ASSERT_NE(r.header("Content-Security-Policy"), nullptr);
  EXPECT_NE(r.header("Content-Security-Policy")->find("script-src 'self'"), std::string::npos);
  // The policy must not allow eval in scripts.
  EXPECT_EQ(r.header("Content-Security-Policy")->find("unsafe-eval"), std::string::npos);
}

TEST(PageFiles, ByteRanges) {
  Bundle b = sampleBundle();  // the picture is "0123456789"
  struct Case {
    const char* range;
    int status;
    const char* body;
    const char* contentRange;  // nullptr: none
  } cases[] = {
      {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=0-0", 206, "0", "bytes 0-0/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=5-2", 200, "0123456789", nullptr},  // malformed: whole file
      {"items=0-1", 200, "0123456789", nullptr},  // unknown unit: whole file
      {"bytes=0-1,4-5", 200, "0123456789", nullptr},
  };
  for (const auto& c : cases) {
    Response r = servePageFile(b, "GET", "/assets/bg.JPG", c.range);
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(r.body, c.body) << c.range;
    EXPECT_EQ(*r.header("Content-Length"), std::to_string(std::string_view(c.body).size())) << c.range;
    if (c.contentRange) {
      ASSERT_NE(r.header("Content-Range"), nullptr) << c.range;
      EXPECT_EQ(*r.header("Content-Range"), c.contentRange);
    } else {
      EXPECT_EQ(r.header("Content-Range"), nullptr) << c.range;
    }
  }
}

TEST(PageFiles, HeadHasTheHeadersButNoBody) {
  Bundle b = sampleBundle();
  Response get = servePageFile(b, "GET", "/assets/index-abc.js", "");
  Response head = servePageFile(b, "HEAD", "/assets/index-abc.js", "");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  // HEAD gives the same headers as GET, so Content-Length is the length the body would have.
  EXPECT_EQ(head.headers, get.headers);
  EXPECT_EQ(*head.header("Content-Length"), std::to_string(kScript.size()));

  Response ranged = servePageFile(b, "HEAD", "/assets/bg.JPG", "bytes=1-2");
  EXPECT_EQ(ranged.status, 206);
  // A ranged HEAD still reports 206 and the range's length: 2 bytes for 1-2.
  EXPECT_EQ(*ranged.header("Content-Length"), "2");
  EXPECT_TRUE(ranged.body.empty());

  EXPECT_EQ(servePageFile(b, "HEAD", "/missing.js", "").status, 404);
  // A method other than GET or HEAD, such as POST, is answered 405.
  EXPECT_EQ(servePageFile(b, "POST", "/index.html", "").status, 405);
}

}  // namespace
}  // namespace cp::bridge
