#include "machine/capability_expansion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using machine::expandCapability;

struct Expanded {
  const char* capability;
  std::vector<int> parameters;
  const char* expected;
};

TEST(CapabilityExpansion, ExpandsWhatRealEntriesUse) {
  const std::string xtermColour = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  const std::vector<Expanded> cases = {
      {"\x1b[%i%p1%d;%p2%dH", {0, 0}, "\x1b[1;1H"},
      {"\x1b[%i%p1%d;%p2%dH", {24, 79}, "\x1b[25;80H"},
      {xtermColour.c_str(), {1}, "\x1b[31m"},
      {xtermColour.c_str(), {9}, "\x1b[91m"},
      {xtermColour.c_str(), {200}, "\x1b[38;5;200m"},
      {"\x1b=%p1%' '%+%c%p2%' '%+%c", {2, 3}, "\x1b=\"#"},
      {"%p1%c", {0}, "\x80"},  // a zero character goes as 0200
      {"%p1%03d|%p1%:-4d|%p1%x|%p1%#o|%p1%:+d", {9}, "009|9   |9|011|+9"},
      {"%p1%Pa%p2%PZ%gZ%ga%-%d", {3, 10}, "7"},
      {"100%%", {}, "100%"},
      {"%p1%{10}%/%{48}%+%c%p1%{10}%m%{48}%+%c", {42}, "42"},
      {"%p1%p2%A%d%p1%p2%O%d%p1%!%d%p1%~%d%p1%p2%=%d%p1%p2%>%d", {0, 5}, "011-100"},
      // A part passed over may hold a '%' character constant and a nested conditional.
      {"%?%p1%t%'%'%c%?%p2%ty%;%ex%;.", {0, 1}, "x."},
      {"%?%p1%ta%eb", {0}, "b"},  // a conditional left open, as some old entries have it
  };
  for (const Expanded& row : cases)
    EXPECT_EQ(expandCapability(row.capability, row.parameters), std::string(row.expected)) << row.capability;
}

TEST(CapabilityExpansion, RefusesWhatCannotBeExpanded) {
  std::string tooDeep;  // more than the stack holds
  for (int push = 0; push < 33; ++push) tooDeep += "%p1";
  const std::vector<std::string> refused = {
      "%p1%s",                  // a number given as a string
      "%p1%l",                  // the length of a string
      "\x1b[3%dm",              // nothing on the stack
      "%p1%+%d",                // one operand short
      "%p0%d",                  // no parameter 0
      "%p1%z",                  // no such operator
      "\x1b[3%",                // cut off after the %
      "%p1%{0}%/%d",            // division by zero
      "%p1%{0}%m%d",            // remainder of a division by zero
      "%p1%65d",                // a number wider than any sequence
      "%p1%.99d",               // a precision as wide
      "%{12345678901}%d",       // a constant beyond a number
      "%{2147483647}%{1}%+%d",  // a sum beyond a number
      "%'x",                    // a character constant not closed
      "%p1%64d%p1%64d%p1%64d",  // longer than a sequence may be
      "%gA%Pz%g1",              // a variable without a name
      tooDeep,
  };
  for (const std::string& capability : refused)
    EXPECT_EQ(expandCapability(capability, std::vector<int>{1, 2}), std::nullopt) << capability;
}

}  // namespace
