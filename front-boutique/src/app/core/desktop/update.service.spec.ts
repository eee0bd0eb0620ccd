import { TestBed } from '@angular/core/testing';
import { ToastRecorder, resetBrowser, setupCore } from '../../../testing/test-setup';
import { UpdateService, UpdateTexts } from './update.service';

type Bridge = { invoke: (cmd: string, args?: object) => Promise<unknown> };

function installShell(check: () => Promise<unknown>, install: () => Promise<unknown> = async () => undefined): string[] {
  const calls: string[] = [];
  const bridge: Bridge = {
    invoke: (cmd) => {
      calls.push(cmd);
      return cmd === 'plugin:updater|check' ? check() : install();
    },
  };
  (globalThis as { __VENDRA_INTERNALS__?: Bridge }).__VENDRA_INTERNALS__ = bridge;
  return calls;
}

describe('update checks', () => {
  let updates: UpdateService;
  let toasts: ToastRecorder;
  const offer = { version: '4.5.0', currentVersion: '4.4.0', date: '', body: '', rawJson: {} };

  beforeEach(() => {
    resetBrowser();
    ({ toasts } = setupCore());
    updates = TestBed.inject(UpdateService);
  });
  afterEach(() => delete (globalThis as { __VENDRA_INTERNALS__?: Bridge }).__VENDRA_INTERNALS__);

  it.each([
    ['start, up to date', 'auto', async () => null, [], ['plugin:updater|check']],
    ['start, offered', 'auto', async () => offer, ['info:Mise à jour disponible: 4.5.0', `success:${UpdateTexts.installed}`], ['plugin:updater|check', 'plugin:updater|download_and_install']],
    ['start, unreachable', 'auto', () => Promise.reject(new Error('réseau')), [`error:${UpdateTexts.autoFailed}`], ['plugin:updater|check']],
    ['menu, up to date', 'manual', async () => null, [`info:${UpdateTexts.upToDate}`], ['plugin:updater|check']],
    ['menu, offered', 'manual', async () => offer, ['info:Mise à jour disponible : v4.5.0', `success:${UpdateTexts.installed}`], ['plugin:updater|check', 'plugin:updater|download_and_install']],
    ['menu, unreachable', 'manual', () => Promise.reject(new Error('réseau')), [`error:${UpdateTexts.manualFailed}`], ['plugin:updater|check']],
  ])('%s', async (_name, path, check, shown, commands) => {
    const calls = installShell(check);
    await (path === 'auto' ? updates.checkAtStart() : updates.checkManually());
    expect(toasts.calls.map((c) => `${c.type}:${c.message}`)).toEqual(shown);
    expect(calls).toEqual(commands);
  });

  it('does nothing at start in a browser and warns from the menu', async () => {
    await updates.checkAtStart();
    expect(toasts.calls).toEqual([]);
    await updates.checkManually();
    expect(toasts.calls).toEqual([expect.objectContaining({ type: 'warning', message: UpdateTexts.desktopOnly, title: 'Info' })]);
  });

  it('titles the automatic failure with nothing and the manual one with "Erreur"', async () => {
    installShell(() => Promise.reject(new Error('x')));
    await updates.checkAtStart();
    await updates.checkManually();
    expect(toasts.calls.map((c) => c.title)).toEqual([undefined, 'Erreur']);
  });
});
