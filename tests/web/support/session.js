// A standalone server with a browser signed in through its access link: what most
// journeys start from. `watch(page)` runs before the link is opened.
'use strict';

const { startStandalone, tempDataDir } = require('./server');
const { launchBrowser, newContext, apiCall } = require('./browser');

async function signedInStandalone(tag, watch) {
  const server = await startStandalone(tempDataDir(tag));
  const browser = await launchBrowser();
  const context = await newContext(browser);
  const page = await context.newPage();
  if (watch) watch(page);
  await page.goto(server.link);
  await page.locator('section.page h2').first().waitFor();
  return {
    server,
    browser,
    context,
    page,
    api: (method, path, body) => apiCall(context, server.origin, method, path, body),
    close: async () => {
      await browser.close();
      await server.stop();
    },
  };
}

module.exports = { signedInStandalone };
