// Starts Debian's Chromium headless through playwright-core; Playwright never downloads a
// browser here. The browser: $ORVANTA_CHROMIUM, else chromium on PATH, else /usr/bin/chromium.

import { accessSync, constants } from 'node:fs';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';

export function chromiumPath() {
  if (process.env.ORVANTA_CHROMIUM) return process.env.ORVANTA_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    if (!dir) continue;
    const candidate = join(dir, 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  return '/usr/bin/chromium';
}

// Nothing but the page under test goes on the network: no first-run pages, no updates, no
// sync, no QUIC. launch() gives every browser a fresh profile of its own in a temporary
// folder (its --user-data-dir) and removes it at close.
export async function launchChromium() {
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  // Chromium's sandbox does not start as root (CI); Playwright passes this itself as well.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args, timeout: 30000 });
}

export class Failure extends Error {}

// Runs main(); exit code 0 when it returns, 1 with the reason when it throws.
export function run(name, main) {
  main().then(
    () => process.exit(0),
    (error) => {
      console.error(`${name}: FAILED: ${error instanceof Failure ? error.message : error.stack || error}`);
      process.exit(1);
    },
  );
}
