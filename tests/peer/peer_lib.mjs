// Shared by the peer scripts: connecting @stoqey/ib to a TWS stand-in and waiting for its
// events with a deadline, failing loudly on any decoding trouble the client reports.
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);

export function loadClient() {
  try {
    return require("@stoqey/ib");
  } catch (e) {
    console.error(`@stoqey/ib is not installed under ${new URL(".", import.meta.url).pathname}node_modules (run scripts/install-deps.sh): ${e.message}`);
    process.exit(77);
  }
}

// The texts @stoqey/ib uses when a message does not decode as it expects.
const decodingTrouble = /Decoding error|Underrun error|No parser implementation|unprocessed data|Unsupported Version|out of date/;

export class Peer {
  constructor(host, port, clientId) {
    const { IBApi } = loadClient();
    this.ib = new IBApi({ host, port, clientId });
    this.failures = [];
    this.expectedErrors = new Set();  // codes a step is waiting for
    this.ib.on("error", (err, code, reqId) => {
      const text = `${err && err.message ? err.message : err} (code ${code}, id ${reqId})`;
      if (decodingTrouble.test(text)) {
        this.fail(`decoding error reported by @stoqey/ib: ${text}`);
      } else if (!this.expectedErrors.has(code)) {
        this.fail(`unexpected error: ${text}`);
      }
    });
  }

  fail(message) {
    console.error(`FAIL ${message}`);
    this.failures.push(message);
    if (this.rejectCurrent) this.rejectCurrent(new Error(message));
  }

  // Resolves with the value `collect` returns once it returns something other than undefined,
  // fed with every `event` the client emits; rejects after timeoutMs or on the first failure.
  waitFor(what, event, collect, timeoutMs = 5000) {
    return new Promise((resolve, reject) => {
      const listener = (...args) => {
        let result;
        try {
          result = collect(...args);
        } catch (e) {
          finish();
          reject(e);
          return;
        }
        if (result !== undefined) {
          finish();
          resolve(result);
        }
      };
      const timer = setTimeout(() => {
        finish();
        reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}`));
      }, timeoutMs);
      const finish = () => {
        clearTimeout(timer);
        this.ib.off(event, listener);
        this.rejectCurrent = undefined;
      };
      this.rejectCurrent = (e) => {
        finish();
        reject(e);
      };
      this.ib.on(event, listener);
    });
  }

  // Connects and waits for both the next valid id and a non-empty account list.
  async connect() {
    let nextId;
    let accounts;
    const ready = new Promise((resolve, reject) => {
      const check = () => {
        if (nextId !== undefined && accounts !== undefined) resolve();
      };
      this.ib.once("nextValidId", (id) => {
        nextId = id;
        check();
      });
      this.ib.once("managedAccounts", (list) => {
        accounts = String(list).split(",").filter((a) => a.length > 0);
        check();
      });
      this.ib.once("disconnected", () => reject(new Error("connection closed before the API was ready")));
      setTimeout(() => reject(new Error("timed out after 5000 ms waiting for nextValidId and managedAccounts")), 5000);
      this.rejectCurrent = reject;
    });
    this.ib.connect();
    await ready;
    this.rejectCurrent = undefined;
    return { nextId, accounts, serverVersion: this.ib.serverVersion };
  }

  disconnect() {
    this.ib.disconnect();
  }
}

export function number(value, what) {
  const n = typeof value === "object" && value !== null && "toNumber" in value ? value.toNumber() : Number(value);
  if (!Number.isFinite(n)) throw new Error(`${what} is not a number: ${value}`);
  return n;
}

export function parseArgs() {
  const [host, portText, logPath] = process.argv.slice(2);
  const port = Number(portText);
  if (!host || !Number.isInteger(port) || port <= 0) {
    console.error(`usage: ${process.argv[1]} HOST PORT`);
    process.exit(2);
  }
  return { host, port, logPath };
}
