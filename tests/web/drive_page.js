// Drives a page written by relpack web in headless Chromium, as a person would: waits for
// the installer's faded-in prompt and for the page to rest there (and again at "done!"),
// types the destination, presses the keys to the end,
// types DIR at DOS's prompt, and reads the installed files back from the emulator. WAY is
// how the person types:
//   us     key events of a US keyboard (Shift as a key of its own)
//   de     the key events a German layout sends (key and code as it sends them, Shift and
//          AltGr held where it needs them; AltGr as Windows reports it, Ctrl with Alt),
//          with a typo through a dead key and its deletion
//   touch  a phone (390x844, touch): a tap on "Type here", then only what a phone's
//          keyboard sends: key events that carry no code, and text, composition, deletion
//          and line breaks as input events; the Enter button. The layout is measured in
//          portrait and in landscape.
//   message  opens URL and reads the message the page shows instead of the screen
//   batch    types nothing: waits until the folder's own batch (in its dosbox.conf) has
//            written DONE.TXT, then gives back the files named in DESTINATION (commas
//            between them) as the emulator holds them
// Screenshots go to OUT; one JSON line on stdout says what happened.
// Exit 77: Chromium could not start.
//   node drive_page.js WAY URL DESTINATION OUT LABEL_COLUMN,LABEL_ROW,LABEL_CELLS
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const [way, url, destination, out, labelArea = "0,0,0"] = process.argv.slice(2);
// Where the prompt writes its label: first column, row, cells (from the screen layout).
const [labelColumn, labelRow, labelCells] = labelArea.split(",").map(Number);
const SKIPPED = 77;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Characters of a destination to US physical keys; the shifted ones need Shift held.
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

// Characters to the keys of a German (QWERTZ) layout: key, code and Windows key number;
// what it needs held: Shift, or AltGr.
function germanKeysOf(text) {
  const keys = { ":": ["Period", 190, "shift"], "\\": ["Minus", 219, "altgr"], " ": ["Space", 32],
    ".": ["Period", 190], "-": ["Slash", 189], "_": ["Slash", 189, "shift"] };
  return [...text].map((c) => {
    const swapped = { Y: "Z", Z: "Y" }[c.toUpperCase()];
    if (/[A-Za-z]/.test(c)) {
      const letter = swapped || c.toUpperCase();
      return { key: c, code: "Key" + letter, vk: letter.charCodeAt(0), held: c === c.toUpperCase() ? "shift" : null };
    }
    if (/[0-9]/.test(c)) return { key: c, code: "Digit" + c, vk: c.charCodeAt(0), held: null };
    if (!keys[c]) throw new Error("no German key for " + JSON.stringify(c));
    const [code, vk, held = null] = keys[c];
    return { key: c, code, vk, held };
  });
}

