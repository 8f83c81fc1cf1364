/*
 * Tests the JSON reader and writer that map records to and from text through the field list each
 * type returns from jsonFields. Reading matches keys exactly first and then by Unicode simple case
 * folding. Null leaves a value alone, and a repeated member is read over the earlier one. The
 * reader refuses malformed text, kind mismatches, deep nesting and documents whose records cost
 * too much for their size. Writing emits record fields in declared order and map keys in byte
 * order, numbers in their shortest round-tripping form, and escapes the characters that matter
 * inside HTML. json::Raw keeps a member's text for a later decode.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "services/template.h"

using namespace cp;

namespace {

// Covers each kind the reader handles: string, integer, double, boolean, list, and an optional
// list that keeps absent or null apart from empty.
struct Sample {
  std::string name;
  std::int64_t count = 0;
  double size = 0;
  bool on = false;
  std::vector<std::string> tags;
  std::optional<std::vector<std::int64_t>> maybe;
};

// The tuple order is the order the writer emits members, as the expected texts below show.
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
// When both keys are present, each value goes to its exactly named field, whatever their order in
// the text.
constexpr auto jsonFields(json::Tag<CaseClash>) {
  return std::tuple{json::field("key", &CaseClash::lower), json::field("Key", &CaseClash::upper)};
}

// Records a test failure carrying the error text, then returns a default Sample so the caller's
// checks still run.
Sample decodeOk(std::string_view in) {
  Result<Sample> s = json::decode<Sample>(in);
  EXPECT_TRUE(s) << in << " -> " << (s ? "" : s.error());
  return s ? *s : Sample{};
}

// Keys that non-ASCII letters fold onto: ſ to the s of size, the Kelvin sign to the k of kind.
// Nothing folds onto the i of id.
struct Keyed {
  std::string kind;
  double size = 0;
  std::string id;
};
constexpr auto jsonFields(json::Tag<Keyed>) {
  return std::tuple{json::field("kind", &Keyed::kind), json::field("size", &Keyed::size),
                    json::field("id", &Keyed::id)};
}

struct Envelope {
  std::int64_t code = 0;
  // Takes the result member as text, to be decoded later into whatever type the caller picks.
  json::Raw result;
};
constexpr auto jsonFields(json::Tag<Envelope>) {
  return std::tuple{json::field("code", &Envelope::code), json::field("result", &Envelope::result)};
}

}  // namespace

TEST(JsonRead, FillsFieldsByKeyExactThenIgnoringCase) {
  // NAME and Count have no exact match and fall back to the folded one. The unknown extra member
  // is skipped whole, nested contents included.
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
  // Neither na_me nor na-me matches, so name keeps its default.
  EXPECT_EQ(d.name, "");
}

// Keys match regardless of letter case by Unicode simple case folding, not
// only in ASCII: the long s folds to "s", the Kelvin sign to "k".
TEST(JsonRead, LetterCaseFoldsBeyondAscii) {
  struct Case {
    const char* in;
    const char* want;  // the record written back
  } cases[] = {
      {"{\"\u017Fize\":2}", R"({"kind":"","size":2,"id":""})"},  // ſ
      {"{\"\u017FIZE\":2}", R"({"kind":"","size":2,"id":""})"},
      {"{\"\u212Aind\":\"x\"}", R"({"kind":"x","size":0,"id":""})"},    // the Kelvin sign
      {"{\"\u0130d\":\"x\"}", R"({"kind":"","size":0,"id":""})"},       // İ folds to i only in Turkish
      {"{\"\u0131d\":\"x\"}", R"({"kind":"","size":0,"id":""})"},       // and so does ı
      {"{\"\uFF49\uFF44\":\"x\"}", R"({"kind":"","size":0,"id":""})"},  // full-width letters are letters of their own
      {"{\"si\u017F\u017Fe\":2}", R"({"kind":"","size":0,"id":""})"},
  };
  // Writing each record back shows in one string which field, if any, took the value. For example
  // siſſe folds to sisse, not size.
  for (const auto& c : cases) {
    Result<Keyed> k = json::decode<Keyed>(c.in);
    ASSERT_TRUE(k) << c.in << " -> " << k.error();
    EXPECT_EQ(json::encode(*k), c.want) << c.in;
  }

  struct Pair {
    const char* a;
    const char* b;
    bool equal;
  } pairs[] = {
      {"Kelvin", "\u212Aelvin", true}, {"\u017F", "S", true},
      {"\u00C5", "\u212B", true},                                          // Å, Angstrom sign
      {"\u03C3", "\u03C2", true},      {"\u03A3", "\u03C2", true},         // σ ς Σ
      {"\u1E9E", "\u00DF", true},      {"stra\u00DFe", "STRASSE", false},  // ẞ ß; ß is not "ss"
      {"\u0130", "i", false},          {"abc", "ab", false},
      {"\xFF", "\uFFFD", true},
  };
  // Folding maps one character to one, so ß never equals ss. An invalid byte compares as U+FFFD.
  for (const auto& p : pairs) EXPECT_EQ(text::equalFold(p.a, p.b), p.equal) << p.a << " / " << p.b;
}

TEST(JsonRead, AbsentNullAndRepeatedMembers) {
  // Null leaves each field at its default.
  Sample s = decodeOk(R"({"name":null,"count":null,"tags":null})");
  EXPECT_EQ(s.name, "");
  EXPECT_EQ(s.count, 0);
  EXPECT_TRUE(s.tags.empty());
  // The last of repeated keys wins, even when the later one matches only by case.
  EXPECT_EQ(decodeOk(R"({"name":"first","name":"second"})").name, "second");
  EXPECT_EQ(decodeOk(R"({"name":"first","NAME":"second"})").name, "second");
  // An empty list still sets the optional, unlike null or absence.
  EXPECT_TRUE(decodeOk(R"({"maybe":[]})").maybe.has_value());
}

// A later member read over an earlier one of the same key: null changes
// nothing, a record or list is read into what is there, a list takes the new
// length.
TEST(JsonRead, RepeatedMembersReadOverTheEarlierOnes) {
  struct Case {
    const char* in;
    const char* want;  // the record written back
  } cases[] = {
      {R"({"name":"a","name":null})", R"({"name":"a","count":0,"size":0,"on":false,"tags":[],"maybe":null})"},
      {R"({"count":3,"size":1.5,"on":true,"count":null,"size":null,"on":null})",
       R"({"name":"","count":3,"size":1.5,"on":true,"tags":[],"maybe":null})"},
      {R"({"tags":["x","y"],"tags":null})",
       R"({"name":"","count":0,"size":0,"on":false,"tags":["x","y"],"maybe":null})"},
      {R"({"tags":["x","y"],"tags":["z"]})", R"({"name":"","count":0,"size":0,"on":false,"tags":["z"],"maybe":null})"},
      {R"({"tags":["x"],"TAGS":["y","z"]})",
       R"({"name":"","count":0,"size":0,"on":false,"tags":["y","z"],"maybe":null})"},
      {R"({"tags":["x"],"tags":[]})", R"({"name":"","count":0,"size":0,"on":false,"tags":[],"maybe":null})"},
      {R"({"maybe":[1,2],"maybe":null})", R"({"name":"","count":0,"size":0,"on":false,"tags":[],"maybe":[1,2]})"},
      {R"({"maybe":[1,2],"maybe":[3]})", R"({"name":"","count":0,"size":0,"on":false,"tags":[],"maybe":[3]})"},
  };
  // Encoding the record shows every field at once, defaults included.
  for (const auto& c : cases) EXPECT_EQ(json::encode(decodeOk(c.in)), c.want) << c.in;

  // Records in a repeated list keep what the later elements leave out.
  Result<Template> t = json::decode<Template>(
      R"({"name":"证书","fields":[{"name":"姓名","x":1,"bold":true},{"name":"项目"}],"name":null,)"
      R"("fields":[{"x":2,"bold":null}],"fields":null})");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->name, "证书");
  ASSERT_TRUE(t->fields.has_value());
  // The second fields list has one element, read over the first element of the earlier list. So
  // name 姓名 and bold stay while x becomes 2. The trailing null changes nothing, and the earlier
  // second element is gone.
  ASSERT_EQ(t->fields->size(), 1u);
  EXPECT_EQ((*t->fields)[0].name, "姓名");
  EXPECT_EQ((*t->fields)[0].x, 2);
  EXPECT_TRUE((*t->fields)[0].bold);

  // A map keeps its earlier entries; a repeated entry is replaced whole.
  Result<std::map<std::string, Sample>> m =
      json::decode<std::map<std::string, Sample>>(R"({"a":{"name":"x","count":1},"b":{},"a":{"count":2}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->size(), 2u);
  // The repeated entry a is replaced whole, so its earlier name is gone while b stays.
  EXPECT_EQ(m->at("a").name, "");
  EXPECT_EQ(m->at("a").count, 2);
}

TEST(JsonRead, RejectsWhatIsNotExactlyOneValue) {
  const char* bad[] = {"",           "   ",       "\xEF\xBB\xBF{}", "{} x", "{}{}",  "[1,]",
                       "{\"a\":1,}", "[01]",      "[1.]",           "[.5]", "[+1]",  "[1e]",
                       "\"\t\"",     "[\"\\x\"]", "{'a':1}",        "tru",  "[NaN]", "nul"};
  // Refused: empty or blank text, a byte-order mark, trailing text or a second value, trailing
  // commas, leading zeros, bare points, a plus sign, empty exponents, raw tabs in strings, unknown
  // escapes, single quotes, NaN and cut-short words.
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
  // Only a fragment of each message is checked. The messages name the member path, list index
  // included, and what was found there.
  for (const auto& c : cases) {
    Result<Sample> s = json::decode<Sample>(c.in);
    ASSERT_FALSE(s) << c.in;
    EXPECT_NE(s.error().find(c.expectInMessage), std::string::npos) << c.in << " -> " << s.error();
  }
}

TEST(JsonRead, NumberRanges) {
  // Both ends of int64 are read exactly. One past the top is the overflow case above.
  EXPECT_EQ(decodeOk(R"({"count":-9223372036854775808})").count, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(decodeOk(R"({"count":9223372036854775807})").count, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(decodeOk(R"({"size":1e308})").size, 1e308);
  EXPECT_EQ(decodeOk(R"({"size":-0.0001E+2})").size, -0.01);
  // An underflowing exponent reads as zero, while the overflowing 1e400 above is refused as out of
  // range.
  EXPECT_EQ(decodeOk(R"({"size":1e-400})").size, 0.0);
  // An integer literal is accepted for a double field.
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
  // Invalid UTF-8 becomes one U+FFFD per offending byte: two for the overlong C0 AF, three for the
  // encoded surrogate, two for the cut-short E4 B8.
  for (const auto& c : cases) EXPECT_EQ(decodeOk(c.in).name, c.want) << c.in;
}

// The records of a document may not cost more than a small multiple of its
// text: "[{},{},…]" names a large record for every three bytes.
TEST(JsonRead, ManyRecordsFromLittleTextAreRefused) {
  // Just over 1 MiB of empty records, about 350,000 Templates at three bytes each.
  std::string empties = "[{}";
  while (empties.size() < (1u << 20)) empties += ",{}";
  empties += "]";
  Result<std::vector<Template>> r = json::decode<std::vector<Template>>(empties);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("document too large"), std::string::npos) << r.error();

  // Real templates of the same size read as ever.
  TemplateField f;
  f.name = "姓名";
  f.fontSize = 16;
  Template t;
  t.name = "证书";
  t.fields = std::vector<TemplateField>(3, f);
  // The list holds enough real templates for its indented text to reach the size of the empties.
  // So the limit weighs records against text, not length alone.
  const size_t each = json::encode(std::vector<Template>{t}, json::Layout::Indented).size();
  std::vector<Template> list(empties.size() / each + 1, t);
  std::string text = json::encode(list, json::Layout::Indented);
  Result<std::vector<Template>> back = json::decode<std::vector<Template>>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->size(), list.size());
}

TEST(JsonRead, DeepNestingIsRefusedNotACrash) {
  // The unclosed brackets must be refused by depth rather than recursed into until the stack runs
  // out.
  std::string deep(100000, '[');
  Result<json::Raw> parsed = json::decode<json::Raw>(deep);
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
               {-2.5e300, "-2.5e+300"},
               // From 2^53 up to 1e21 the digits end where the value is told apart.
               {999999999999999737856.0, "999999999999999700000"},
               {-999999999999999737856.0, "-999999999999999700000"},
               {9007199254740993.0, "9007199254740992"},
               {1152921504606846976.0, "1152921504606847000"},
               {123456789012345678901.0, "123456789012345680000"},
               {0.000001234, "0.000001234"},
               {5e-324, "5e-324"},
               {1.7976931348623157e308, "1.7976931348623157e+308"}};
  // Plain notation is used from 1e-6 up to below 1e21 and exponent form otherwise, with the fewest
  // digits that read back. From 2^53 up, the digits past those are written as zeros.
  for (const auto& c : cases) EXPECT_EQ(json::formatNumber(c.v), c.want) << c.want;
  // NaN and infinity have no JSON form and throw EncodeError.
  EXPECT_THROW(json::formatNumber(std::numeric_limits<double>::quiet_NaN()), json::EncodeError);
  EXPECT_THROW(json::formatNumber(std::numeric_limits<double>::infinity()), json::EncodeError);
}

// Over doubles of every magnitude: the text reads back to the same value, and
// no shorter run of significant digits would.
TEST(JsonWrite, NumbersReadBackWithTheFewestDigits) {
  std::mt19937_64 random(12345);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random();
    double v;
    // Random bit patterns reach subnormals and every exponent. NaN and infinities are skipped.
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const std::string text = json::formatNumber(v);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(back, v) << text;
    const double a = std::fabs(v);
    // The exponent is left out exactly for zero and for magnitudes in [1e-6, 1e21).
    EXPECT_EQ(text.find('e') == std::string::npos, a == 0 || (a >= 1e-6 && a < 1e21)) << text;
    // The significant digits: the mantissa without sign, point and the zeros around.
    std::string digits;
    for (char c : text.substr(0, text.find('e'))) {
      if (c >= '0' && c <= '9') digits += c;
    }
    // Strips leading zeros, so 0.000001 becomes 1. The min makes an all-zero text such as 0 erase
    // to empty instead of passing npos. The line below turns 100000000000000000000 into 1.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    digits.erase(digits.find_last_not_of('0') + 1);
    char shortest[64];
    // Scientific to_chars without a precision gives the shortest round-trip digits. For zero,
    // 0e+00 leaves an empty want, matching digits.
    auto end = std::to_chars(shortest, shortest + sizeof shortest, v, std::chars_format::scientific).ptr;
    std::string want;
    for (char* p = shortest; p < end && *p != 'e'; ++p) {
      if (*p >= '0' && *p <= '9') want += *p;
    }
    want.erase(want.find_last_not_of('0') + 1);
    EXPECT_EQ(digits, want) << text;
  }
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
  // Byte order puts uppercase B before lowercase letters and the two-byte é after all of ASCII.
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
  // An empty list is written as [] even in indented layout.
  EXPECT_EQ(json::encode(std::vector<Template>{}, json::Layout::Indented), "[]");
  t.fields.reset();
  // A reset optional is written as null, not left out.
  EXPECT_NE(json::encode(t, json::Layout::Indented).find("\"fields\": null,"), std::string::npos);
}

TEST(JsonRaw, KeepsAPayloadForASecondStep) {
  Result<Envelope> e = json::decode<Envelope>(R"({"code":0,"result":{"token":"t<1>","n":[1,2.50]}})");
  ASSERT_TRUE(e);
  // Raw keeps the payload's numbers as written (2.50), but < and > are escaped as on output.
  EXPECT_EQ(e->result.json, R"({"token":"t\u003c1\u003e","n":[1,2.50]})");
  e = json::decode<Envelope>(R"({"result":{"name":"x"}})");
  ASSERT_TRUE(e);
  EXPECT_EQ(decodeOk(e->result.json).name, "x");
  e = json::decode<Envelope>(R"({"code":1,"result":null})");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->result.isNull());
  // A null Raw is written back as null.
  EXPECT_EQ(json::encode(*e), R"({"code":1,"result":null})");
}

TEST(JsonRaw, AParsedDocumentWritesBackCompactlyWithItsNumbersAsWritten) {
  Result<json::Raw> v = json::decode<json::Raw>(" { \"a\" : [1.50, true, null, \"<x>\"], \"a\": {} } ");
  ASSERT_TRUE(v);
  // Duplicate keys stay in a Raw; only white space is dropped.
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
    // Comparing the encodings checks every field at once, including a 19-digit id string, a
    // negative updatedAt and text with a line break.
    EXPECT_EQ(json::encode(*back), json::encode(t));
  }
}
