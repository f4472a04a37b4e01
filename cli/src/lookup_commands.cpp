// Symbol search and instrument details. Numbers use the program's shortest round-trip form,
// the one the JSON output uses, so a tick size reads back exactly.
#include "lookup_commands.hpp"

#include <optional>
#include <string>

#include "command_result.hpp"
#include "base/number_format.hpp"
#include "records/records_json_output.hpp"

namespace vellix_cli {

namespace {

using vellix_core::types::Instrument;

// The overload is picked by the member's optional type. An empty optional prints nothing, so a
// field that was left out has no line at all rather than a "?".
void field(Output& out, const char* name, const std::optional<std::string>& value) {
  if (value) println(out, "{}: {}", name, *value);
}

void field(Output& out, const char* name, const std::optional<std::int32_t>& value) {
  if (value) println(out, "{}: {}", name, *value);
}

void field(Output& out, const char* name, const std::optional<double>& value) {
  if (value) println(out, "{}: {}", name, vellix_core::format_double(*value));
}

void field(Output& out, const char* name, const std::optional<bool>& value) {
  if (value) println(out, "{}: {}", name, *value ? "true" : "false");
}

}  // namespace

// The heading is printed only when there is a match. The three padded columns and their spaces
// take 35 characters, which leaves 23 of the 58 dashes for the description; a longer description
// runs past the rule.
void print_suggestions(const std::vector<vellix_core::types::SymbolSuggest>& found, Output& out) {
  if (found.empty()) {
    println(out, "No matches.");
    return;
  }
  println(out, "{:<12} {:<10} {:<10} {}", "ID", "Name", "Type", "Description");
  println(out, "{}", std::string(58, '-'));
  for (const auto& s : found) {
    println(out, "{:<12} {:<10} {:<10} {}", text_or_unknown(s.id), text_or_unknown(s.name),
            text_or_unknown(s.type), text_or_unknown(s.description));
  }
}

// The names are written out by hand, so a member added to Instrument does not show until it gets
// its own line here.
void print_instrument(const Instrument& i, Output& out) {
  field(out, "id", i.id);
  field(out, "symbol", i.symbol);
  field(out, "description", i.description);
  field(out, "type", i.type);
  field(out, "subtype", i.subtype);
  field(out, "currency", i.currency);
  field(out, "currencyPrecision", i.currencyPrecision);
  field(out, "precision", i.precision);
  field(out, "pipsSize", i.pipsSize);
  field(out, "quantityIncrement", i.quantityIncrement);
  field(out, "quantityPrecision", i.quantityPrecision);
  field(out, "priceIncrement", i.priceIncrement);
  field(out, "lotSize", i.lotSize);
  field(out, "multiplier", i.multiplier);
  field(out, "open", i.open);
  field(out, "tradingHours", i.tradingHours);
  if (i.additionalFields) {
    // The prefix keeps these apart from the record's own members: an extra field called symbol
    // prints as additionalFields.symbol.
    for (const auto& [name, value] : *i.additionalFields) {
      println(out, "additionalFields.{}: {}", name, value);
    }
  }
}

// A failed lookup is reported on err and leaves out untouched. Finding nothing is not a failure:
// the table form prints "No matches." and the status is still success.
ExitStatus search_command(const SearchArgs& args, vellix_core::broker::BrokerHandle& handle,
                          Output& out, Output& err, OutputForm form) {
  auto found = handle.search_symbol(args.text);
  if (!found) return report_failure(Command::search, found.error(), err);
  if (form == OutputForm::json) {
    print_json(vellix_core::types::to_json_value(*found), out);
  } else {
    print_suggestions(*found, out);
  }
  return out.ok() ? ExitStatus::success : ExitStatus::failure;
}

ExitStatus instrument_command(const InstrumentArgs& args,
                              vellix_core::broker::BrokerHandle& handle, Output& out,
                              Output& err, OutputForm form) {
  auto instrument = handle.get_instrument_info(args.symbol);
  if (!instrument) return report_failure(Command::instrument, instrument.error(), err);
  if (form == OutputForm::json) {
    print_json(vellix_core::types::to_json_value(*instrument), out);
  } else {
    print_instrument(*instrument, out);
  }
  // The lookup itself has succeeded by now, but a write that failed, for example on a closed pipe,
  // still makes the status a failure.
  return out.ok() ? ExitStatus::success : ExitStatus::failure;
}

}  // namespace vellix_cli
