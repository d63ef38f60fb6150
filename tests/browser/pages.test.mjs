// What a visitor sees of the application's pages in headless Chromium.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  LaunchBrowser, OpenPage, ProblemsBesidesStatus, Screenshot, StartApp,
} from './support.mjs';

const kHtml = 'text/html; charset=utf-8';

let browser;
before(async () => { browser = await LaunchBrowser(); });
after(async () => { await browser?.close(); });

// The card of an error page: the first block of the body, with the heading in its top bar and the
// "Go Home" button link, measured as laid out.
function CardLayout(page) {
  return page.evaluate(() => {
    const card = document.body.firstElementChild;
    const heading = card.querySelector('h1');
    const home = [...card.querySelectorAll('a')].find((a) => a.textContent === 'Go Home');
    const box = (element) => element.getBoundingClientRect();
    const style = (element) => getComputedStyle(element);
    return {
      viewportWidth: document.documentElement.clientWidth,
      card: { left: box(card).left, top: box(card).top, width: box(card).width,
              shadow: style(card).boxShadow, textAlign: style(card).textAlign },
      bodyBackground: style(document.body).backgroundColor,
      heading: heading.textContent, headingColor: style(heading).color,
      barBackground: style(heading.parentElement).backgroundColor,
      text: card.innerText,
      home: home && { href: home.getAttribute('href'), title: home.title,
                      background: style(home).backgroundColor,
                      centre: box(home).left + box(home).width / 2 },
    };
  });
}

