// The positions subscription's book: nothing before the first whole list, a pushed change at
// once, an answer replacing the book whole at its end, a switch of account at once, and no
// event that changes nothing.
#include "ibkr/position_book.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_tws.hpp"

namespace {

using vellix_core::ibkr::PositionBook;
using vellix_test::position_row;
namespace tws = vellix_core::ibkr::tws;
using Kind = tws::PositionUpdate::Kind;
using Held = std::vector<std::pair<std::string, double>>;  // symbol, quantity

tws::PositionUpdate listed(tws::PositionRow row) { return {Kind::listed, std::move(row)}; }
tws::PositionUpdate changed(tws::PositionRow row) { return {Kind::changed, std::move(row)}; }
const tws::PositionUpdate kEnd{Kind::list_end, {}};

std::optional<Held> held(const std::optional<std::vector<tws::PositionRow>>& rows) {
  if (!rows) return std::nullopt;
  Held out;
  for (const auto& row : *rows) out.emplace_back(row.contract.symbol, row.position);
  return out;
}

TEST(PositionBook, SendsWholeListsOfTheCurrentAccountOnlyWhenTheyChange) {
  PositionBook book;
  // A change before the first list is kept but not shown: it would pass for the whole account.
  EXPECT_EQ(held(book.apply(changed(position_row("DU1", 1, "AAPL", 5, 10)), "DU1")), std::nullopt);
  EXPECT_EQ(held(book.apply(listed(position_row("DU1", 1, "AAPL", 10, 10)), "DU1")), std::nullopt);
  EXPECT_EQ(held(book.apply(listed(position_row("DU1", 2, "MSFT", 0, 0)), "DU1")), std::nullopt);
  EXPECT_EQ(held(book.apply(listed(position_row("U2", 3, "SPY", 4, 500)), "DU1")), std::nullopt);
  EXPECT_EQ(held(book.apply(kEnd, "DU1")), (Held{{"AAPL", 10}}));

  struct Step {
    const char* what;
    tws::PositionUpdate update;
    std::optional<Held> sent;
  };
  const std::vector<Step> steps = {
      {"a fill opens MSFT", changed(position_row("DU1", 2, "MSFT", 7, 400)), Held{{"AAPL", 10}, {"MSFT", 7}}},
      {"the same row again", changed(position_row("DU1", 2, "MSFT", 7, 400)), std::nullopt},
      {"another account moves", changed(position_row("U2", 3, "SPY", 1, 500)), std::nullopt},
      {"AAPL closes", changed(position_row("DU1", 1, "AAPL", 0, 0)), Held{{"MSFT", 7}}},
      // A snapshot's answer: its rows wait for its end, which replaces the book whole.
      {"a listed row", listed(position_row("DU1", 4, "TSLA", -3, 250)), std::nullopt},
      {"the snapshot's end drops MSFT", kEnd, Held{{"TSLA", -3}}},
      {"the same list again", listed(position_row("DU1", 4, "TSLA", -3, 250)), std::nullopt},
      {"its end", kEnd, std::nullopt},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(held(book.apply(step.update, "DU1")), step.sent);
  }
  // Another current account (a switch) is sent without waiting for TWS, once.
  EXPECT_EQ(held(book.follow("DU1")), std::nullopt);
  EXPECT_EQ(held(book.apply(changed(position_row("U2", 3, "SPY", 2, 500)), "DU1")), std::nullopt);
  EXPECT_EQ(held(book.follow("U2")), (Held{{"SPY", 2}}));
  EXPECT_EQ(held(book.follow("U2")), std::nullopt);
}

}  // namespace
