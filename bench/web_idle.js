// The web page at the installer's prompt, in headless Chromium: how long the emulator (its
// command interface) and the faded-in prompt take from the page's load, then the CPU the browser's processes spend over
// SECONDS while the page waits for a key (as a share of one core), the screen changes the
// page got meanwhile, and whether it rests. One JSON line on stdout.
//   NODE_PATH=build/web-deps/node_modules node bench/web_idle.js URL SECONDS LABEL_COLUMN,LABEL_ROW,LABEL_CELLS
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const [url, seconds = "60", labelArea = "0,0,0"] = process.argv.slice(2);
const [labelColumn, labelRow, labelCells] = labelArea.split(",").map(Number);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Clock ticks of a process and all its descendants.
function ticksOf(root) {
  const children = {};
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      (children[fields[1]] ??= []).push([Number(name), Number(fields[11]) + Number(fields[12])]);
    } catch (e) { /* gone */ }
  }
  let total = 0;
  const walk = (pid) => { for (const [child, ticks] of children[pid] || []) { total += ticks; walk(child); } };
  try {
    const stat = fs.readFileSync(`/proc/${root}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    total += Number(fields[11]) + Number(fields[12]);
  } catch (e) { /* gone */ }
  walk(String(root));
  return total;
}

async function main() {
  const executablePath = process.env.CHROMIUM || "/usr/bin/chromium";
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "relpack-idle-profile-"));
  const browser = await puppeteer.launch({ executablePath, headless: true, args, userDataDir });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    const t0 = Date.now();
    await page.goto(url);
    const ci = (fn, ...a) => page.evaluate(fn, ...a);
    for (let end = Date.now() + 30000; !(await ci(() => window.relpackWeb !== undefined)); await sleep(20))
      if (Date.now() > end) throw new Error("no emulator");
    const emulatorMs = Date.now() - t0;
    const ready = () => ci(async (column, row, cells) => {
      let shot;
      try { shot = await window.relpackWeb.screenshot(); } catch (e) { return false; }
      const cell = shot.width / 80, d = shot.data;
      let label = false, white = false;
      for (let y = (row - 1) * 16; y < row * 16; y++)
        for (let x = (column - 1) * cell; x < (column - 1 + cells) * cell; x++)
          if (d[(y * shot.width + x) * 4]) label = true;
      for (let at = 0; at < d.length; at += 4)
        if (d[at] === 255 && d[at + 1] === 255 && d[at + 2] === 255) { white = true; break; }
      return label && white;
    }, labelColumn, labelRow, labelCells);
    for (let end = Date.now() + 30000; !(await ready()); await sleep(20))
      if (Date.now() > end) throw new Error("no faded-in prompt");
    const promptMs = Date.now() - t0;
    await ci(() => { window.framesSeen = 0; window.relpackWeb.events().onFrame(() => window.framesSeen++); });
    const hz = 100;  // clock ticks a second on Linux
    const before = ticksOf(browser.process().pid), start = Date.now();
    await sleep(Number(seconds) * 1000);
    const ticks = ticksOf(browser.process().pid) - before, took = (Date.now() - start) / 1000;
    const state = await ci(() => ({ frames: window.framesSeen, resting: window.relpackWebResting === true }));
    console.log(JSON.stringify({ emulatorMs, promptMs, seconds: took, cpuPercent: Math.round(ticks / hz / took * 1000) / 10, ...state }));
  } finally {
    await browser.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (e) => { console.error(e.stack || String(e)); process.exit(1); });
