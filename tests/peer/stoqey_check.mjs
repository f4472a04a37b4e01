// Holds a TWS API server to @stoqey/ib, a client written by others: reads managed accounts,
// positions, open orders, account summary, P&L, matching symbols and contract details with
// no decoding error, then places a LIMIT order, sees it open, cancels it and sees it
// cancelled, then streams market data: live ticks, a refusal (354), delayed ticks after
// asking for delayed data, and a closed market's -1 prices; meanwhile an order of its own
// that the server reports unasked, filled. Then a market order's fill as it happens, the
// day's executions with their commission reports, and one position's P&L. One line per step; exit 0 on success, 1 with the
// reason otherwise. The scenario of run_peer_check.sh sets TSLA as not subscribed, IBM as
// closed, and pushes order 601 (MSFT SELL 7 LMT 431.25), working and then filled. Given the
// stand-in's wire log, it also places a STP, STP LMT, TRAIL, TRAIL LIMIT (in an OCA group)
// and a bracket and checks that the stand-in read each field where @stoqey/ib's encoder put it.
//   node tests/peer/stoqey_check.mjs HOST PORT [WIRE_LOG]
import { readFileSync } from "node:fs";

import { Peer, number, parseArgs } from "./peer_lib.mjs";

const { host, port, logPath } = parseArgs();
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
  const pushed = pushedOrder(601);
  pushed.catch(() => {});  // awaited at the end; a failure meanwhile is not an unhandled one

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

  if (logPath) await stopOrders(account, nextId + 1);

  await marketData();

  const o = await pushed;
  step("pushed order", `order ${o.id} ${o.action} ${o.quantity} ${o.symbol} ${o.orderType} ${o.lmtPrice}, ${o.status} ${o.filled} at ${o.avgFillPrice}`);

  await executions(nextId + 20);
  await pnlSingle(account);
  await historicalBars();

  // Late messages still get decoded before the verdict.
  await new Promise((r) => setTimeout(r, 200));
  if (peer.failures.length) throw new Error(peer.failures[0]);
}

// The order `orderId` as the server reports it unasked: its openOrder, then the orderStatus
// that says it filled.
function pushedOrder(orderId) {
  let open;
  const onOpen = (id, contract, order) => {
    if (id === orderId) open = { id, symbol: contract.symbol, action: order.action, quantity: number(order.totalQuantity, "quantity"), orderType: order.orderType, lmtPrice: number(order.lmtPrice, "limit price") };
  };
  ib.on("openOrder", onOpen);
  const filled = peer.waitFor(`pushed order ${orderId} Filled`, "orderStatus", (id, status, filled, remaining, avgFillPrice) =>
    id === orderId && status === "Filled" ? { status, filled: number(filled, "filled"), avgFillPrice: number(avgFillPrice, "average fill price") } : undefined, 15000);
  return filled.then((state) => {
    ib.off("openOrder", onOpen);
    if (!open) throw new Error(`pushed order: no openOrder for ${orderId}`);
    return { ...open, ...state };
  });
}

// A market order's fill as it happens (execDetails with reqId -1 and its commission
// report), then every fill of the day through reqExecutions: the pushed order's and this one.
async function executions(mktId) {
  const reports = new Map();
  const onReport = (report) => reports.set(report.execId, report);
  ib.on("commissionReport", onReport);
  const live = peer.waitFor(`execDetails of ${mktId}`, "execDetails", (reqId, contract, exec) =>
    reqId === -1 && exec.orderId === mktId ? exec : undefined);
  ib.placeOrder(mktId, { symbol: "AAPL", secType: "STK", exchange: "SMART", currency: "USD" },
    { action: "BUY", orderType: "MKT", totalQuantity: 1, tif: "DAY", transmit: true });
  const fill = await live;
  const fills = [];
  const onExec = (reqId, contract, exec) => {
    if (reqId === 109) fills.push({ contract, exec });
  };
  ib.on("execDetails", onExec);
  const end = peer.waitFor("execDetailsEnd 109", "execDetailsEnd", (reqId) => (reqId === 109 ? true : undefined));
  ib.reqExecutions(109, { clientId: 0, acctCode: "", time: "", symbol: "", secType: "", exchange: "", side: "" });
  await end;
  ib.off("execDetails", onExec);
  ib.off("commissionReport", onReport);
  const text = fills.map(({ contract, exec }) =>
    `${exec.orderId}:${contract.symbol} ${exec.side} ${number(exec.shares, "shares")}@${number(exec.price, "price")}`);
  for (const want of ["601:MSFT SLD 7@431.25", `${mktId}:AAPL BOT 1@189.5`]) {
    if (!text.includes(want)) throw new Error(`executions: no ${want} among ${text.join(" | ")}`);
  }
  for (const { exec } of fills) {
    if (!reports.has(exec.execId)) throw new Error(`executions: no commission report for ${exec.execId}`);
    if (!/^[0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2} US\/Eastern$/.test(exec.time)) throw new Error(`executions: time ${exec.time}`);
  }
  step("executions", `live ${fill.execId} of ${mktId}; reqExecutions ${text.join(" | ")}, each with its commission report`);
}

