#include "viewer/select/patterns.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {
namespace {

// A plain-string pattern is searched for as bytes: every match it gives is the one a plain
// search gives, where its last byte shows up early, late, more than once, or not at all.
TEST(Patterns, APlainStringMatchesWhereAByteSearchFindsIt) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
  };
  std::vector<Case> cases = {
      {"00000", "0000000000"},       // at once, every line of a run
      {"ab", "xbab"},                // the last byte first seen before the match
      {"aab", "aaaab"},              // a false start that overlaps the match
      {"aba", "abbaba"},             // a false start, the match inside its span
      {"abcab", "abcabcab"},         // matches that overlap each other
      {"error", "no trouble here"},  // the last byte never appears
      {"error", "errorerror"},       // back to back
      {"xyz", "xy"},                 // a text shorter than the pattern
      {"ab", "\xff" "a\xff" "ab"},      // bytes that are not UTF-8
  };
  // A false start that differs from the pattern in one byte, at each place, for each length up
  // to and past the longest compared without a call.
  const std::string letters = "abcdefghijklmnopq";
  std::vector<std::string> texts;
  texts.reserve(letters.size() * letters.size());  // the cases point into them: they never move
  for (size_t length = 2; length <= letters.size(); ++length) {
    const std::string_view pattern = std::string_view(letters).substr(0, length);
    for (size_t place = 0; place + 1 < length; ++place) {
      std::string text(pattern);
      text[place] = 'X';
      texts.push_back(text + std::string(pattern));
      cases.push_back({pattern, texts.back()});
    }
  }
  for (const Case& c : cases) {
    process::Result<Patterns> compiled = Patterns::compile({std::string(c.pattern)}, false);
    ASSERT_TRUE(compiled.ok()) << c.pattern;
    Patterns& patterns = compiled.value();
    EXPECT_EQ(patterns.matches(c.text), c.text.find(c.pattern) != std::string_view::npos) << c.pattern << " in " << c.text;
    for (size_t from = 0; from <= c.text.size(); ++from) {
      const size_t expected = c.text.find(c.pattern, from);
      const std::optional<Span> span = patterns.next(c.text, from);
      if (expected == std::string_view::npos) {
        EXPECT_FALSE(span) << c.pattern << " in " << c.text << " from " << from;
        continue;
      }
      ASSERT_TRUE(span) << c.pattern << " in " << c.text << " from " << from;
      EXPECT_EQ(span->begin, expected) << c.pattern << " in " << c.text << " from " << from;
      EXPECT_EQ(span->end, expected + c.pattern.size()) << c.pattern << " in " << c.text << " from " << from;
    }
  }
}

TEST(Patterns, AMatchThatGivesNoAnswerIsKeptAsAFailureOncePerPattern) {
  process::Result<Patterns> compiled = Patterns::compile({"(x+x+)+y|z", "(*NO_JIT)q$"}, false);
  ASSERT_TRUE(compiled.ok());
  Patterns& patterns = compiled.value();
  const std::string limit = std::string(30, 'x') + "z";
  EXPECT_FALSE(patterns.matches(limit));
  EXPECT_FALSE(patterns.matches(limit));
  ASSERT_TRUE(patterns.failed());
  std::vector<Patterns::Failure> failures = patterns.takeFailures();
  ASSERT_EQ(failures.size(), 1u) << "once per pattern until taken";
  EXPECT_EQ(failures[0].pattern, 0u);
  EXPECT_EQ(failures[0].text, "pattern '(x+x+)+y|z': match limit exceeded");
  EXPECT_FALSE(patterns.failed());
  // The interpreter for (*NO_JIT); `$` does not match at a cut; a deep match on the JIT's stack.
  EXPECT_TRUE(patterns.matches("qq"));
  EXPECT_FALSE(patterns.matches("qq", true));
  EXPECT_FALSE(patterns.failed());
  process::Result<Patterns> deep = Patterns::compile({"^(a|b)*x"}, false);
  ASSERT_TRUE(deep.ok());
  EXPECT_TRUE(deep.value().matches(std::string(60000, 'a') + "x"));
  EXPECT_FALSE(deep.value().failed());
}

TEST(Patterns, FreshPatternsMatchAsTheCompiledOnesWithFailuresOfTheirOwn) {
  // A literal, a pattern for the JIT, one for the interpreter, one caseless; and none at all.
  struct Case {
    std::vector<std::string> patterns;
    bool ignoreCase;
    std::string text;
    std::optional<size_t> begin;
  };
  const Case cases[] = {
      {{"needle"}, false, "hay needle hay", 4},
      {{"ne+dle", "h.y$"}, false, "a hay", 2},
      {{"(*NO_JIT)q$"}, false, "qq", 1},
      {{"NEEDLE"}, true, "a needle", 2},
      {{"needle"}, false, "hay", std::nullopt},
      {{}, false, "hay", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    process::Result<Patterns> compiled = Patterns::compile(c.patterns, c.ignoreCase);
    ASSERT_TRUE(compiled.ok());
    process::Result<Patterns> fresh = compiled.value().fresh();
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh.value().empty(), c.patterns.empty());
    for (Patterns* patterns : {&compiled.value(), &fresh.value()}) {
      const std::optional<Span> span = patterns->next(c.text, 0);
      EXPECT_EQ(span.has_value(), c.begin.has_value());
      if (span && c.begin) {
        EXPECT_EQ(span->begin, *c.begin);
      }
    }
  }
  process::Result<Patterns> compiled = Patterns::compile({"(x+x+)+y|z"}, false);
  ASSERT_TRUE(compiled.ok());
  EXPECT_FALSE(compiled.value().matches(std::string(30, 'x') + "z"));
  ASSERT_TRUE(compiled.value().failed());
  process::Result<Patterns> fresh = compiled.value().fresh();
  ASSERT_TRUE(fresh.ok());
  EXPECT_FALSE(fresh.value().failed()) << "a failure stays with the patterns it happened to";
  EXPECT_TRUE(fresh.value().matches("z"));
}

}  // namespace
}  // namespace viewer