// The typing of each way: text, Enter, and "a key" (where the installer waits for one).
function typist(page, session) {
  const dispatch = (params) => session.send("Input.dispatchKeyEvent", params);
  if (way === "us") return {
    async text(text) {
      for (const key of keysOf(text)) {
        if (key.shift) await page.keyboard.down("ShiftLeft");
        await page.keyboard.press(key.code);
        if (key.shift) await page.keyboard.up("ShiftLeft");
      }
    },
    enter: () => page.keyboard.press("Enter"),
    anyKey: () => page.keyboard.press("Space"),
  };
  if (way === "de") {
    const SHIFT = 8, CTRL = 2, ALT = 1;
    const shift = { key: "Shift", code: "ShiftLeft", windowsVirtualKeyCode: 16, location: 1 };
    const control = { key: "Control", code: "ControlLeft", windowsVirtualKeyCode: 17, location: 1 };
    const altGr = { key: "AltGraph", code: "AltRight", windowsVirtualKeyCode: 18, location: 2 };
    const press = async (key) => {
      await dispatch({ type: "keyDown", ...key, ...(key.text ? { unmodifiedText: key.text } : {}) });
      await dispatch({ type: "keyUp", ...key, text: undefined });
    };
    const german = {
      // All but the last two characters, then a typo through the dead circumflex (the
      // key left of 1, then Space: one "^") and its deletion, then the rest.
      async text(text) {
        await german.keys(text.slice(0, -2));
        await press({ key: "Dead", code: "Backquote", windowsVirtualKeyCode: 220 });
        await press({ key: "^", code: "Space", windowsVirtualKeyCode: 32, text: "^" });
        await press({ key: "Backspace", code: "Backspace", windowsVirtualKeyCode: 8 });
        await german.keys(text.slice(-2));
      },
      async keys(text) {
        for (const k of germanKeysOf(text)) {
          let modifiers = 0;
          if (k.held === "shift") {
            await dispatch({ type: "rawKeyDown", ...shift, modifiers: modifiers = SHIFT });
          } else if (k.held === "altgr") {
            await dispatch({ type: "rawKeyDown", ...control, modifiers: modifiers = CTRL });
            await dispatch({ type: "rawKeyDown", ...altGr, modifiers: modifiers = CTRL | ALT });
          }
          const key = { key: k.key, code: k.code, windowsVirtualKeyCode: k.vk, modifiers };
          await dispatch({ type: "keyDown", ...key, text: k.key, unmodifiedText: k.key });
          await dispatch({ type: "keyUp", ...key });
          if (k.held === "shift") {
            await dispatch({ type: "keyUp", ...shift, modifiers: 0 });
          } else if (k.held === "altgr") {
            await dispatch({ type: "keyUp", ...altGr, modifiers: CTRL });
            await dispatch({ type: "keyUp", ...control, modifiers: 0 });
          }
        }
      },
      async enter() {
        const key = { key: "Enter", code: "Enter", windowsVirtualKeyCode: 13 };
        await dispatch({ type: "keyDown", ...key, text: "\r" });
        await dispatch({ type: "keyUp", ...key });
      },
      anyKey: () => german.keys(" "),
    };
    return german;
  }
  // A phone's keyboard: each change comes with a key event that names no key and no code.
  const unidentified = { key: "Unidentified", code: "", windowsVirtualKeyCode: 229 };
  async function edit(change) {
    await dispatch({ type: "rawKeyDown", ...unidentified });
    await change();
    await dispatch({ type: "keyUp", ...unidentified });
  }
  const command = (name) => edit(() => page.evaluate((n) => document.execCommand(n), name));
  return {
    // All but the last two characters as plain text; the rest composed the way a
    // predicting keyboard shows a word as it grows, then committed; with a typo and
    // its deletion on the way.
    async text(text) {
      const head = text.slice(0, -2), tail = text.slice(-2);
      if (head) await edit(() => session.send("Input.insertText", { text: head }));
      await edit(() => session.send("Input.insertText", { text: "x" }));
      await command("delete");
      for (let i = 1; i <= tail.length; i++)
        await edit(() => session.send("Input.imeSetComposition", { text: tail.slice(0, i), selectionStart: i, selectionEnd: i }));
      await edit(() => session.send("Input.insertText", { text: tail }));
    },
    enter: () => page.tap("#enter"),
    lineBreak: () => command("insertLineBreak"),
    // What Chrome on Android hands a text box for the keyboard's Enter (CDP cannot make a
    // trusted one): a cancelable beforeinput of a line break.
    beforeInputLineBreak: () => edit(() => page.evaluate(() => document.getElementById("type-box").dispatchEvent(
      new InputEvent("beforeinput", { inputType: "insertLineBreak", cancelable: true, bubbles: true })))),
    anyKey: () => edit(() => session.send("Input.insertText", { text: " " })),
  };
}