async function pnlSingle(account) {
  const single = peer.waitFor("pnlSingle 110", "pnlSingle", (reqId, pos, daily, unrealized, realized, value) =>
    reqId === 110 ? { pos: number(pos, "position"), daily, unrealized, realized, value: number(value, "value") } : undefined);
  ib.reqPnLSingle(110, account, "", 265598);
  const p = await single;
  ib.cancelPnLSingle(110);
  if (p.pos !== 101 || p.value !== 101 * 189.5) throw new Error(`pnl single: AAPL ${JSON.stringify(p)}, expected 101 worth 19139.5`);
  step("pnl single", `AAPL position ${p.pos} value ${p.value} daily ${p.daily} unrealized ${p.unrealized} realized ${p.realized}`);
}

// The day's one-minute bars of AAPL (formatDate 2: Unix seconds), one HISTORICAL_DATA read bar
// by bar, then the end the client reports itself at this version.
async function historicalBars() {
  const bars = [];
  const done = peer.waitFor("historicalData 111 end", "historicalData", (reqId, date, open, high, low, close, volume, count, wap) => {
    if (reqId !== 111) return undefined;
    if (String(date).startsWith("finished")) return String(date);
    bars.push({ date: Number(date), open, high, low, close, volume: number(volume, "volume"), count, wap });
    return undefined;
  });
  ib.reqHistoricalData(111, { symbol: "AAPL", secType: "STK", exchange: "SMART", currency: "USD" }, "", "1 D", "1 min", "TRADES", 0, 2, false);
  const end = await done;
  if (bars.length !== 30) throw new Error(`historical data: ${bars.length} bars, expected 30`);
  for (let k = 0; k < bars.length; ++k) {
    const b = bars[k];
    if (!Number.isInteger(b.date) || b.date % 60 !== 0) throw new Error(`historical data: bar ${k} dated ${b.date}`);
    if (k > 0 && b.date - bars[k - 1].date !== 60) throw new Error(`historical data: bar ${k} not a minute after the last`);
    if (!(b.low <= Math.min(b.open, b.close) && b.high >= Math.max(b.open, b.close))) throw new Error(`historical data: bar ${k} ${JSON.stringify(b)}`);
    if (Math.abs(b.close - (189.5 + 0.01 * (k % 10))) > 1e-9) throw new Error(`historical data: bar ${k} closes at ${b.close}`);
  }
  step("historical data", `${bars.length} one-minute bars of AAPL, last closes ${bars[29].close} volume ${bars[29].volume} count ${bars[29].count}; ${end}`);
}

// Places the stop, trailing and bracket orders from `firstId` on, waits until the stand-in
// reports each, and compares what its wire log says it decoded with what was placed.
async function stopOrders(account, firstId) {
  const contract = { symbol: "AAPL", secType: "STK", exchange: "SMART", currency: "USD" };
  const base = { totalQuantity: 2, account, tif: "GTC", transmit: true };
  const parent = firstId + 4;
  const orders = [
    { ...base, action: "SELL", orderType: "STP", auxPrice: 150.5 },
    { ...base, action: "SELL", orderType: "STP LMT", lmtPrice: 150.25, auxPrice: 150.5, tif: "DAY" },
    { ...base, action: "SELL", orderType: "TRAIL", trailingPercent: 1.5, trailStopPrice: 180.25 },
    { ...base, action: "SELL", orderType: "TRAIL LIMIT", auxPrice: 1.25, trailStopPrice: 180.5, lmtPriceOffset: 0.1,
      ocaGroup: "peer-oca", ocaType: 3 },
    { ...base, action: "BUY", orderType: "LMT", lmtPrice: 100.5, transmit: false },
    { ...base, action: "SELL", orderType: "LMT", lmtPrice: 250.75, parentId: parent, transmit: false },
    { ...base, action: "SELL", orderType: "STP", auxPrice: 90.5, parentId: parent },
  ];
  const ids = orders.map((_, i) => firstId + i);
  const reported = new Set();
  const allReported = peer.waitFor("the stop and bracket orders reported", "orderStatus", (id, status) => {
    if (ids.includes(id) && (status === "Submitted" || status === "PreSubmitted")) reported.add(id);
    return reported.size === ids.length ? true : undefined;
  });
  orders.forEach((o, i) => ib.placeOrder(ids[i], contract, o));
  await allReported;

  const decoded = new Map();
  for (const line of readFileSync(logPath, "utf8").split("\n")) {
    if (!line.includes('"decoded":"PLACE_ORDER"')) continue;
    const { order } = JSON.parse(line);
    decoded.set(order.orderId, order);
  }
  const want = (o) => ({
    symbol: contract.symbol, secType: contract.secType, exchange: contract.exchange, currency: contract.currency,
    action: o.action, totalQuantity: o.totalQuantity, orderType: o.orderType, lmtPrice: o.lmtPrice ?? null,
    auxPrice: o.auxPrice ?? null, tif: o.tif, ocaGroup: o.ocaGroup ?? "", ocaType: o.ocaType ?? 0, account: o.account,
    transmit: o.transmit, parentId: o.parentId ?? 0, trailStopPrice: o.trailStopPrice ?? null,
    trailingPercent: o.trailingPercent ?? null, lmtPriceOffset: o.lmtPriceOffset ?? null,
  });
  orders.forEach((o, i) => {
    const got = decoded.get(ids[i]);
    if (!got) throw new Error(`wire log: no decoded PLACE_ORDER for ${ids[i]}`);
    for (const [field, value] of Object.entries(want(o))) {
      if (got[field] !== value) {
        throw new Error(`order ${ids[i]} (${o.orderType}): tws-sim read ${field} ${JSON.stringify(got[field])}, @stoqey/ib sent ${JSON.stringify(value)}`);
      }
    }
  });
  step("stop orders", orders.map((o, i) => `${ids[i]}:${o.orderType}${o.parentId ? `<${o.parentId}` : ""}`).join(" ") +
    ": every field read as sent");
}