describe('run mode prod', () => {
  let app;
  before(async () => { app = await StartApp(); });
  after(async () => { await app?.stop(); });

  test('the index page shows its values, styled by the static style sheet', async () => {
    const page = await OpenPage(browser.context);
    const statics = new Map();
    page.on('response', (response) => {
      const { pathname } = new URL(response.url());
      if (pathname.startsWith('/static/')) {
        statics.set(pathname, [response.status(), response.headers()['content-type']]);
      }
    });
    const response = await page.goto(`${app.url}/`);
    assert.equal(response.status(), 200);
    assert.equal(response.headers()['content-type'], kHtml);
    assert.equal(await page.title(), 'Welcome');

    const values = await page.$$eval('dl dd', (cells) => cells.map((cell) => cell.textContent));
    assert.deepEqual(values, ['www.example.com', 'contact@example.com', '/']);
    const links = await page.$$eval('dl a', (as) => as.map((a) => a.getAttribute('href')));
    assert.deepEqual(links, ['https://www.example.com/', 'mailto:contact@example.com']);

    assert.deepEqual(statics.get('/static/css/site.css'), [200, 'text/css; charset=utf-8']);
    // The sheet's rules are in force: the card is white and the heading takes the accent colour.
    assert.equal(await page.$eval('.card', (card) => getComputedStyle(card).backgroundColor),
                 'rgb(255, 255, 255)');
    assert.equal(await page.$eval('h1', (h1) => getComputedStyle(h1).color), 'rgb(11, 107, 203)');

    // Headless Chromium does not fetch icons itself, so ask for the one the page links to.
    const icon = await page.$eval('link[rel=icon]', (link) => link.href);
    const iconResponse = await page.request.get(icon);
    assert.equal(iconResponse.status(), 200);
    assert.equal(iconResponse.headers()['content-type'], 'image/svg+xml');
    assert.match(await iconResponse.text(), /^<svg /);

    await Screenshot(page, 'index');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('the /getuser form posts what is typed and the echo shows it as plain text', async () => {
    const page = await OpenPage(browser.context);
    const response = await page.goto(`${app.url}/getuser`);
    assert.equal(response.status(), 200);
    assert.equal(response.headers()['content-type'], kHtml);
    assert.equal(await page.getAttribute('form', 'action'), '/getuser');
    await Screenshot(page, 'getuser');

    // Markup, an ampersand and a non-ASCII letter must come back as typed, never interpreted.
    const typed = 'Zoë <b>bold</b> & 50% off';
    await page.locator('#data').pressSequentially(typed);
    const [echo] = await Promise.all([
      page.waitForResponse((r) => r.request().method() === 'POST'),
      page.click('button[type=submit]'),
    ]);
    await page.waitForLoadState('load');
    assert.equal(echo.status(), 200);
    assert.equal(echo.headers()['content-type'], 'text/plain; charset=utf-8');
    assert.equal(await page.evaluate(() => document.body.innerText),
                 `you request pos data is ${typed}`);
    assert.equal(await page.$('b'), null);
    await Screenshot(page, 'getuser-echo');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  const errorPages = [
    { name: '404', path: '/no/such/page', status: 404, title: 'Not Found',
      message: 'The page you have requested has flown the coop.' },
    { name: '405', path: '/', method: 'BREW', status: 405, title: 'Method Not Allowed',
      message: 'The method you have requested Not Allowed.' },
    { name: '403', path: '/static/', status: 403, title: 'Forbidden',
      message: 'The page you have requested is forbidden.' },
    { name: '403-no-slash', path: '/static', status: 403, title: 'Forbidden',
      message: 'The page you have requested is forbidden.' },
  ];
  for (const { name, path, method, status, title, message } of errorPages) {
    test(`the ${status} page of ${method ?? 'GET'} ${path} shows the centred card`, async () => {
      const page = await OpenPage(browser.context);
      // A page cannot navigate with a method of its own, so the browser's request is rewritten.
      if (method) await page.route(`${app.url}${path}`, (route) => route.continue({ method }));
      const response = await page.goto(`${app.url}${path}`);
      assert.equal(response.status(), status);
      assert.equal(response.headers()['content-type'], kHtml);
      assert.equal(await page.title(), title);

      const layout = await CardLayout(page);
      assert.equal(layout.heading, title);
      assert.ok(layout.text.includes(message), layout.text);
      assert.match(layout.text, /Pergola.*0\.1\.0/);
      assert.equal(layout.card.width, 600);
      assert.equal(layout.card.left, (layout.viewportWidth - 600) / 2);
      assert.equal(layout.card.top, 40);
      assert.equal(layout.card.textAlign, 'center');
      assert.notEqual(layout.card.shadow, 'none');
      assert.equal(layout.bodyBackground, 'rgb(239, 239, 239)');
      assert.equal(layout.barBackground, 'rgb(36, 178, 235)');
      assert.equal(layout.headingColor, 'rgb(255, 255, 255)');
      assert.deepEqual(layout.home && { href: layout.home.href, title: layout.home.title },
                       { href: '/', title: 'Home' });
      assert.equal(layout.home.background, 'rgb(36, 178, 235)');
      assert.equal(layout.home.centre, layout.viewportWidth / 2);

      await Screenshot(page, name);
      assert.deepEqual(ProblemsBesidesStatus(page, status), []);
      await page.unrouteAll();
      await Promise.all([page.waitForURL(`${app.url}/`), page.click('text=Go Home')]);
      assert.equal(await page.title(), 'Welcome');
      await page.close();
    });
  }
});

describe('run mode dev', () => {
  let app;
  before(async () => { app = await StartApp({ runMode: 'dev', withoutViews: ['index.tpl'] }); });
  after(async () => { await app?.stop(); });

  test('a failing request shows the development error page', async () => {
    const page = await OpenPage(browser.context);
    const response = await page.goto(`${app.url}/?from=browser`);
    assert.equal(response.status(), 500);
    assert.equal(response.headers()['content-type'], kHtml);
    assert.equal(response.headers().server, 'Pergola');
    assert.match(await page.title(), /^Pergola.* application error$/);

    assert.equal(await page.textContent('h2'),
                 "webapp:can't find templatefile in the path:views/index.tpl");
    const rows = await page.$$eval('table tr', (trs) =>
      trs.map((tr) => [...tr.cells].map((cell) => cell.textContent)));
    assert.deepEqual(rows, [
      ['Request Method: ', 'GET'],
      ['Request URL: ', '/?from=browser'],
      ['RemoteAddr: ', '127.0.0.1'],
    ]);
    assert.equal(await page.textContent('b'), 'Stack');
    assert.notEqual((await page.textContent('pre')).trim(), '');
    // The header block is styled: the page's own sheet is in force.
    assert.equal(await page.$eval('h2', (h2) => getComputedStyle(h2.parentElement).backgroundColor),
                 'rgb(255, 255, 221)');
    assert.match(await page.evaluate(() => document.body.innerText), /Pergola 0\.1\.0/);

    await Screenshot(page, 'dev-error');
    assert.deepEqual(ProblemsBesidesStatus(page, 500), []);
    await page.close();
  });
});
