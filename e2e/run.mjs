// End-to-end journeys in Chromium against a real vendra-server that serves the
// built client. Prints "N passed, N failed" last; exits non-zero on failure.
//
//   node e2e/run.mjs                       # uses build/bin/vendra-server
//   VENDRA_SERVER_BIN=/path/vendra-server node e2e/run.mjs
//
// A journey is { name, run(ctx) }; other journey files export a list of them
// and join the `suites` array below.
import { spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CATALOGUE_JOURNEYS } from './catalogue-journeys.mjs';
import { SALE_JOURNEYS } from './sale-journeys.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'front-boutique', 'package.json'));
const { chromium } = require('playwright-core');

const serverBin = path.resolve(root, process.env.VENDRA_SERVER_BIN || 'build/bin/vendra-server');
const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run',
];
const TIMEOUT = 15_000;

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => (port === 8001 ? freePort().then(resolve, reject) : resolve(port)));
    });
  });
}

async function waitForHealth(origin, child) {
  const deadline = Date.now() + 20_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`vendra-server s'est arrêté (code ${child.exitCode})`);
    try {
      const res = await fetch(`${origin}/api/health`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 150));
  }
  throw new Error('vendra-server ne répond pas sur /api/health');
}

async function startServer() {
  if (!fs.existsSync(serverBin)) throw new Error(`binaire introuvable : ${serverBin}`);
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vendra-e2e-'));
  const secrets = {
    VENDRA_DEMO_PASSWORD: 'demo-' + randomBytes(6).toString('hex'),
    VENDRA_ADMIN_EMAIL: 'patron@e2e.vendra',
    VENDRA_ADMIN_PASSWORD: 'admin-' + randomBytes(6).toString('hex'),
  };
  const env = { ...process.env, ...secrets, VENDRA_PWHASH: 'fast' };
  const seeded = spawnSync(serverBin, ['seed-demo', '--data-dir', dataDir], { env, encoding: 'utf8' });
  if (seeded.status !== 0) throw new Error(`seed-demo a échoué : ${seeded.stderr || seeded.stdout}`);
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  const log = [];
  const child = spawn(serverBin, ['--data-dir', dataDir, '--listen', `127.0.0.1:${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.on('data', (d) => log.push(String(d)));
  child.stderr.on('data', (d) => log.push(String(d)));
  await waitForHealth(origin, child);
  const stop = async () => {
    if (child.exitCode === null) {
      child.kill('SIGTERM');
      await new Promise((r) => {
        const t = setTimeout(() => { child.kill('SIGKILL'); r(); }, 5000);
        child.once('exit', () => { clearTimeout(t); r(); });
      });
    }
    fs.rmSync(dataDir, { recursive: true, force: true });
  };
  return { origin, secrets, stop, log };
}

/** A JSON call to the server, outside the browser (set-up and checks). */
function apiClient(origin) {
  return async function api(pathname, { method = 'GET', body, token, shop } = {}) {
    const headers = { Accept: 'application/json' };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    if (token) headers.Authorization = `Bearer ${token}`;
    if (shop) headers['X-Boutique-Id'] = String(shop);
    const res = await fetch(`${origin}/api${pathname}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await res.text();
    let json = null;
    try { json = text ? JSON.parse(text) : null; } catch { json = text; }
    if (!res.ok) throw new Error(`${method} ${pathname} → ${res.status} ${text}`);
    return json;
  };
}

function assert(condition, message) {
  if (!condition) throw new Error(message);
}

function makeContext(browser, server) {
  const api = apiClient(server.origin);
  const { VENDRA_DEMO_PASSWORD: password, VENDRA_ADMIN_EMAIL: adminEmail, VENDRA_ADMIN_PASSWORD: adminPassword } = server.secrets;
  const ctx = {
    browser, origin: server.origin, api, password, adminEmail, adminPassword, assert,
    /** A page in a fresh browser profile (own storage and IndexedDB). */
    async newPage() {
      const context = await browser.newContext({ viewport: { width: 1366, height: 850 } });
      const page = await context.newPage();
      page.setDefaultTimeout(TIMEOUT);
      page.consoleErrors = [];
      page.on('pageerror', (e) => page.consoleErrors.push(String(e)));
      return page;
    },
    async token(email, pass = password) {
      return (await api('/login', { method: 'POST', body: { email, password: pass } })).access_token;
    },
    async login(page, email, pass = password) {
      await page.goto(`${server.origin}/#/login`);
      await page.getByLabel('Adresse Email').fill(email);
      await page.getByLabel('Mot de passe').fill(pass);
      await page.getByRole('button', { name: 'Se connecter' }).click();
    },
    async expectToast(page, text) {
      await page.locator('.toast-container .toast-message', { hasText: text }).first().waitFor({ state: 'visible' });
    },
    async expectHash(page, hash) {
      await page.waitForFunction((h) => location.hash === h, hash, { timeout: TIMEOUT });
    },
    /** The account's shops by nature slug. */
    async shopsBySlug() {
      const list = await api('/boutiques', { token: await ctx.token(adminEmail, adminPassword) });
      const shops = Array.isArray(list) ? list : list.data;
      return Object.fromEntries(shops.map((s) => [s.nature?.slug ?? 'default', s]));
    },
  };
  return ctx;
}

const coreJourneys = [
  {
    name: "un administrateur choisit une boutique et voit les menus de sa nature",
    async run(ctx) {
      const shops = await ctx.shopsBySlug();
      const page = await ctx.newPage();
      await ctx.login(page, ctx.adminEmail, ctx.adminPassword);
      await ctx.expectHash(page, '#/admin/select-boutique');
      await ctx.expectToast(page, 'Connexion réussie.');
      await page.locator(`.vd-shop-card[data-shop-id="${shops.carburant.id}"]`).click();
      await ctx.expectHash(page, '#/accueil');
      const menu = page.getByTestId('side-menu');
      await menu.getByRole('button', { name: 'Produits' }).click();
      const list = menu.getByRole('link', { name: 'Liste des produits' });
      assert((await list.getAttribute('href')) === '#/carburant/produits/list', 'lien produits hors du jeu carburant');
      await menu.getByRole('link', { name: 'Gestion des pompes' }).waitFor();
      assert((await menu.getByRole('link', { name: 'Alertes Expiration' }).count()) === 0, 'entrée alimentation visible');
      await menu.getByRole('link', { name: 'Mes boutiques' }).waitFor();
      await page.locator('.vd-shop-switch', { hasText: shops.carburant.nom }).waitFor();
      const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--vd-secondary').trim());
      assert(accent !== '', 'couleurs de la boutique non appliquées');
      assert(page.consoleErrors.length === 0, page.consoleErrors.join('\n'));
    },
  },
  {
    name: 'un vendeur se connecte et arrive dans le tableau de bord',
    async run(ctx) {
      const page = await ctx.newPage();
      await ctx.login(page, 'vendeur.vetement@demo.vendra');
      await ctx.expectHash(page, '#/');
      const menu = page.getByTestId('side-menu');
      await menu.getByRole('link', { name: 'Faire une vente' }).waitFor();
      assert((await menu.getByRole('link', { name: 'Faire une vente' }).getAttribute('href')) === '#/vetement/vente/create', 'vente hors du jeu vêtement');
      assert((await menu.getByRole('link', { name: 'Tableau de bord' }).count()) === 0, 'tableau de bord visible pour un vendeur');
      assert((await menu.getByRole('button', { name: 'Produits' }).count()) === 0, 'produits visibles pour un vendeur');
      await page.getByTestId('network-status').getByText('En ligne').waitFor();
      const stored = await page.evaluate(() => [localStorage.getItem('user_role'), localStorage.getItem('boutique_id')]);
      assert(stored[0] === 'vendeur' && stored[1], `session incomplète : ${stored}`);
    },
  },
  {
    name: 'une réponse 401 termine la session',
    async run(ctx) {
      const page = await ctx.newPage();
      await ctx.login(page, 'gestionnaire.default@demo.vendra');
      await ctx.expectHash(page, '#/');
      await page.evaluate(() => localStorage.setItem('access_token', 'jeton-revoque'));
      await page.reload();
      await ctx.expectHash(page, '#/login');
      await ctx.expectToast(page, 'Session expirée ou non autorisée. Veuillez vous reconnecter.');
      assert((await page.evaluate(() => localStorage.getItem('access_token'))) === null, 'jeton toujours présent');
    },
  },
  {
    name: "une boutique bloquée déconnecte l'utilisateur avec son message",
    async run(ctx) {
      const shops = await ctx.shopsBySlug();
      const shop = shops.librairie;
      const page = await ctx.newPage();
      await ctx.login(page, 'vendeur.librairie@demo.vendra');
      await ctx.expectHash(page, '#/');
      const admin = await ctx.token(ctx.adminEmail, ctx.adminPassword);
      const record = await ctx.api(`/boutiques/${shop.id}`, { token: admin });
      const body = { ...record, nature_id: record.nature_id ?? record.nature?.id, logo: record.logo ?? '', is_active: false };
      await ctx.api(`/boutiques/${shop.id}`, { method: 'PUT', body, token: admin, shop: shop.id });
      try {
        await page.reload();
        await ctx.expectToast(page, "Votre boutique a été bloquée. Veuillez contacter l'administrateur.");
        await ctx.expectHash(page, '#/login');
        assert((await page.evaluate(() => localStorage.getItem('access_token'))) === null, 'jeton toujours présent');
      } finally {
        await ctx.api(`/boutiques/${shop.id}`, { method: 'PUT', body: { ...body, is_active: true }, token: admin, shop: shop.id });
      }
    },
  },
  {
    name: 'coupure puis retour du réseau',
    async run(ctx) {
      const page = await ctx.newPage();
      await ctx.login(page, 'vendeur.alimentation@demo.vendra');
      await ctx.expectHash(page, '#/');
      await page.getByTestId('network-status').getByText('En ligne').waitFor();
      // The start-up announcement must be gone, or the restored one would be a suppressed duplicate.
      const restored = page.locator('.toast-container .toast-message', { hasText: 'Connexion Internet rétablie' });
      await restored.first().waitFor({ state: 'detached', timeout: 12_000 });
      await page.context().setOffline(true);
      await ctx.expectToast(page, 'Mode Hors-Ligne activé. La caisse reste opérationnelle');
      await page.getByTestId('network-status').getByText('Mode Hors-ligne').waitFor();
      await page.context().setOffline(false);
      await ctx.expectToast(page, 'Connexion Internet rétablie. Vos données se synchronisent.');
      await page.getByTestId('network-status').getByText('En ligne').waitFor();
    },
  },
];

const suites = [coreJourneys, SALE_JOURNEYS, CATALOGUE_JOURNEYS];

async function main() {
  let passed = 0;
  let failed = 0;
  let server = null;
  let browser = null;
  try {
    server = await startServer();
    browser = await chromium.launch({ executablePath: process.env.CHROMIUM_BIN || '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
    const ctx = makeContext(browser, server);
    for (const journey of suites.flat()) {
      const started = Date.now();
      try {
        await journey.run(ctx);
        passed++;
        console.log(`ok   ${journey.name} (${Date.now() - started} ms)`);
      } catch (err) {
        failed++;
        console.log(`FAIL ${journey.name}\n     ${String(err?.stack || err).split('\n').slice(0, 4).join('\n     ')}`);
      }
      for (const context of browser.contexts()) await context.close();
    }
  } catch (err) {
    failed++;
    console.log(`FAIL mise en place : ${err?.message || err}`);
    if (server?.log.length) console.log(server.log.join('').split('\n').slice(-20).join('\n'));
  } finally {
    await browser?.close().catch(() => undefined);
    await server?.stop().catch(() => undefined);
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

await main();