// Collects every tick of `reqId` until each tick type in `wanted` has come at least once.
function ticksOf(reqId, wanted) {
  const seen = new Map();
  const listeners = [];
  const listen = (event, handler) => {
    ib.on(event, handler);
    listeners.push([event, handler]);
  };
  const done = new Promise((resolve, reject) => {
    const check = () => {
      if (wanted.every((t) => seen.has(t))) resolve(seen);
    };
    listen("tickPrice", (id, tickType, price) => {
      if (id !== reqId) return;
      if (typeof price !== "number" || !Number.isFinite(price)) peer.fail(`tick ${tickType} of ${reqId}: price ${price}`);
      seen.set(tickType, price);
      check();
    });
    listen("tickSize", (id, tickType, size) => {
      if (id !== reqId) return;
      seen.set(tickType, number(size, `size tick ${tickType}`));
      check();
    });
    listen("tickString", (id, tickType, value) => {
      if (id !== reqId) return;
      if (!/^[0-9]+$/.test(String(value))) peer.fail(`string tick ${tickType} of ${reqId}: ${value}`);
      seen.set(tickType, value);
      check();
    });
    listen("marketDataType", (id, type) => {
      if (id !== reqId) return;
      seen.set("type", type);
      check();
    });
    listen("tickReqParams", (id, minTick, bbo, permissions) => {
      if (id !== reqId) return;
      seen.set("params", `${number(minTick, "minTick")}/${bbo}/${permissions}`);
      check();
    });
    setTimeout(() => reject(new Error(`timed out waiting for ticks ${wanted.join(",")} of ${reqId}; saw ${[...seen.keys()].join(",")}`)), 5000);
  });
  return done.finally(() => listeners.forEach(([event, handler]) => ib.off(event, handler)));
}

async function marketData() {
  const stock = (symbol) => ({ symbol, secType: "STK", exchange: "SMART", currency: "USD" });
  // Bid size (tick type 0) is left out: @stoqey/ib does not pass on a size tick numbered 0.
  const live = ticksOf(105, ["params", "type", 1, 2, 4, 3, 5, 8, 45]);
  ib.reqMktData(105, stock("AAPL"), "", false, false);
  const l = await live;
  ib.cancelMktData(105);
  if (l.get("type") !== 1) throw new Error(`market data: AAPL type ${l.get("type")}, expected 1 (live)`);
  step("market data live", `AAPL bid ${l.get(1)} ask ${l.get(2)} last ${l.get(4)} volume ${l.get(8)} params ${l.get("params")}`);

  peer.expectedErrors.add(354);
  const refused = peer.waitFor("error 354 for 106", "error", (err, code, reqId) => (code === 354 && reqId === 106 ? true : undefined));
  ib.reqMktData(106, stock("TSLA"), "", false, false);
  await refused;
  step("market data refused", "TSLA live: error 354");

  peer.expectedErrors.add(10167);
  ib.reqMarketDataType(3);
  const delayedNotice = peer.waitFor("error 10167 for 107", "error", (err, code, reqId) => (code === 10167 && reqId === 107 ? true : undefined));
  const delayed = ticksOf(107, ["type", 66, 67, 68, 69, 70, 71, 74, 88]);
  ib.reqMktData(107, stock("TSLA"), "", false, false);
  const [d] = await Promise.all([delayed, delayedNotice]);
  ib.cancelMktData(107);
  if (d.get("type") !== 3) throw new Error(`market data: TSLA type ${d.get("type")}, expected 3 (delayed)`);
  step("market data delayed", `TSLA delayed bid ${d.get(66)} ask ${d.get(67)} last ${d.get(68)}, notice 10167`);

  const closed = ticksOf(108, [1, 2, 4]);
  ib.reqMktData(108, stock("IBM"), "", false, false);
  const c = await closed;
  ib.cancelMktData(108);
  if (c.get(1) !== -1 || c.get(2) !== -1) throw new Error(`market data: IBM bid ${c.get(1)} ask ${c.get(2)}, expected -1`);
  step("market data closed", `IBM bid ${c.get(1)} ask ${c.get(2)} last ${c.get(4)}`);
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
