// Fills the registration example's form in headless Chromium with the values given, submits
// it, and prints what the returned page shows as one JSON line; saves a screenshot of that
// page.
// Usage: node registration.mjs URL SCREENSHOT PROFILE_FOLDER VALUES_JSON
//   with the browser's program in ORVANTA_CHROMIUM
//   VALUES_JSON: {"fullname", "email", "comment", "country", "languages": [...]}
import { chromium } from 'playwright-core';

const [url, screenshot, profile, values] = process.argv.slice(2);
if (!url || !screenshot || !profile || !values) {
  console.error('usage: node registration.mjs URL SCREENSHOT PROFILE_FOLDER VALUES_JSON');
  process.exit(2);
}
const sent = JSON.parse(values);

const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.ORVANTA_CHROMIUM,
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-quic'],
  viewport: { width: 800, height: 900 },
});
try {
  const page = context.pages()[0] ?? await context.newPage();
  page.setDefaultTimeout(20000);
  await page.goto(url);
  const selected = (name) => page.$$eval(`select[name=${name}] option`,
    (options) => options.filter((o) => o.selected).map((o) => o.value));
  const before = { country: await selected('country'), languages: await selected('languages') };
  await page.fill('input[name=fullname]', sent.fullname);
  await page.fill('input[name=email]', sent.email);
  await page.fill('textarea[name=comment]', sent.comment);
  await page.selectOption('select[name=country]', sent.country);
  await page.selectOption('select[name=languages]', sent.languages);
  await Promise.all([page.waitForNavigation(), page.click('input[name=send]')]);

  const shown = {
    before,
    fullname: await page.inputValue('input[name=fullname]'),
    email: await page.inputValue('input[name=email]'),
    comment: await page.inputValue('textarea[name=comment]'),
    country: await selected('country'),
    languages: await selected('languages'),
    summary: await page.textContent('#summary'),
  };
  await page.screenshot({ path: screenshot, fullPage: true });
  console.log(JSON.stringify(shown));
} finally {
  await context.close();
}
