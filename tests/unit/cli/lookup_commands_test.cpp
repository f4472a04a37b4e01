// search and instrument against a fake broker: the exact printed text and the failure line.
#include "lookup_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "unit/cli/fake_broker.hpp"

namespace vellix_cli {
namespace {

using fake::FakeHandle;
using fake::FakeScript;
using vellix_core::Error;
using vellix_core::types::Instrument;
using vellix_core::types::SymbolSuggest;

// Columns are padded to 12, 10 and 10 characters plus a space, and longer values are not cut. The
// 14-character id and name of the second row therefore push the rest of that row to the right.
// Absent fields print as "?".
TEST(SearchCommand, PrintsATableWithSubstitutes) {
  auto script = std::make_shared<FakeScript>();
  script->suggestions = {
      SymbolSuggest{"1001", "AAPL", "Apple Inc.", "STOCK"},
      SymbolSuggest{"99999999999999", "BRK.B.LONGNAME", std::nullopt, std::nullopt},
      SymbolSuggest{},
  };
  FakeHandle handle(script);
  StringOutput out;
  StringOutput err;
  EXPECT_EQ(search_command(SearchArgs{"a"}, handle, out, err), ExitStatus::success);
  // The query reaches the broker unchanged, in a single call.
  EXPECT_EQ(script->recorded(), std::vector<std::string>{"search_symbol a"});
  EXPECT_EQ(out.text(),
            "ID           Name       Type       Description\n"
            "----------------------------------------------------------\n"
            "1001         AAPL       STOCK      Apple Inc.\n"
            "99999999999999 BRK.B.LONGNAME ?          ?\n"
            "?            ?          ?          ?\n");
  EXPECT_EQ(err.text(), "");

  // The handle reads the script at each call, so clearing the list here changes what the next
  // search returns.
  script->suggestions.clear();
  StringOutput none;
  EXPECT_EQ(search_command(SearchArgs{"zzz"}, handle, none, err), ExitStatus::success);
  // An empty result prints neither the header nor the rule.
  EXPECT_EQ(none.text(), "No matches.\n");
}

TEST(InstrumentCommand, OneLinePerPresentField) {
  auto script = std::make_shared<FakeScript>();
  // A reference into the script, so the assignments below change what the handle will return.
  Instrument& i = script->instrument;
  i.id = "1001";
  i.symbol = "AAPL";
  i.type = "STOCK";
  i.currency = "USD";
  i.precision = 2;
  i.pipsSize = 0.01;
  i.lotSize = 1.0;
  i.multiplier = std::nan("");
  // A value of false is still a present field and gets its line; only unset fields are left out.
  i.open = false;
  // std::map iterates in key order, so cusip prints before isin although it is listed second. Its
  // empty value still produces a line.
  i.additionalFields = std::map<std::string, std::string>{{"isin", "US0378331005"}, {"cusip", ""}};
  FakeHandle handle(script);
  StringOutput out;
  StringOutput err;
  EXPECT_EQ(instrument_command(InstrumentArgs{"AAPL"}, handle, out, err), ExitStatus::success);
  EXPECT_EQ(out.text(),
            "id: 1001\n"
            "symbol: AAPL\n"
            "type: STOCK\n"
            "currency: USD\n"
            "precision: 2\n"
            "pipsSize: 0.01\n"
            "lotSize: 1.0\n"
            "multiplier: NaN\n"
            "open: false\n"
            "additionalFields.cusip: \n"
            "additionalFields.isin: US0378331005\n");
}

// Both commands write to the same `err`, so the final comparison also checks that each failure
// adds exactly one line.
TEST(LookupCommands, FailureIsOneLineNamingTheCommand) {
  auto script = std::make_shared<FakeScript>();
  script->fail_with = Error::io("Failed to read JSON: unexpected end");
  FakeHandle handle(script);
  StringOutput out;
  StringOutput err;
  EXPECT_EQ(search_command(SearchArgs{"a"}, handle, out, err), ExitStatus::failure);
  EXPECT_EQ(instrument_command(InstrumentArgs{"AAPL"}, handle, out, err), ExitStatus::failure);
  // Not even the table header may be printed when the search fails.
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(),
            "search failed: IO error: Failed to read JSON: unexpected end\n"
            "instrument failed: IO error: Failed to read JSON: unexpected end\n");
}

}  // namespace
}  // namespace vellix_cli
