import { TestBed } from '@angular/core/testing';
import { ToastRecorder, nextRequest, resetBrowser, settle, setupCore } from '../../../../testing/test-setup';
import { LoginComponent } from './login.component';

describe('login screen', () => {
  let http: ReturnType<typeof setupCore>['http'];
  let toasts: ToastRecorder;

  beforeEach(() => {
    resetBrowser();
    ({ http, toasts } = setupCore([], [{ path: '', children: [] }, { path: 'login', children: [] }]));
  });

  function render() {
    const fixture = TestBed.createComponent(LoginComponent);
    fixture.detectChanges();
    const el = fixture.nativeElement as HTMLElement;
    const type = (selector: string, value: string) => {
      const input = el.querySelector(selector) as HTMLInputElement;
      input.value = value;
      input.dispatchEvent(new Event('input'));
    };
    const submit = () => (el.querySelector('form') as HTMLFormElement).dispatchEvent(new Event('submit'));
    return { fixture, el, type, submit };
  }

  it.each([
    ['   ', 'secret', 'Veuillez renseigner votre adresse email.', 'Email Requis'],
    ['a@b.c', '', 'Veuillez renseigner votre mot de passe.', 'Mot de Passe Requis'],
  ])('refuses %j / %j without a request', async (email, password, text, title) => {
    const { type, submit } = render();
    type('input[type=email]', email);
    type('input[type=password]', password);
    submit();
    await settle();
    http.expectNone(() => true);
    expect(toasts.calls).toEqual([expect.objectContaining({ type: 'warning', message: text, title })]);
  });

  it.each([
    [{ error: 'Compte bloqué', message: 'Autre' }, 'Compte bloqué'],
    [{ message: 'Identifiants refusés' }, 'Identifiants refusés'],
    [{}, 'Une erreur est survenue lors de la connexion'],
  ])('shows the notice for a refusal %j', async (body, notice) => {
    const { fixture, el, type, submit } = render();
    type('input[type=email]', '  caisse@shop.ci ');
    type('input[type=password]', ' mot de passe ');
    submit();
    const req = await nextRequest(http, (r) => r.url.endsWith('/login'));
    expect(req.request.body).toEqual({ email: 'caisse@shop.ci', password: ' mot de passe ' });
    req.flush(body, { status: 401, statusText: 'x' });
    await settle();
    fixture.detectChanges();
    expect(el.querySelector('[data-testid=login-notice]')?.textContent?.trim()).toBe(notice);
  });
});