// Where the screen, the controls and the line below them lie, and whether the page
// scrolls sideways.
function measureLayout(page) {
  return page.evaluate(() => {
    const box = (id) => {
      const e = document.getElementById(id);
      if (!e) return null;
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height, bottom: r.bottom, right: r.right };
    };
    return { width: window.innerWidth, height: window.innerHeight,
      scrollWidth: document.documentElement.scrollWidth, screen: box("screen"), keys: box("keys"),
      typeHere: box("type-here"), about: box("about") };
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
    const touch = way === "touch";
    await page.setViewport(touch ? { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 }
      : { width: 1280, height: 900 });
    page.on("request", (r) => requests.push(r.url()));
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    // Every key event the page gets, as it gets it.
    await page.evaluateOnNewDocument(() => {
      window.keyEventsSeen = [];
      for (const type of ["keydown", "keyup"])
        window.addEventListener(type, (e) => window.keyEventsSeen.push({ type, key: e.key, code: e.code }), true);
    });
    const session = await page.createCDPSession();

    if (way === "message") {
      await page.goto(url);
      const message = await until("the page's message", () => page.evaluate(() => {
        const m = document.getElementById("message");
        return m && !m.hidden && m.innerText;
      }), 30000);
      await page.screenshot({ path: path.join(out, "message.png") });
      const layout = await measureLayout(page);
      console.log(JSON.stringify({ message, layout, requests, errors }));
      return 0;
    }

    const ci = (fn, ...args) => page.evaluate(fn, ...args);
    const t0 = Date.now();
    await page.goto(url);
    await until("the emulator", () => ci(() => window.relpackWeb !== undefined || window.relpackWebError), 30000);
    const startError = await ci(() => window.relpackWebError || "");
    if (startError) throw new Error(startError);

    if (way === "batch") {
      const names = () => ci(async () => (await window.relpackWeb.fsTree()).nodes.map((n) => n.name));
      let timedOut = false;
      try {
        await until("DONE.TXT", async () => (await names()).includes("DONE.TXT"), 60000);
      } catch (error) {
        timedOut = true;
      }
      await page.screenshot({ path: path.join(out, "batch.png") });
      const files = {};
      for (const name of destination.split(",")) {
        if (!(await names()).includes(name)) continue;
        files[name] = await ci(async (p) => String.fromCharCode(...(await window.relpackWeb.fsReadFile(p))), name);
      }
      console.log(JSON.stringify({ timedOut, names: await names(), files, requests, errors }));
      return 0;
    }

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
    // While it waits for a key with nothing new on the screen, the page rests (the
    // emulator paused); what is typed next must still arrive whole.
    const rests = () => until("the page to rest", () => ci(() => window.relpackWebResting === true), 15000);
    await rests();
    const width = await ci(() => window.relpackWeb.width());
    await page.screenshot({ path: path.join(out, "prompt.png") });
    const layouts = [await measureLayout(page)];
    // Every key event the page hands the emulator, in order (passed on unchanged).
    await ci(() => {
      const emulator = window.relpackWeb, send = emulator.sendKeyEvent.bind(emulator);
      window.keysSent = [];
      emulator.sendKeyEvent = (key, pressed) => { window.keysSent.push([key, pressed]); send(key, pressed); };
    });
    const typing = typist(page, session);
    if (touch) {
      await page.setViewport({ width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
      await sleep(300);
      layouts.push(await measureLayout(page));
      await page.screenshot({ path: path.join(out, "landscape.png") });
      await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
      await sleep(300);
      await page.tap("#type-here");
      if (!(await ci(() => document.activeElement === document.getElementById("type-box"))))
        throw new Error("a tap on Type here did not focus the text box");
    }

    const tree = () => ci(async () => (await window.relpackWeb.fsTree()).nodes);
    const named = (nodes, name) => nodes.find((n) => n.name.toUpperCase() === name.toUpperCase());
    const folder = destination.replace(/^[A-Za-z]:\\/, "");

    await typing.text(destination);
    await (typing.lineBreak || typing.enter)();
    // The destination exists: the release information waits for a key.
    await until("the destination folder", async () => named(await tree(), folder), 20000).catch(async (error) => {
      await page.screenshot({ path: path.join(out, "timeout.png") });
      throw error;
    });
    await sleep(300);
    await (touch ? typing.enter() : typing.anyKey());
    // The temporary payload is erased once every file is written: "done!" waits for a key.
    await until("the end of the installation", async () => !named(await tree(), "TEMPINST.ZOV"), 30000);
    await rests();
    await page.screenshot({ path: path.join(out, "end.png") });
    const running = await ci(() => window.relpackWeb.getRunningProgram());
    await typing.anyKey();
    await until("DOS's prompt", async () => (await ci(() => window.relpackWeb.getRunningProgram())) !== running, 20000);
    await sleep(500);
    await typing.text("dir " + folder.toLowerCase());
    await (typing.beforeInputLineBreak || typing.enter)();
    await sleep(800);
    await page.screenshot({ path: path.join(out, "dos-prompt.png") });
    const keyEvents = await ci(() => window.keyEventsSeen);
    const keysSent = await ci(() => window.keysSent);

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
    console.log(JSON.stringify({ promptMs, width, running, requests, files, errors, layouts, keyEvents, keysSent }));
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
