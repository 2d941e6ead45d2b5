// Plays the caller of the sample node in headless Chromium through the
// browser page of `doordrv --web`: a whole verification, one screenshot per
// screen.  Prints one line per step; the screen's text when a wait fails.
//   usage: node web_caller.cjs URL SHOT_DIR    (NODE_PATH: the build's web/node_modules)
'use strict';
const path = require('path');
const { chromium } = require('playwright-core');

const [url, shotDir] = process.argv.slice(2);
const kStepMs = 120000;  // the callback alone takes about a minute

async function main() {
  const browser = await chromium.launch({
    executablePath: process.env.TORNIQ_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    await page.goto(url);
    const screen = () => page.evaluate(() => window.torniqScreen().join('\n'));

    // Waits until the screen shows `text` (and, when given, no longer
    // `gone`), then saves the picture of the terminal.
    let shot = 0;
    async function waitFor(name, text, gone) {
      const deadline = Date.now() + kStepMs;
      for (;;) {
        const now = await screen();
        if (now.includes(text) && !(gone && now.includes(gone))) break;
        if (Date.now() > deadline) {
          throw new Error(`no "${text}" on the screen for ${name}; it shows:\n${now}`);
        }
        await page.waitForTimeout(100);
      }
      await page.waitForTimeout(300);  // the rest of the screen
      shot += 1;
      const file = path.join(shotDir, `web-caller-${String(shot).padStart(2, '0')}-${name}.png`);
      await page.locator('main').screenshot({ path: file });
      console.log(`screen ${name}: ${file}`);
      return screen();
    }
    const type = (keys) => page.keyboard.type(keys);
    const enter = () => page.keyboard.press('Enter');

    await waitFor('title', 'RETURN]');
    await enter();
    await waitFor('intro', 'Welcome to the Sample Node');  // intro.txt below the title
    await enter();
    await waitFor('number', '(Q)uit:');
    await type('C');
    await waitFor('dial-form', 'Choose (1-3):');
    await type('2');
    const notice = await waitFor('hang-up-notice', '(Q)uit:', 'Choose (1-3):');
    console.log('notice row 1: ' + notice.split('\n')[0]);
    await type('C');
    await waitFor('callback', 'CONNECT');
    await waitFor('password', 'Password:');
    await type('secret');
    await enter();
    await waitFor('end', 'NO CARRIER', 'Password:');
    console.log('line: ' + await page.evaluate(() => window.torniqLine()));
  } finally {
    await browser.close();
  }
}

main().then(() => console.log('caller done'), (e) => {
  console.error(e.message);
  process.exit(1);
});
