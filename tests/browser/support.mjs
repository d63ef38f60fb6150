// Starts the application in a throw-away folder and drives headless Chromium against it.
import { spawn } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const buildDir = path.resolve(repoRoot, process.env.WEBAPP_BUILD_DIR ?? 'build');
const webapp = path.join(buildDir, 'webapp');
export const screenshotDir = path.join(buildDir, 'screenshots');
const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

const kStartTimeoutMs = 10000;

function FreePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function CanConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// Copies the repository's views/ and static/ into a fresh folder (leaving out the view paths in
// `withoutViews`), writes conf/app.conf for a free loopback port, starts the executable there and
// waits until it accepts connections. Returns { url, stop() }; stop() ends the process and removes
// the folder.
export async function StartApp({ runMode, withoutViews = [] } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'webapp-browser-'));
  cpSync(path.join(repoRoot, 'views'), path.join(dir, 'views'), { recursive: true });
  cpSync(path.join(repoRoot, 'static'), path.join(dir, 'static'), { recursive: true });
  for (const view of withoutViews) rmSync(path.join(dir, 'views', view));
  const port = await FreePort();
  const conf = [`HTTPAddr = 127.0.0.1`, `HTTPPort = ${port}`];
  if (runMode) conf.push(`RunMode = ${runMode}`);
  mkdirSync(path.join(dir, 'conf'));
  writeFileSync(path.join(dir, 'conf', 'app.conf'), conf.join('\n') + '\n');

  const env = { ...process.env };
  delete env.PERGOLA_RUNMODE;
  const child = spawn(webapp, [], { cwd: dir, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  let exited = null;
  child.on('exit', (code, signal) => { exited = signal ?? code; });
  child.on('error', (error) => { exited = error.message; });

  const stop = async () => {
    if (exited === null) {
      const gone = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await gone;
    }
    rmSync(dir, { recursive: true, force: true });
  };
  const deadline = Date.now() + kStartTimeoutMs;
  while (!(await CanConnect(port))) {
    if (exited !== null || Date.now() > deadline) {
      await stop();
      throw new Error(`${webapp} did not start (${exited ?? 'timed out'}):\n${output}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return { url: `http://127.0.0.1:${port}`, stop };
}

// Launches headless Chromium with a profile folder of its own. Returns { context, close() }.
export async function LaunchBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), 'webapp-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1024, height: 640 },
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run',
      '--disable-quic', '--disable-component-update', '--disable-sync',
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Chromium looks for /favicon.ico by itself on pages that link no icon (the error pages, the
// plain-text echo). While the site ships no such file that lookup ends in a 404 notice.
const shipsFaviconIco = ['favicon.ico', 'static/favicon.ico']
  .some((file) => existsSync(path.join(repoRoot, file)));

// Opens a new tab that records console errors and uncaught page errors in `page.problems`, as
// "console: <text> [<url>]". A document answered with an error status is reported by Chromium as
// a failed load of its own URL; pass `status` to accept that one line for the page's own answer.
export async function OpenPage(context) {
  const page = await context.newPage();
  page.problems = [];
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const { url } = message.location();
    if (!shipsFaviconIco && new URL(url).pathname === '/favicon.ico') return;
    page.problems.push(`console: ${message.text()} [${url}]`);
  });
  page.on('pageerror', (error) => page.problems.push(`page error: ${error.message}`));
  return page;
}

// The recorded problems of `page`, less the notice of its own document's error status.
export function ProblemsBesidesStatus(page, status) {
  const own = `console: Failed to load resource: the server responded with a status of ${status} `;
  return page.problems.filter((p) => !(p.startsWith(own) && p.endsWith(`[${page.url()}]`)));
}

export async function Screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: path.join(screenshotDir, `${name}.png`), fullPage: true });
}
