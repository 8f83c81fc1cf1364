/*
 * Drives bridge::MethodTable the way the page does. call receives a JSON request with an args
 * array and the numeric id that methodId derives from "main.Service.Method". It decodes each
 * argument, runs the bound member function and shapes the reply by result kind. Text comes back as
 * plain text, and records and empty values as JSON. Failures, bad requests, exceptions and
 * argument errors come back as status 422 with a JSON kind and message. echoTable registers the
 * service and then each method on one shared EchoService.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "bridge/method_table.h"
#include "services/template.h"

using namespace cp;
using cp::bridge::MethodTable;

namespace {

// Each method produces one kind of result or failure for the dispatcher to shape.
class EchoService {
 public:
  Result<std::string> Text(const std::string& s) { return "got " + s; }
  Result<void> Nothing() { return {}; }
  Result<Template> Record(const Template& t) {
    Template out = t;
    out.name += "!";
    return out;
  }
  Result<std::optional<Template>> Absent() { return std::optional<Template>{}; }
  Result<std::vector<Template>> Empty() { return std::vector<Template>{}; }
  // The unused double parameter only makes the method take one argument.
  Result<std::string> Fails(double) { return fail("出错了（x）"); }
  Result<std::string> Throws() { throw std::runtime_error("boom"); }
  // std::to_string on a double prints six decimals, hence "2.500000" below.
  Result<std::string> Sum(std::int64_t a, double b) { return std::to_string(static_cast<double>(a) + b); }
};

MethodTable echoTable(EchoService& s) {
  MethodTable t;
  t.addService("EchoService");
  t.add("EchoService", "Text", s, &EchoService::Text);
  t.add("EchoService", "Nothing", s, &EchoService::Nothing);
  t.add("EchoService", "Record", s, &EchoService::Record);
  t.add("EchoService", "Absent", s, &EchoService::Absent);
  t.add("EchoService", "Empty", s, &EchoService::Empty);
  t.add("EchoService", "Fails", s, &EchoService::Fails);
  t.add("EchoService", "Throws", s, &EchoService::Throws);
  t.add("EchoService", "Sum", s, &EchoService::Sum);
  return t;
}

std::string request(std::string_view method, std::string_view args) {
  // The request carries the number methodId computes from the full name, not the name itself.
  return "{\"id\":" + std::to_string(bridge::methodId("main.EchoService." + std::string(method))) +
         ",\"args\":" + std::string(args) + "}";
}

}  // namespace

TEST(BridgeDispatch, RepliesByResultKind) {
  EchoService svc;
  MethodTable table = echoTable(svc);
  // Text comes back unescaped, void as {}, an empty optional as null, and a record with every
  // member written out, defaults included. "Fields" matches fields despite the letter case. A
  // wrong argument count names the full method and both counts.
  struct Case {
    const char* method;
    const char* args;
    int status;
    const char* contentType;
    const char* body;
  } cases[] = {
      {"Text", R"(["a<b"])", 200, "text/plain; charset=utf-8", "got a<b"},
      {"Nothing", "[]", 200, "application/json", "{}"},
      {"Absent", "[]", 200, "application/json", "null"},
      {"Empty", "[]", 200, "application/json", "[]"},
      // A member the record does not know comes back as it came (templates keep them).
      {"Record", R"([{"name":"n","Fields":[{"x":1}],"unknown":1}])", 200, "application/json",
       R"({"id":"","name":"n!","paperWidth":0,"paperHeight":0,"background":"","fields":[{"id":"","name":"","content":"","x":1,"y":0,"fontSize":0,"bold":false,"color":"","align":"","width":0,"fontFamily":""}],"updatedAt":0,"unknown":1})"},
      {"Sum", "[2, 0.5]", 200, "text/plain; charset=utf-8", "2.500000"},
      {"Fails", "[1]", 422, "application/json", R"({"kind":"RuntimeError","message":"出错了（x）"})"},
      {"Text", "[]", 422, "application/json",
       R"({"kind":"TypeError","message":"main.EchoService.Text expects 1 arguments, got 0"})"},
      {"Nothing", "[1]", 422, "application/json",
       R"({"kind":"TypeError","message":"main.EchoService.Nothing expects 0 arguments, got 1"})"},
  };
  for (const auto& c : cases) {
    auto r = table.call(request(c.method, c.args));
    EXPECT_EQ(r.status, c.status) << c.method << " " << r.body;
    EXPECT_EQ(r.contentType, c.contentType) << c.method;
    EXPECT_EQ(r.body, c.body) << c.method;
  }
}

TEST(BridgeDispatch, ArgumentErrorsNameThePosition) {
  EchoService svc;
  MethodTable table = echoTable(svc);
  // Argument positions count from zero, so the string in second place is #1.
  auto r = table.call(request("Sum", R"([1, "x"])"));
  EXPECT_EQ(r.status, 422);
  EXPECT_NE(r.body.find(R"("kind":"TypeError")"), std::string::npos);
  EXPECT_NE(r.body.find("could not parse argument #1: "), std::string::npos) << r.body;

  // An emptied number input on the page sends "" for a decimal field.
  r = table.call(request("Record", R"([{"paperWidth":""}])"));
  EXPECT_NE(r.body.find("could not parse argument #0: member paperWidth: expected number, found string"),
            std::string::npos)
      << r.body;
  // 1.5 cannot become the std::int64_t first parameter, so a fractional number is refused rather
  // than cut.
  r = table.call(request("Sum", R"([1.5, 2])"));
  EXPECT_NE(r.body.find("could not parse argument #0"), std::string::npos) << r.body;
}

struct Failure {
  std::string kind;
  std::string message;
};
// Found through the Tag overload, this maps Failure's members to JSON names so that json::decode
// can read an error body.
constexpr auto jsonFields(json::Tag<Failure>) {
  return std::tuple{json::field("kind", &Failure::kind), json::field("message", &Failure::message)};
}

// The text of an argument that can't be decoded reaches the operator as it
// reads: no JSON escapes, long texts cut between characters.
TEST(BridgeDispatch, ArgumentErrorsShowTheTextReadably) {
  EchoService svc;
  MethodTable table = echoTable(svc);
  // Control characters are shown as Unicode control pictures: U+2409 for tab, U+240A for newline
  // and U+2401 for U+0001. Strings are cut after 24 characters, counted as characters rather than
  // bytes, so a four-byte emoji is never split.
  struct Case {
    const char* paperWidth;  // JSON text of the member
    const char* shown;       // what the message says was found
  } cases[] = {
      {R"("<b>&amp;")", R"(found string "<b>&amp;")"},
      {R"("二十一厘米")", R"(found string "二十一厘米")"},
      {R"("二十一")", R"(found string "二十一")"},
      {R"("这是一段很长的说明文字，比二十四个字还要长一些，会被截断")",
       R"(found string "这是一段很长的说明文字，比二十四个字还要长一些，…")"},
      {R"("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀")", R"(found string "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀…")"},
      {R"("a\tb\n\u0001")", "found string \"a\u2409b\u240A\u2401\""},
      {"true", "found true"},
      {"[1]", "found array"},
  };
  for (const auto& c : cases) {
    auto r = table.call(request("Record", std::string(R"([{"paperWidth":)") + c.paperWidth + "}]"));
    // Decoding the body as JSON checks the message beneath its JSON escaping.
    Result<Failure> f = json::decode<Failure>(r.body);
    ASSERT_TRUE(f) << r.body;
    EXPECT_EQ(f->kind, "TypeError");
    EXPECT_EQ(f->message, std::string("could not parse argument #0: member paperWidth: expected number, ") + c.shown)
        << c.paperWidth;
  }
}

TEST(BridgeDispatch, FaultsAndBadRequestsAreFailuresAndTheTableStaysUsable) {
  EchoService svc;
  MethodTable table = echoTable(svc);
  // An exception from the service becomes a RuntimeError that names the method and carries the
  // exception's text.
  auto r = table.call(request("Throws", "[]"));
  EXPECT_EQ(r.status, 422);
  EXPECT_NE(r.body.find(R"("kind":"RuntimeError")"), std::string::npos);
  EXPECT_NE(r.body.find("main.EchoService.Throws"), std::string::npos);
  EXPECT_NE(r.body.find("boom"), std::string::npos);

  // Refused shapes: text that is not JSON, a non-object, a missing id, a string or fractional id,
  // and args that are not an array.
  for (const char* bad : {"", "not json", "[]", R"({"args":[]})", R"({"id":"1","args":[]})", R"({"id":1.5,"args":[]})",
                          R"({"id":1,"args":{}})"}) {
    r = table.call(bad);
    EXPECT_EQ(r.status, 422) << bad;
    EXPECT_NE(r.body.find(R"("kind":"TypeError")"), std::string::npos) << bad << r.body;
  }
  // A well-formed id that no method has gets its own message.
  r = table.call(R"({"id":12345,"args":[]})");
  EXPECT_EQ(r.status, 422);
  EXPECT_NE(r.body.find("unknown method identifier 12345"), std::string::npos);

  EXPECT_EQ(table.call(request("Text", R"(["again"])")).body, "got again");
}

TEST(BridgeDispatch, RefusesDuplicateIdentifiersAndServices) {
  EchoService svc;
  MethodTable table = echoTable(svc);
  // Duplicates are caught when the table is built, by an exception, rather than answered as a 422
  // reply.
  EXPECT_THROW(table.add("EchoService", "Text", svc, &EchoService::Text), std::logic_error);
  EXPECT_THROW(table.addService("EchoService"), std::logic_error);
}
