/*
 * Checks decodeConfig against two tables. Accepted documents are compared with an expected Config
 * through a one-line description, and refused documents are compared by their exact error text.
 * The rows cover case-folded keys, null and repeated members, string escapes, replacement of
 * malformed UTF-8 and unpaired surrogates, the nesting limit, syntax faults and type faults.
 */
#include "sealedexec/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sealedexec {
namespace {

using namespace std::string_literals;

// These are the UTF-8 bytes of U+FFFD. In the rows below, one stands for each byte of a malformed
// or cut UTF-8 sequence and for each unpaired surrogate escape.
const std::string kFffd = "\xEF\xBF\xBD";

/// A Config as one comparable line: Stdin, then NAME/VALUE of each element.
std::string describe(const Config& c) {
  // PrintToString escapes NUL and other non-printing bytes, so an embedded \0 or a replacement
  // character shows plainly in a failure message, and two Configs compare as one string each.
  std::string out = "Stdin=" + testing::PrintToString(c.Stdin);
  for (const auto& e : c.Environment) out += " [" + testing::PrintToString(e.Name) + "/" + testing::PrintToString(e.Value) + "]";
  return out;
}

// Stdin comes first, although Config declares Environment first, so that rows without variables
// need only one argument.
Config config(std::string stdinText, std::vector<EnvironmentValue> environment = {}) {
  return Config{std::move(environment), std::move(stdinText)};
}

struct Accepted {
  std::string document;
  Config expected;
};

TEST(DecodeConfig, MapsDocumentsTable) {
  // The last row nests an object and 9,999 arrays, which is 10,000 levels, and is accepted. The
  // rejected table's row with 10,000 arrays reaches 10,001 levels and is refused.
  const Accepted cases[] = {
      {"null", config("")},
      {" {} \t\r\n", config("")},
      {R"({"Stdin":"x","Environment":[{"Name":"N","Value":"v"}]})", config("x", {{"N", "v"}})},
      // Exact match first, else ASCII case folded; a long s stands for the s of Stdin.
      {R"({"stdin":"a"})", config("a")},
      {R"({"STDIN":"a"})", config("a")},
      {"{\"\xC5\xBFtdin\":\"a\"}", config("a")},
      {R"({"\u017FTDIN":"a"})", config("a")},
      {R"({"\u0053tdin":"a"})", config("a")},
      {R"({"eNvIrOnMeNt":[{"nAmE":"N","vAlUe":"v"}]})", config("", {{"N", "v"}})},
      {"{\"N\xC5\xBF\":1}", config("")},
      // Unknown keys are skipped whatever their value.
      {R"({"Stdin ":"x","Stdinx":"y","Std":"z"})", config("")},
      {R"({"Other":{"a":[1,-0,1.5e+10,-2E-3,1e999,true,false,null,{"b":"\ud800"}]},"Stdin":"x"})", config("x")},
      {R"({"Environment":[{"Name":"N","Extra":[[]],"Value":"v"}]})", config("", {{"N", "v"}})},
      // null leaves a field as it was.
      {R"({"Stdin":null,"Environment":null})", config("")},
      {R"({"Environment":[null]})", config("", {{"", ""}})},
      {R"({"Environment":[{"Name":null,"Value":null}]})", config("", {{"", ""}})},
      {R"({"Stdin":"a","Stdin":null})", config("a")},
      {R"({"Environment":[{"Name":"A"}],"Environment":null})", config("", {{"A", ""}})},
      {R"({"Environment":[{"Name":"A","Value":"1"}],"Environment":[null]})", config("", {{"A", "1"}})},
      // A repeated key is decoded over the earlier occurrence.
      {R"({"Stdin":"a","stdin":"b"})", config("b")},
      {R"({"Environment":[{"Name":"A","Value":"1"},{"Name":"B","Value":"2"}],"Environment":[{"Value":"3"}]})",
       config("", {{"A", "3"}})},
      {R"({"Environment":[{"Name":"A"}],"Environment":[{"Value":"1"},{"Name":"B"}]})",
       config("", {{"A", "1"}, {"B", ""}})},
      {R"({"Environment":[{"Name":"A"}],"Environment":[]})", config("")},
      // Strings: escapes, surrogates, and bytes that are not UTF-8.
      {R"({"Stdin":"\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00"})", config("\"\\/\b\f\n\r\tA\xC3\xA9\xF0\x9F\x98\x80")},
      {R"({"Stdin":"\u0000"})", config("\0"s)},
      {R"({"Stdin":"\ud800x"})", config(kFffd + "x")},
      {R"({"Stdin":"\udc00"})", config(kFffd)},
      {R"({"Stdin":"\ud800\u0041"})", config(kFffd + "A")},
      {R"({"Stdin":"\ud800\ud800\udc00"})", config(kFffd + "\xF0\x90\x80\x80")},
      {"{\"Stdin\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"}", config("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F")},
      {"{\"Stdin\":\"a\xFF" "b\"}", config("a" + kFffd + "b")},
      {"{\"Stdin\":\"\xE2\x82x\"}", config(kFffd + kFffd + "x")},
      {"{\"Stdin\":\"\xC0\xAF\"}", config(kFffd + kFffd)},
      {"{\"Stdin\":\"\xED\xA0\x80\"}", config(kFffd + kFffd + kFffd)},
      {"{\"Stdin\":\"\xF4\x90\x80\x80\"}", config(kFffd + kFffd + kFffd + kFffd)},
      {"{\"Stdin\":\"\xF0\x9F\x98\"}", config(kFffd + kFffd + kFffd)},
      // 10,000 levels in all: the document's object and 9,999 arrays.
      {"{\"x\":" + std::string(9999, '[') + std::string(9999, ']') + "}", config("")},
  };
  for (const auto& c : cases) {
    // Only the first 120 characters go into the trace, because the nesting rows run past 20,000
    // characters.
    SCOPED_TRACE(testing::PrintToString(c.document.substr(0, 120)));
    process::Result<Config> got = decodeConfig(c.document);
    // An error ends the whole test here, with its text, before value() could be read from it; any
    // later rows then go unchecked.
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_EQ(describe(got.value()), describe(c.expected));
  }
}

struct Rejected {
  std::string document;
  std::string error;
};

TEST(DecodeConfig, RejectsDocumentsTable) {
  // In the expected texts, a character outside printable ASCII, and a single quote, appear as
  // '\xNN'. For example, a line feed shows as '\x0a', a tab as '\x09' and a single quote as
  // '\x27'.
  const Rejected cases[] = {
      // Ends too early.
      {"", "unexpected end of JSON input"},
      {" \n\t", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {R"({"Stdin")", "unexpected end of JSON input"},
      {R"({"Stdin":)", "unexpected end of JSON input"},
      {R"({"Stdin":"ab)", "unexpected end of JSON input"},
      {R"({"Stdin":"\)", "unexpected end of JSON input"},
      {R"({"Stdin":"\u12)", "unexpected end of JSON input"},
      {R"({"x":[1,)", "unexpected end of JSON input"},
      {R"({"x":tru)", "unexpected end of JSON input"},
      {R"({"x":-)", "unexpected end of JSON input"},
      {R"({"x":1.)", "unexpected end of JSON input"},
      {R"({"x":1e+)", "unexpected end of JSON input"},
      {R"({"Stdin":1,)", "unexpected end of JSON input"},  // syntax is judged before types
      // Syntax.
      {R"({"Stdin":"a"} x)", "invalid character 'x' after the top-level value"},
      {R"({"Stdin":"a"}{})", "invalid character '{' after the top-level value"},
      {"{}\0"s, "invalid character '\\x00' after the top-level value"},
      {"01", "invalid character '1' after the top-level value"},
      {R"({"x":01})", "invalid character '1' after an object member"},
      {R"({"a":1 "b":2})", "invalid character '\"' after an object member"},
      {R"({"x":[1 2]})", "invalid character '2' after an array element"},
      {R"({"a" 1})", "invalid character '1' after an object key"},
      {R"({'Stdin':1})", "invalid character '\\x27' looking for an object key"},
      {R"({"a":1,})", "invalid character '}' looking for an object key"},
      {"{\0}"s, "invalid character '\\x00' looking for an object key"},
      {R"({"a":})", "invalid character '}' looking for the start of a value"},
      {R"({"x":[1,]})", "invalid character ']' looking for the start of a value"},
      {R"({"a":+1})", "invalid character '+' looking for the start of a value"},
      {"\xEF\xBB\xBF{}", "invalid character '\\xef' looking for the start of a value"},
      {R"({"a":tru})", "invalid character '}' in literal true"},
      {R"({"a":nul1})", "invalid character '1' in literal null"},
      {R"({"a":-x})", "invalid character 'x' in a number"},
      {R"({"a":1.x})", "invalid character 'x' after the decimal point of a number"},
      {R"({"a":1ex})", "invalid character 'x' in the exponent of a number"},
      {"{\"Stdin\":\"a\nb\"}", "invalid character '\\x0a' in a string"},
      {"{\"Stdin\":\"a\tb\"}", "invalid character '\\x09' in a string"},
      {R"({"Stdin":"\x"})", "invalid character 'x' in a string escape"},
      {R"({"Stdin":"\u12G4"})", "invalid character 'G' in a \\u escape"},
      {R"({"Stdin":"\ud800\u12G4"})", "invalid character 'G' in a \\u escape"},
      {"{\"x\":" + std::string(10000, '[') + std::string(10000, ']') + "}", "nesting deeper than 10000 levels"},
      {std::string(1000000, '['), "nesting deeper than 10000 levels"},
      // Types.
      {"1", "cannot decode a number into Config of type object"},
      {"[]", "cannot decode an array into Config of type object"},
      {R"("x")", "cannot decode a string into Config of type object"},
      {"true", "cannot decode a boolean into Config of type object"},
      {R"({"Stdin":1})", "cannot decode a number into Config.Stdin of type string"},
      {R"({"Stdin":false})", "cannot decode a boolean into Config.Stdin of type string"},
      {R"({"Stdin":["x"]})", "cannot decode an array into Config.Stdin of type string"},
      {R"({"Stdin":{}})", "cannot decode an object into Config.Stdin of type string"},
      {R"({"Environment":{}})", "cannot decode an object into Config.Environment of type array"},
      {R"({"Environment":"x"})", "cannot decode a string into Config.Environment of type array"},
      {R"({"Environment":["x"]})", "cannot decode a string into Config.Environment element of type object"},
      {R"({"Environment":[[]]})", "cannot decode an array into Config.Environment element of type object"},
      {R"({"Environment":[{"Name":1}]})", "cannot decode a number into EnvironmentValue.Name of type string"},
      {R"({"Environment":[{"value":true}]})", "cannot decode a boolean into EnvironmentValue.Value of type string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.document.substr(0, 120)));
    process::Result<Config> got = decodeConfig(c.document);
    // The message after ASSERT_FALSE is built only when the assertion fails, so describe reads
    // value() only from a Config that was wrongly accepted.
    ASSERT_FALSE(got.ok()) << describe(got.value());
    // The text must match exactly, so a change to any error's wording must be made in its row here
    // too.
    EXPECT_EQ(got.error().text, c.error);
  }
}

}  // namespace
}  // namespace sealedexec
