import { Component, computed, inject } from '@angular/core';
import { FormControl, FormGroup, ReactiveFormsModule, Validators } from '@angular/forms';
import { RouterLink } from '@angular/router';
import { ToastrService } from 'ngx-toastr';
import { bodyText } from '../../http/api-error';
import { AuthService } from '../../session/auth.service';
import { SpinnerService } from '../../shared/spinner.service';

@Component({
  selector: 'app-login',
  imports: [ReactiveFormsModule, RouterLink],
  templateUrl: './login.component.html',
})
export class LoginComponent {
  private readonly auth = inject(AuthService);
  private readonly toastr = inject(ToastrService);
  private readonly spinner = inject(SpinnerService);

  protected readonly form = new FormGroup({
    email: new FormControl('', { nonNullable: true, validators: [Validators.required] }),
    password: new FormControl('', { nonNullable: true, validators: [Validators.required] }),
  });

  /** Red notice after a failed login: the backend's `error`, else `message`. */
  protected readonly notice = computed(() => {
    const body = this.auth.lastLoginError();
    if (body === null) return null;
    return bodyText(body, ['error', 'message']) ?? 'Une erreur est survenue lors de la connexion';
  });

  protected missing(name: 'email' | 'password'): boolean {
    const control = this.form.controls[name];
    return control.touched && control.value.trim() === '';
  }

  protected submit(): void {
    const email = this.form.controls.email.value.trim();
    const password = this.form.controls.password.value;
    const options = { timeOut: 3000, progressBar: true, positionClass: 'toast-top-center' };
    if (!email) {
      this.toastr.warning('Veuillez renseigner votre adresse email.', 'Email Requis', options);
      return;
    }
    if (!password) {
      this.toastr.warning('Veuillez renseigner votre mot de passe.', 'Mot de Passe Requis', options);
      return;
    }
    this.spinner.show();
    void this.auth.login({ email, password });
  }
}
