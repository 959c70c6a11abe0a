// A browser that keeps the camera page open (it reloads its picture by itself) while PTZ
// nudges ("/left") go out, two at a time, one after another, until the server goes away:
//   node web_poll.mjs BASE_URL USER PASSWORD [LIMIT_SECONDS]
// Prints "web_poll: polling" once pictures have arrived and nudges have been answered, so
// that the caller can stop the server with both under way. Exit code 0 when the server went
// away (a refused or broken connection) or on SIGTERM / SIGINT; 1 on a fault (a nudge not
// carried out before "polling", a 4xx answer at any time) or when the server is still there
// after LIMIT_SECONDS (default 60).

import { Failure, launchChromium, run } from './chromium.mjs';

const [base, user, password, limitArg] = process.argv.slice(2);
if (!password) {
  console.error('usage: node web_poll.mjs BASE_URL USER PASSWORD [LIMIT_SECONDS]');
  process.exit(2);
}
const root = base.replace(/\/+$/, '');
const limitMs = (Number(limitArg) || 60) * 1000;

let stopped = false;
for (const signal of ['SIGTERM', 'SIGINT'])
  process.on(signal, () => {
    stopped = true;
    console.log(`web_poll: ${signal}`);
    process.exit(0);
  });

// A request that ended without an answer: the server is gone (or going).
const connectionLost = (error) =>
  /ECONNREFUSED|ECONNRESET|EPIPE|socket hang up|other side closed|ERR_CONNECTION|ERR_EMPTY_RESPONSE/i.test(
    String(error && error.message),
  );

run('web_poll', async () => {
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ httpCredentials: { username: user, password } });
    const page = await context.newPage();
    let pictures = 0;
    page.on('response', (r) => new URL(r.url()).pathname === '/frame.jpg' && r.status() === 200 && ++pictures);
    const picture = page.waitForResponse(
      (r) => new URL(r.url()).pathname === '/frame.jpg' && r.status() === 200,
      { timeout: 15000 },
    );
    const opened = await page.goto(`${root}/`, { waitUntil: 'load', timeout: 15000 });
    if (!opened || opened.status() !== 200)
      throw new Failure(`${root}/ answered ${opened ? opened.status() : 'nothing'}`);
    await picture;

    const statuses = new Map();
    let nudges = 0;
    let announced = false;
    let gone = null;
    const nudger = async () => {
      while (!stopped && !gone) {
        try {
          const r = await context.request.get(`${root}/left`, { timeout: 10000, maxRedirects: 0 });
          statuses.set(r.status(), (statuses.get(r.status()) || 0) + 1);
          await r.dispose();
          // Until the caller may stop the server every nudge must go through; after that a
          // nudge that waited for the desktop when the shutdown came may be refused (5xx).
          if (!announced && r.status() >= 400) throw new Failure(`a nudge was answered ${r.status()}`);
          // Under way on both sides: the page has reloaded its picture, a few nudges went through.
          if (!announced && ++nudges >= 4 && pictures >= 2) {
            announced = true;
            console.log('web_poll: polling');
          }
        } catch (error) {
          if (!connectionLost(error)) throw error;
          gone = error.message.split('\n')[0];
        }
      }
    };
    const limit = new Promise((_, reject) =>
      setTimeout(() => reject(new Failure(`the server was still there after ${limitMs / 1000} s`)), limitMs).unref(),
    );
    await Promise.race([Promise.all([nudger(), nudger()]), limit]);
    const counts = [...statuses].map(([status, n]) => `${n} x ${status}`).join(', ');
    console.log(`web_poll: the server went away (${gone}); nudges answered: ${counts || 'none'}`);
    const refused = [...statuses].filter(([status]) => status >= 400 && status < 500);
    if (refused.length > 0) throw new Failure(`nudges were refused: ${counts}`);
  } finally {
    await browser.close().catch(() => {});
  }
});
