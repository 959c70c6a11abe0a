// A user's visit to the program's web pages in headless Chromium:
//   node web_access.mjs BASE_URL ADMIN_USER ADMIN_PASSWORD CAMERA_TITLE SCREENSHOT.png
// The camera page behind the first challenge, its links, a picture that changes with the
// camera, monitoring switched on from the page, a full-page screenshot, the logoff and the
// challenge after it. Exit code 0 when all of it holds, 1 with the first fault otherwise.
// Every wait has a time limit; none sleeps.

import { createHash } from 'node:crypto';
import { Failure, launchChromium, run } from './chromium.mjs';

const [base, user, password, title, screenshot] = process.argv.slice(2);
if (!screenshot) {
  console.error('usage: node web_access.mjs BASE_URL ADMIN_USER ADMIN_PASSWORD CAMERA_TITLE SCREENSHOT.png');
  process.exit(2);
}
const root = base.replace(/\/+$/, '');
const step = (text) => console.log(`web_access: ${text}`);

// Waits for the values that add() receives: wait() resolves once test(value, state) holds
// for one of the values that come after it, and fails after ms.
function watcher(test) {
  const waiters = new Set();
  return {
    add(value) {
      for (const w of [...waiters]) if (test(value, w.state)) w.done();
    },
    wait(ms, what, state = {}) {
      return new Promise((resolve, reject) => {
        const w = { state };
        const timer = setTimeout(() => {
          waiters.delete(w);
          reject(new Failure(`${what} within ${ms / 1000} s`));
        }, ms);
        w.done = () => {
          clearTimeout(timer);
          waiters.delete(w);
          resolve(state);
        };
        waiters.add(w);
      });
    },
  };
}

