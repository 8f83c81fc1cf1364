#include "core/json.h"

#include <gtest/gtest.h>

#include <limits>

#include "services/template.h"

using namespace cp;

namespace {

struct Sample {
  std::string name;
  std::int64_t count = 0;
  double size = 0;
  bool on = false;
  std::vector<std::string> tags;
  std::optional<std::vector<std::int64_t>> maybe;
};

constexpr auto jsonFields(json::Tag<Sample>) {
  return std::tuple{json::field("name", &Sample::name), json::field("count", &Sample::count),
                    json::field("size", &Sample::size), json::field("on", &Sample::on),
                    json::field("tags", &Sample::tags), json::field("maybe", &Sample::maybe)};
}

// Two keys that differ only in letter case: the exact one must win.
struct CaseClash {
  std::string lower;
  std::string upper;
};
constexpr auto jsonFields(json::Tag<CaseClash>) {
  return std::tuple{json::field("key", &CaseClash::lower), json::field("Key", &CaseClash::upper)};
}

Sample decodeOk(std::string_view in) {
  Result<Sample> s = json::decode<Sample>(in);
  EXPECT_TRUE(s) << in << " -> " << (s ? "" : s.error());
  return s ? *s : Sample{};
}

struct Envelope {
  std::int64_t code = 0;
  json::Raw result;
};
constexpr auto jsonFields(json::Tag<Envelope>) {
  return std::tuple{json::field("code", &Envelope::code), json::field("result", &Envelope::result)};
}

}  // namespace

TEST(JsonRead, FillsFieldsByKeyExactThenIgnoringCase) {
  Sample s = decodeOk(R"({"NAME":"a","Count":3,"size":1.5,"on":true,"tags":["x","y"],"extra":{"z":[1]}})");
  EXPECT_EQ(s.name, "a");
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(s.size, 1.5);
  EXPECT_TRUE(s.on);
  EXPECT_EQ(s.tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(s.maybe.has_value());

  Result<CaseClash> c = json::decode<CaseClash>(R"({"Key":"U","key":"L"})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->lower, "L");
  EXPECT_EQ(c->upper, "U");
  // Underscores and dashes are not folded away.
  Sample d = decodeOk(R"({"na_me":"x","na-me":"y"})");
  EXPECT_EQ(d.name, "");
}

TEST(JsonRead, AbsentNullAndRepeatedMembers) {
  Sample s = decodeOk(R"({"name":null,"count":null,"tags":null})");
  EXPECT_EQ(s.name, "");
  EXPECT_EQ(s.count, 0);
  EXPECT_TRUE(s.tags.empty());
  EXPECT_EQ(decodeOk(R"({"name":"first","name":"second"})").name, "second");
  EXPECT_EQ(decodeOk(R"({"name":"first","NAME":"second"})").name, "second");
  EXPECT_TRUE(decodeOk(R"({"maybe":[]})").maybe.has_value());
}

TEST(JsonRead, RejectsWhatIsNotExactlyOneValue) {
  const char* bad[] = {"",           "   ",       "\xEF\xBB\xBF{}", "{} x", "{}{}",  "[1,]",
                       "{\"a\":1,}", "[01]",      "[1.]",           "[.5]", "[+1]",  "[1e]",
                       "\"\t\"",     "[\"\\x\"]", "{'a':1}",        "tru",  "[NaN]", "nul"};
  for (const char* in : bad) EXPECT_FALSE(json::decode<Sample>(in)) << "accepted: " << in;
  // White space around the value is fine.
  EXPECT_EQ(decodeOk(" \t\r\n{\"name\":\"x\"}\n ").name, "x");
}

TEST(JsonRead, KindMismatchFailsTheWholeDocumentWithAUsefulMessage) {
  struct Case {
    const char* in;
    const char* expectInMessage;
  } cases[] = {
      {R"({"name":1})", "member name: expected string, found number 1"},
      {R"({"count":"3"})", "member count: expected integer, found string \"3\""},
      {R"({"count":1.5})", "expected integer, found number 1.5"},
      {R"({"count":1e2})", "expected integer"},
      {R"({"count":9223372036854775808})", "overflows"},
      {R"({"size":"12"})", "member size: expected number, found string"},
      {R"({"size":1e400})", "out of range"},
      {R"({"on":1})", "expected boolean"},
      {R"({"tags":"x"})", "expected array"},
      {R"({"tags":["x",2]})", "member tags[1]: expected string"},
      {R"([])", "value: expected object, found array"},
  };
  for (const auto& c : cases) {
    Result<Sample> s = json::decode<Sample>(c.in);
    ASSERT_FALSE(s) << c.in;
    EXPECT_NE(s.error().find(c.expectInMessage), std::string::npos) << c.in << " -> " << s.error();
  }
}

TEST(JsonRead, NumberRanges) {
  EXPECT_EQ(decodeOk(R"({"count":-9223372036854775808})").count, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(decodeOk(R"({"count":9223372036854775807})").count, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(decodeOk(R"({"size":1e308})").size, 1e308);
  EXPECT_EQ(decodeOk(R"({"size":-0.0001E+2})").size, -0.01);
  EXPECT_EQ(decodeOk(R"({"size":1e-400})").size, 0.0);
  EXPECT_EQ(decodeOk(R"({"size":7})").size, 7.0);
}

TEST(JsonRead, StringsEscapesAndInvalidUtf8) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {R"({"name":"a\"\\\/\b\f\n\r\t"})", "a\"\\/\b\f\n\r\t"},
      {R"({"name":"\u4e2d\u6587 \u00e9"})", "中文 é"},
      {R"({"name":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
      {R"({"name":"\ud83d x"})", "\xEF\xBF\xBD x"},  // lone surrogates become U+FFFD
      {R"({"name":"\ude00"})", "\xEF\xBF\xBD"},
      {"{\"name\":\"a\xFF"
       "b\"}",
       "a\xEF\xBF\xBD"
       "b"},
      {"{\"name\":\"\xC0\xAF\"}", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"{\"name\":\"\xED\xA0\x80\"}", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"{\"name\":\"\xE4\xB8\"}", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // truncated
  };
  for (const auto& c : cases) EXPECT_EQ(decodeOk(c.in).name, c.want) << c.in;
}

TEST(JsonRead, DeepNestingIsRefusedNotACrash) {
  std::string deep(100000, '[');
  Result<json::Value> parsed = json::parse(deep);
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().find("nested too deeply"), std::string::npos) << parsed.error();
}

TEST(JsonWrite, NumbersInShortestForm) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {{210, "210"},
               {148.5, "148.5"},
               {12.3, "12.3"},
               {0.1 + 0.2, "0.30000000000000004"},
               {-3, "-3"},
               {0, "0"},
               {1e20, "100000000000000000000"},
               {1e21, "1e+21"},
               {1e-6, "0.000001"},
               {1e-7, "1e-7"},
               {1.5e-10, "1.5e-10"},
               {123456789.125, "123456789.125"},
               {-2.5e300, "-2.5e+300"}};
  for (const auto& c : cases) EXPECT_EQ(json::formatNumber(c.v), c.want);
  EXPECT_THROW(json::formatNumber(std::numeric_limits<double>::quiet_NaN()), json::EncodeError);
  EXPECT_THROW(json::formatNumber(std::numeric_limits<double>::infinity()), json::EncodeError);
}

