import { Component, OnInit, inject, signal } from '@angular/core';
import { FormControl, FormGroup, ReactiveFormsModule, Validators } from '@angular/forms';
import { ToastrService } from 'ngx-toastr';
import { firstValueFrom } from 'rxjs';
import { ApiError, bodyText } from '../../http/api-error';
import { NatureService, splitUnits } from '../../nature/nature.service';
import { Nature } from '../../nature/nature.model';
import { ModalComponent } from '../../shared/modal/modal.component';
import { SpinnerService } from '../../shared/spinner.service';

@Component({
  selector: 'app-nature-management',
  imports: [ReactiveFormsModule, ModalComponent],
  templateUrl: './nature-management.component.html',
})
export class NatureManagementComponent implements OnInit {
  private readonly natures = inject(NatureService);
  private readonly toastr = inject(ToastrService);
  private readonly spinner = inject(SpinnerService);

  protected readonly list = signal<Nature[]>([]);
  protected readonly editing = signal<Nature | null>(null);
  protected readonly formOpen = signal(false);
  protected readonly saving = signal(false);
  protected readonly toDelete = signal<Nature | null>(null);

  protected readonly form = new FormGroup({
    name: new FormControl('', { nonNullable: true, validators: [Validators.required] }),
    description: new FormControl('', { nonNullable: true }),
    units: new FormControl('unité', { nonNullable: true, validators: [Validators.required] }),
    is_active: new FormControl(true, { nonNullable: true }),
  });

  ngOnInit(): void {
    void this.reload();
  }

  protected unitsOf(n: Nature): string {
    return (n.config?.units ?? []).join(', ');
  }

  async reload(): Promise<void> {
    this.spinner.show('Gestion des Natures...');
    try {
      const answer = await firstValueFrom(this.natures.getAllNatures());
      this.list.set(Array.isArray(answer) ? answer : (answer?.data ?? []));
    } catch {
      this.toastr.error('Erreur lors du chargement des natures');
    } finally {
      this.spinner.hide();
    }
  }

  protected openForm(nature: Nature | null): void {
    this.editing.set(nature);
    this.form.reset({
      name: nature?.name ?? '',
      description: nature?.description ?? '',
      units: nature ? this.unitsOf(nature) : 'unité',
      is_active: nature?.is_active ?? true,
    });
    this.formOpen.set(true);
  }

  protected async save(): Promise<void> {
    if (this.form.invalid) return;
    const v = this.form.getRawValue();
    const body = { name: v.name, description: v.description, is_active: v.is_active, config: { units: splitUnits(v.units) } };
    const nature = this.editing();
    this.saving.set(true);
    try {
      await firstValueFrom(nature ? this.natures.updateNature(nature.id, body) : this.natures.createNature(body));
      this.toastr.success(`Nature ${nature ? 'modifiée' : 'créée'} avec succès`);
      this.formOpen.set(false);
      await this.reload();
    } catch {
      this.toastr.error("Erreur lors de l'enregistrement");
    } finally {
      this.saving.set(false);
    }
  }

  protected async confirmDelete(): Promise<void> {
    const nature = this.toDelete();
    if (!nature) return;
    try {
      await firstValueFrom(this.natures.deleteNature(nature.id));
      this.toastr.success('Nature supprimée');
      this.toDelete.set(null);
      await this.reload();
    } catch (err) {
      const text = err instanceof ApiError ? bodyText(err.body, ['error']) : null;
      this.toastr.error(text ?? 'Erreur lors de la suppression');
      this.toDelete.set(null);
    }
  }
}