run('web_access', async () => {
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({
      httpCredentials: { username: user, password },
      viewport: { width: 1000, height: 800 },
    });
    const page = await context.newPage();

    // Picture requests under way.
    let pending = 0;
    const quiet = watcher(() => pending === 0);
    const isPicture = (request) => new URL(request.url()).pathname === '/frame.jpg';
    page.on('request', (r) => isPicture(r) && ++pending);
    for (const event of ['requestfinished', 'requestfailed'])
      page.on(event, (r) => isPicture(r) && (--pending, quiet.add()));
    // The pictures' bytes, as the page received them.
    const pictures = watcher((digest, state) => {
      state.seen ??= new Set();
      state.seen.add(digest);
      return state.seen.size >= state.want;
    });
    page.on('response', async (response) => {
      if (new URL(response.url()).pathname !== '/frame.jpg' || response.status() !== 200) return;
      try {
        const body = await response.body();
        const jpeg = body.length > 2 && body[0] === 0xff && body[1] === 0xd8;
        pictures.add(jpeg ? createHash('sha1').update(body).digest('hex') : `not a JPEG (${body.length} bytes)`);
      } catch {
        // the page went on before the body was read
      }
    });

    // The very first request is challenged; the browser answers with the credentials.
    step(`open ${root}/`);
    const opened = await page.goto(`${root}/`, { waitUntil: 'load', timeout: 15000 });
    if (!opened || opened.status() !== 200)
      throw new Failure(`${root}/ answered ${opened ? opened.status() : 'nothing'} after the browser's retry`);
    if (new URL(page.url()).pathname + new URL(page.url()).search !== '/camera?id=0')
      throw new Failure(`/ led to ${page.url()}, not /camera?id=0`);
    // The program challenges the very first request whatever it carries: the browser got in,
    // so it answered the challenge with the credentials by itself (Chromium does not report
    // that 401 to the page; the challenge after the logoff is checked from outside below).
    const header = (await page.locator('.headerapp').first().textContent({ timeout: 5000 })) || '';
    if (!header.includes(title)) throw new Failure(`the header cell says "${header.trim()}", not "${title}"`);
    const cameraLink = await page.evaluate(() => {
      const a = [...document.querySelectorAll('a')].find((e) => /(^|\/)camera\?id=0$/.test(e.getAttribute('href')));
      return a ? { text: a.textContent, after: a.nextSibling ? a.nextSibling.textContent : '' } : null;
    });
    if (!cameraLink) throw new Failure('no link to /camera?id=0 on the page');
    if (!cameraLink.after.startsWith(' | '))
      throw new Failure(`the link to /camera?id=0 is followed by "${cameraLink.after}", not " | "`);
    for (const path of ['/left', '/up', '/down', '/right', '/monitoring', '/recording', '/logoff'])
      if ((await page.locator(`a[href="${path}"]`).count()) === 0) throw new Failure(`no link to ${path}`);
    step(`camera page: "${header.trim()}", camera link "${cameraLink.text}" followed by " | "`);

    // The page reloads its picture by itself; the first may be the "Connecting..." picture,
    // so two different pictures after it show the camera moving.
    await pictures.wait(10000, 'no picture arrived', { want: 1 });
    const moving = await pictures.wait(8000, 'the picture did not change twice', { want: 3 });
    step(`the picture changes: ${moving.seen.size} different pictures`);

    // Monitoring from the page; the link then offers to stop it.
    await page.getByRole('link', { name: 'Start Monitoring', exact: true }).click({ timeout: 5000 });
    const stop = page.getByRole('link', { name: 'Stop Monitoring', exact: true });
    try {
      await stop.waitFor({ timeout: 5000 });
    } catch {
      // The switch reaches the desktop's camera a moment after the answer: the page again.
      await page.goto(`${root}/camera?id=0`, { waitUntil: 'load', timeout: 10000 });
      await stop.waitFor({ timeout: 5000 }).catch(() => {
        throw new Failure('after "Start Monitoring" the page offers no "Stop Monitoring"');
      });
    }
    step('monitoring started from the page');

    // The screenshot shows the page with a picture taken after the switch in it (the page
    // that answered the switch may still show the picture from before it).
    await pictures.wait(8000, 'no new picture after the switch', { want: 2 });
    await page.waitForFunction(
      () => {
        const img = document.getElementById('img');
        return img && img.complete && img.naturalWidth > 0;
      },
      null,
      { timeout: 10000 },
    );
    await page.screenshot({ path: screenshot, fullPage: true, timeout: 10000 });
    step(`screenshot ${screenshot}`);

    // No picture request may reach the server after the logoff: it would take the challenge
    // that the check below expects. New ones are stopped here, and those under way finish.
    await page.route('**/frame.jpg*', (route) => route.abort());
    if (pending > 0) await quiet.wait(5000, 'the picture requests under way did not finish');
    await page.getByRole('link', { name: 'Logoff', exact: true }).click({ timeout: 5000 });
    await page.waitForFunction(() => document.body && document.body.innerText.includes('Logged out'), null, {
      timeout: 5000,
    });
    step('logged out');

    // After the logoff the next request is challenged once, even with valid credentials.
    const authorization = `Basic ${Buffer.from(`${user}:${password}`).toString('base64')}`;
    const ask = () =>
      fetch(`${root}/camera?id=0`, { headers: { authorization }, signal: AbortSignal.timeout(10000) });
    const first = await ask();
    await first.arrayBuffer();
    if (first.status !== 401) throw new Failure(`the first request after the logoff answered ${first.status}, not 401`);
    const realm = first.headers.get('www-authenticate') || '';
    if (!/realm="mydomain"/.test(realm)) throw new Failure(`the challenge names no realm "mydomain": "${realm}"`);
    const second = await ask();
    await second.arrayBuffer();
    if (second.status !== 200) throw new Failure(`the retry after the challenge answered ${second.status}, not 200`);
    await page.unroute('**/frame.jpg*');
    const back = await page.goto(`${root}/camera?id=0`, { waitUntil: 'load', timeout: 15000 });
    if (!back || back.status() !== 200)
      throw new Failure(`the browser's way back answered ${back ? back.status() : 'nothing'}, not 200`);
    step('challenged once after the logoff (realm "mydomain"), then back in');
    await context.close();
  } finally {
    await browser.close();
  }
});
