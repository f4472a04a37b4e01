// Holds a TWS API server to @stoqey/ib, a client written by others: reads managed accounts,
// positions, open orders, account summary, P&L, matching symbols and contract details with
// no decoding error, then places a LIMIT order, sees it open, cancels it and sees it
// cancelled. One line per step; exit 0 on success, 1 with the reason otherwise.
//   node tests/peer/stoqey_check.mjs HOST PORT
import { Peer, number, parseArgs } from "./peer_lib.mjs";

const { host, port } = parseArgs();
const peer = new Peer(host, port, 4711);
const ib = peer.ib;

function step(name, detail) {
  console.log(`ok ${name}: ${detail}`);
}

async function main() {
  const { nextId, accounts, serverVersion } = await peer.connect();
  step("connect", `server version ${serverVersion}, next valid id ${nextId}`);
  if (accounts.length === 0) throw new Error("managed accounts: empty list");
  step("managed accounts", accounts.join(","));
  const account = accounts[0];

  const positions = [];
  const positionsDone = peer.waitFor("positionEnd", "positionEnd", () => true);
  const onPosition = (acct, contract, pos, avgCost) => {
    if (!acct || !contract || !contract.symbol || !(contract.conId > 0)) {
      peer.fail(`position without account or contract: ${JSON.stringify({ acct, contract })}`);
    }
    positions.push({ acct, symbol: contract.symbol, pos: number(pos, "position"), avgCost: number(avgCost ?? 0, "average cost") });
  };
  ib.on("position", onPosition);
  ib.reqPositions();
  await positionsDone;
  ib.off("position", onPosition);
  ib.cancelPositions();
  if (positions.length === 0) throw new Error("positions: none received");
  step("positions", positions.map((p) => `${p.acct}:${p.symbol}=${p.pos}@${p.avgCost}`).join(" "));

  const orders = [];
  const ordersDone = peer.waitFor("openOrderEnd", "openOrderEnd", () => true);
  const onOpenOrder = (orderId, contract, order, state) => {
    if (!contract || !contract.symbol || !order || !state || !state.status) {
      peer.fail(`open order ${orderId} incomplete: ${JSON.stringify({ contract, order, state })}`);
      return;
    }
    orders.push(`${orderId}:${order.account}:${order.action} ${number(order.totalQuantity, "quantity")} ${contract.symbol} ${order.orderType} ${state.status}`);
  };
  ib.on("openOrder", onOpenOrder);
  ib.reqAllOpenOrders();
  await ordersDone;
  ib.off("openOrder", onOpenOrder);
  if (orders.length === 0) throw new Error("open orders: none received");
  step("open orders", orders.join(" | "));

  const rows = [];
  const summaryDone = peer.waitFor("accountSummaryEnd", "accountSummaryEnd", (reqId) => (reqId === 101 ? true : undefined));
  const onSummary = (reqId, acct, tag, value, currency) => {
    if (reqId === 101) rows.push({ acct, tag, value, currency });
  };
  ib.on("accountSummary", onSummary);
  ib.reqAccountSummary(101, "All", "NetLiquidation,TotalCashValue,AvailableFunds,$LEDGER:ALL");
  await summaryDone;
  ib.off("accountSummary", onSummary);
  ib.cancelAccountSummary(101);
  const netLiq = rows.find((r) => r.acct === account && r.tag === "NetLiquidation");
  if (!netLiq) throw new Error(`account summary: no NetLiquidation row for ${account}`);
  number(netLiq.value, "NetLiquidation");
  const ledger = rows.filter((r) => r.acct === account && r.tag === "UnrealizedPnL").map((r) => `${r.currency}=${r.value}`);
  if (ledger.length === 0) throw new Error("account summary: no ledger rows for $LEDGER:ALL");
  step("account summary", `${rows.length} rows; ${account} NetLiquidation ${netLiq.value} ${netLiq.currency}; UnrealizedPnL ${ledger.join(" ")}`);

  const pnl = peer.waitFor("pnl", "pnl", (reqId, daily, unrealized, realized) =>
    reqId === 102 ? { daily: number(daily, "daily P&L"), unrealized, realized } : undefined);
  ib.reqPnL(102, account, "");
  const p = await pnl;
  ib.cancelPnL(102);
  step("pnl", `daily ${p.daily} unrealized ${p.unrealized} realized ${p.realized}`);

  const samples = peer.waitFor("symbolSamples", "symbolSamples", (reqId, descriptions) => (reqId === 103 ? descriptions : undefined));
  ib.reqMatchingSymbols(103, "AA");
  const descriptions = await samples;
  if (!Array.isArray(descriptions) || descriptions.length === 0) throw new Error("matching symbols: none for AA");
  const first = descriptions[0].contract;
  if (!first || first.symbol !== "AAPL" || !(first.conId > 0)) {
    throw new Error(`matching symbols: expected AAPL first, got ${JSON.stringify(descriptions[0])}`);
  }
  step("matching symbols", descriptions.map((d) => `${d.contract.symbol}/${d.contract.primaryExch}/${d.contract.currency}`).join(" "));

  const details = [];
  const detailsDone = peer.waitFor("contractDetailsEnd", "contractDetailsEnd", (reqId) => (reqId === 104 ? true : undefined));
  const onDetails = (reqId, d) => {
    if (reqId === 104) details.push(d);
  };
  ib.on("contractDetails", onDetails);
  ib.reqContractDetails(104, { symbol: "AAPL", secType: "STK", exchange: "SMART", currency: "USD" });
  await detailsDone;
  ib.off("contractDetails", onDetails);
  if (details.length === 0 || !(details[0].contract.conId > 0) || !details[0].longName) {
    throw new Error(`contract details: incomplete ${JSON.stringify(details)}`);
  }
  step("contract details", `${details[0].contract.symbol} conId ${details[0].contract.conId} "${details[0].longName}" minTick ${details[0].minTick}`);

  const orderId = nextId;
  const contract = { symbol: "AAPL", secType: "STK", exchange: "SMART", currency: "USD" };
  const order = { action: "BUY", orderType: "LMT", lmtPrice: 100.25, totalQuantity: 3, tif: "DAY", account, transmit: true };
  let openSeen = false;
  const onOpen = (id, c, o, state) => {
    if (id === orderId) openSeen = true;
  };
  ib.on("openOrder", onOpen);
  const submitted = peer.waitFor(`order ${orderId} Submitted`, "orderStatus", (id, status, filled, remaining) =>
    id === orderId && status === "Submitted" ? number(remaining, "remaining") : undefined);
  ib.placeOrder(orderId, contract, order);
  const remaining = await submitted;
  ib.off("openOrder", onOpen);
  if (!openSeen) throw new Error(`place order: no openOrder for ${orderId}`);
  if (remaining !== 3) throw new Error(`place order: remaining ${remaining}, expected 3`);
  step("place order", `order ${orderId} Submitted, remaining ${remaining}`);

  peer.expectedErrors.add(202);
  const cancelled = peer.waitFor(`order ${orderId} Cancelled`, "orderStatus", (id, status) =>
    id === orderId && status === "Cancelled" ? true : undefined);
  const notice = peer.waitFor(`error 202 for ${orderId}`, "error", (err, code, reqId) =>
    code === 202 && reqId === orderId ? true : undefined);
  ib.cancelOrder(orderId);
  await Promise.all([cancelled, notice]);
  step("cancel order", `order ${orderId} Cancelled, error 202 received`);

  // Late messages still get decoded before the verdict.
  await new Promise((r) => setTimeout(r, 200));
  if (peer.failures.length) throw new Error(peer.failures[0]);
}

main().then(
  () => {
    peer.disconnect();
    console.log("ok all steps");
    process.exit(0);
  },
  (e) => {
    console.error(`FAIL ${e.message}`);
    peer.disconnect();
    process.exit(1);
  },
);
