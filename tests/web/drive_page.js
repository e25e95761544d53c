// Drives a page written by relpack web in headless Chromium, as a person would: waits for
// the installer's faded-in prompt, types the destination (Shift as a key of its own),
// presses the keys to the end, types DIR at DOS's prompt, and reads the installed files back
// from the emulator. Screenshots go to OUT; one JSON line on stdout says what happened.
// Exit 77: Chromium could not start.
//   node drive_page.js URL PROGRAM DESTINATION OUT
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const [url, program, destination, out, labelArea] = process.argv.slice(2);
// Where the prompt writes its label: first column, row, cells (from the screen layout).
const [labelColumn, labelRow, labelCells] = labelArea.split(",").map(Number);
const SKIPPED = 77;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Characters of a destination to physical keys; the shifted ones need Shift held.
function keysOf(text) {
  const plain = { "\\": "Backslash", ".": "Period", "-": "Minus", ";": "Semicolon", " ": "Space" };
  const shifted = { ":": "Semicolon", "_": "Minus" };
  return [...text].map((c) => {
    if (/[A-Z]/.test(c)) return { code: "Key" + c, shift: true };
    if (/[a-z]/.test(c)) return { code: "Key" + c.toUpperCase(), shift: false };
    if (/[0-9]/.test(c)) return { code: "Digit" + c, shift: false };
    if (plain[c]) return { code: plain[c], shift: false };
    if (shifted[c]) return { code: shifted[c], shift: true };
    throw new Error("no key for " + JSON.stringify(c));
  });
}

async function until(what, test, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await sleep(100);
  }
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

async function launch() {
  const executablePath = chromiumPath();
  if (!executablePath) return { why: "no chromium on PATH (or in $CHROMIUM)" };
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "relpack-web-profile-"));
  try {
    const browser = await puppeteer.launch({ executablePath, headless: true, args, userDataDir });
    return { browser, userDataDir };
  } catch (error) {
    fs.rmSync(userDataDir, { recursive: true, force: true });
    return { why: executablePath + " did not start: " + error.message.split("\n")[0] };
  }
}

async function main() {
  const started = await launch();
  if (started.why) {
    console.log("Chromium cannot start here: " + started.why);
    return SKIPPED;
  }
  const { browser, userDataDir } = started;
  const requests = [];
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    page.on("request", (r) => requests.push(r.url()));
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));

    const ci = (fn, ...args) => page.evaluate(fn, ...args);
    const t0 = Date.now();
    await page.goto(url);
    await until("the emulator", () => ci(() => window.relpackWeb !== undefined || window.relpackWebError), 30000);
    const startError = await ci(() => window.relpackWebError || "");
    if (startError) throw new Error(startError);

    // The prompt, fully faded in: the label the prompt writes (blank in the picture) is
    // there, and some pixel is full white (the fade raises the brightest
    // colours last). Cells are 8 pixels wide on DOSBox, 9 on DOSBox-X.
    const promptState = () => ci(async (labelColumn, labelRow, labelCells) => {
      let shot;
      try {
        shot = await window.relpackWeb.screenshot();
      } catch (e) {
        return "no frame yet";
      }
      const cell = shot.width / 80, d = shot.data;
      let label = false, white = false;
      for (let y = (labelRow - 1) * 16; y < labelRow * 16; y++)
        for (let x = (labelColumn - 1) * cell; x < (labelColumn - 1 + labelCells) * cell; x++) {
          const at = (y * shot.width + x) * 4;
          if (d[at] || d[at + 1] || d[at + 2]) label = true;
        }
      for (let at = 0; at < d.length; at += 4)
        if (d[at] === 255 && d[at + 1] === 255 && d[at + 2] === 255) { white = true; break; }
      return `${shot.width}x${shot.height} label ${label} white ${white}`;
    }, labelColumn, labelRow, labelCells);
    const ready = (state) => / label true white true$/.test(state);
    let last = "";
    try {
      await until("the faded-in prompt", async () => ready(last = await promptState()), 30000);
    } catch (error) {
      await page.screenshot({ path: path.join(out, "timeout.png") });
      const state = await ci(async () => [await window.relpackWeb.getRunningProgram(),
        JSON.stringify((await window.relpackWeb.fsTree()).nodes.map((n) => n.name + ":" + n.size))]);
      throw new Error(error.message + " (" + last + "; running " + state.join(", ") + ")");
    }
    const promptMs = Date.now() - t0;
    const width = await ci(() => window.relpackWeb.width());
    await page.screenshot({ path: path.join(out, "prompt.png") });

    const tree = () => ci(async () => (await window.relpackWeb.fsTree()).nodes);
    const named = (nodes, name) => nodes.find((n) => n.name.toUpperCase() === name.toUpperCase());
    const folder = destination.replace(/^[A-Za-z]:\\/, "");

    for (const key of keysOf(destination)) {
      if (key.shift) await page.keyboard.down("ShiftLeft");
      await page.keyboard.press(key.code);
      if (key.shift) await page.keyboard.up("ShiftLeft");
    }
    await page.keyboard.press("Enter");
    // The destination exists: the release information waits for a key.
    await until("the destination folder", async () => named(await tree(), folder), 20000);
    await sleep(300);
    await page.keyboard.press("Space");
    // The temporary payload is erased once every file is written: "done!" waits for a key.
    await until("the end of the installation", async () => !named(await tree(), "TEMPINST.ZOV"), 30000);
    await sleep(500);
    await page.screenshot({ path: path.join(out, "end.png") });
    const running = await ci(() => window.relpackWeb.getRunningProgram());
    await page.keyboard.press("Space");
    await until("DOS's prompt", async () => (await ci(() => window.relpackWeb.getRunningProgram())) !== running, 20000);
    await sleep(500);
    for (const key of keysOf("dir " + folder.toLowerCase())) await page.keyboard.press(key.code);
    await page.keyboard.press("Enter");
    await sleep(800);
    await page.screenshot({ path: path.join(out, "dos-prompt.png") });

    // Every file below C:\ as the emulator holds it, base64 encoded; folders as null.
    const files = {};
    async function walk(nodes, prefix) {
      for (const n of nodes) {
        const name = prefix + n.name;
        if (n.nodes) {
          files[name] = null;
          await walk(n.nodes, name + "/");
        }
        else files[name] = await ci(async (p) => {
          const bytes = await window.relpackWeb.fsReadFile(p);
          let text = "";
          for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
          return btoa(text);
        }, name);
      }
    }
    await walk(await tree(), "");
    console.log(JSON.stringify({ promptMs, width, running, requests, files, errors }));
    return 0;
  } finally {
    await browser.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  }
}

main().then((code) => process.exit(code), (error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
