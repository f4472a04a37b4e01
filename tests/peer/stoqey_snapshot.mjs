// The first snapshot as a trading front end takes it, through @stoqey/ib: connect, managed
// accounts, positions, open orders and the account summary, then exit. For timing beside
// our own client; prints one line of counts.
//   node tests/peer/stoqey_snapshot.mjs HOST PORT
import { Peer, parseArgs } from "./peer_lib.mjs";

const tags = [
  "AccountType", "NetLiquidation", "TotalCashValue", "SettledCash", "AccruedCash", "BuyingPower",
  "EquityWithLoanValue", "PreviousEquityWithLoanValue", "GrossPositionValue", "RegTEquity", "RegTMargin", "SMA",
  "InitMarginReq", "MaintMarginReq", "AvailableFunds", "ExcessLiquidity", "Cushion", "FullInitMarginReq",
  "FullMaintMarginReq", "FullAvailableFunds", "FullExcessLiquidity", "LookAheadNextChange",
  "LookAheadInitMarginReq", "LookAheadMaintMarginReq", "LookAheadAvailableFunds", "LookAheadExcessLiquidity",
  "HighestSeverity", "DayTradesRemaining", "Leverage", "$LEDGER:ALL",
].join(",");

const { host, port } = parseArgs();
const peer = new Peer(host, port, 4712);
const ib = peer.ib;

async function main() {
  const { accounts } = await peer.connect();
  let positions = 0;
  ib.on("position", () => positions++);
  const positionsDone = peer.waitFor("positionEnd", "positionEnd", () => true);
  ib.reqPositions();
  await positionsDone;
  ib.cancelPositions();

  let orders = 0;
  ib.on("openOrder", () => orders++);
  const ordersDone = peer.waitFor("openOrderEnd", "openOrderEnd", () => true);
  ib.reqAllOpenOrders();
  await ordersDone;

  let rows = 0;
  ib.on("accountSummary", () => rows++);
  const summaryDone = peer.waitFor("accountSummaryEnd", "accountSummaryEnd", () => true);
  ib.reqAccountSummary(1, "All", tags);
  await summaryDone;
  ib.cancelAccountSummary(1);
  if (peer.failures.length) throw new Error(peer.failures[0]);
  console.log(`accounts ${accounts.length} positions ${positions} orders ${orders} summary rows ${rows}`);
}

main().then(
  () => {
    peer.disconnect();
    process.exit(0);
  },
  (e) => {
    console.error(`FAIL ${e.message}`);
    peer.disconnect();
    process.exit(1);
  },
);
