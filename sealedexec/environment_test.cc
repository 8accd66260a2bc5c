/*
 * Table tests for the environment helpers: first-wins filtering of inherited entries, last-wins
 * reduction that keeps the first slot, and joining a name to a value, with empty names, entries
 * without "=" and names that differ only in case.
 */
#include "sealedexec/environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sealedexec {
namespace {

using Entries = std::vector<std::string>;

TEST(Environment, InheritedKeepsFirstOfEachNameTable) {
  const std::pair<Entries, Entries> cases[] = {
      {{}, {}},
      {{"A=1", "", "B=2", "A=3", "C="}, {"A=1", "B=2", "C="}},
      {{"NOEQ", "NOEQ", "=x", "=y"}, {"NOEQ", "NOEQ", "=x"}},
      {{"A=1=2", "A=3", "a=4"}, {"A=1=2", "a=4"}},
  };
  for (const auto& [inherited, expected] : cases) {
    // Builds a null-terminated pointer array over the case's strings, the shape envp arrives in;
    // the strings outlive the call.
    std::vector<const char*> envp;
    for (const auto& e : inherited) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    EXPECT_EQ(inheritedEnvironment(envp.data()), expected) << testing::PrintToString(inherited);
  }
}

// The longest case repeats A three times and B twice: each name keeps the slot of its first entry
// and takes the value of its last.
TEST(Environment, ReduceReplacesInTheEarlierPlaceTable) {
  const std::pair<Entries, Entries> cases[] = {
      {{}, {}},
      {{"A=1", "B=2", "A=3"}, {"A=3", "B=2"}},
      {{"A=1", "a=2"}, {"A=1", "a=2"}},
      {{"A=1", "B=2", "A=3", "C=4", "A=5", "B=6"}, {"A=5", "B=6", "C=4"}},
      {{"X", "A=1", "X", "=v", "=w"}, {"X", "A=1", "X", "=w"}},
      {{"PATH=/bin", "PATH=/sealed"}, {"PATH=/sealed"}},
  };
  for (const auto& [entries, expected] : cases) {
    EXPECT_EQ(reduceEnvironment(entries), expected) << testing::PrintToString(entries);
  }
}

TEST(Environment, EntryJoinsNameAndValue) {
  Entries entries = {"A=old"};
  addEntry(entries, "N", "v");
  addEntry(entries, "", "v");
  // addEntry refuses no name, so a name holding "=" is joined as given and the entry parses with
  // the name A.
  addEntry(entries, "A=B", "v");
  EXPECT_EQ(entries, (Entries{"A=old", "N=v", "=v", "A=B=v"}));
  // A name holding "=" makes its tail part of the value.
  EXPECT_EQ(reduceEnvironment(entries), (Entries{"A=B=v", "N=v", "=v"}));
}

}  // namespace
}  // namespace sealedexec