TEST(JsonWrite, StringEscapes) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"中文 ü", "\"中文 ü\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"a\xFF", R"("a\ufffd")"},
      {"/", R"("/")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::encode(c.in), c.want);
}

TEST(JsonWrite, RecordsInFieldOrderMapsInByteOrder) {
  Sample s;
  s.name = "n";
  s.count = -4;
  s.size = 2.5;
  s.tags = {"a"};
  EXPECT_EQ(json::encode(s), R"({"name":"n","count":-4,"size":2.5,"on":false,"tags":["a"],"maybe":null})");
  std::map<std::string, std::int64_t> m{{"b", 2}, {"B", 1}, {"\xC3\xA9", 3}, {"a", 0}};
  EXPECT_EQ(json::encode(m), "{\"B\":1,\"a\":0,\"b\":2,\"\xC3\xA9\":3}");
}

TEST(JsonWrite, IndentedFileLayout) {
  Template t;
  t.id = "1";
  t.name = "A";
  t.paperWidth = 210;
  t.paperHeight = 297;
  t.fields = std::vector<TemplateField>{};
  t.updatedAt = 5;
  std::vector<Template> list{t};
  EXPECT_EQ(json::encode(list, json::Layout::Indented),
            "[\n  {\n    \"id\": \"1\",\n    \"name\": \"A\",\n    \"paperWidth\": 210,\n"
            "    \"paperHeight\": 297,\n    \"background\": \"\",\n    \"fields\": [],\n"
            "    \"updatedAt\": 5\n  }\n]");
  EXPECT_EQ(json::encode(std::vector<Template>{}, json::Layout::Indented), "[]");
  t.fields.reset();
  EXPECT_NE(json::encode(t, json::Layout::Indented).find("\"fields\": null,"), std::string::npos);
}

TEST(JsonRaw, KeepsAPayloadForASecondStep) {
  Result<Envelope> e = json::decode<Envelope>(R"({"code":0,"result":{"token":"t<1>","n":[1,2.50]}})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->result.json, R"({"token":"t\u003c1\u003e","n":[1,2.50]})");
  e = json::decode<Envelope>(R"({"result":{"name":"x"}})");
  ASSERT_TRUE(e);
  EXPECT_EQ(decodeOk(e->result.json).name, "x");
  e = json::decode<Envelope>(R"({"code":1,"result":null})");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->result.isNull());
  EXPECT_EQ(json::encode(*e), R"({"code":1,"result":null})");
}

TEST(JsonRaw, AParsedDocumentWritesBackCompactlyWithItsNumbersAsWritten) {
  Result<json::Value> v = json::parse(" { \"a\" : [1.50, true, null, \"<x>\"], \"a\": {} } ");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::encode(*v), R"({"a":[1.50,true,null,"\u003cx\u003e"],"a":{}})");
}

TEST(JsonRoundTrip, TemplateSurvivesWriteAndRead) {
  Template t;
  t.id = "1700000000000000000";
  t.name = "证书 <A&B>";
  t.paperWidth = 148.5;
  t.paperHeight = 210;
  t.background = "#fff8e1";
  TemplateField f;
  f.id = "f-1";
  f.name = "姓名";
  f.content = "line1\nline2";
  f.x = 12.3;
  f.y = 0.1;
  f.fontSize = 0.5;
  f.bold = true;
  f.color = "#123456";
  f.align = "justify";
  f.width = 0;
  t.fields = std::vector<TemplateField>{f};
  t.updatedAt = -7;
  for (auto layout : {json::Layout::Compact, json::Layout::Indented}) {
    Result<Template> back = json::decode<Template>(json::encode(t, layout));
    ASSERT_TRUE(back);
    EXPECT_EQ(json::encode(*back), json::encode(t));
  }
}
