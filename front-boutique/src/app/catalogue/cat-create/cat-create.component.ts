import { Component, OnInit, inject, signal } from '@angular/core';
import { FormControl, FormGroup, ReactiveFormsModule, Validators } from '@angular/forms';
import { Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { ApiEndpoints } from '../../core/config/api-endpoints';
import { DataService } from '../../core/data/data.service';
import { ModalService } from '../../core/shared/modal/modal.service';
import { SpinnerService } from '../../core/shared/spinner.service';
import { Categorie } from '../produit.model';

/** "{n} Catégorie(s)" badge: the plural only above one. */
export function categoryCountLabel(count: number): string {
  return ` ${count} Catégorie${count > 1 ? 's' : ''} `;
}

/**
 * The shop's categories: list, creation, edition and deletion. Failures are only logged (the
 * HTTP layer already told the user) and leave the screen as it was, so the user can retry.
 *
 * The card being edited and the row being deleted are remembered apart: deleting one category
 * while another is open in the card must not leave the card editing nothing.
 */
@Component({
  selector: 'app-cat-create',
  imports: [ReactiveFormsModule],
  templateUrl: './cat-create.component.html',
  styleUrl: './cat-create.component.scss',
})
export class CatCreateComponent implements OnInit {
  private readonly data = inject(DataService);
  private readonly modal = inject(ModalService);
  private readonly spinner = inject(SpinnerService);
  private readonly router = inject(Router);

  protected readonly categories = signal<Categorie[]>([]);
  protected readonly editing = signal<Categorie | null>(null);
  protected readonly countLabel = categoryCountLabel;

  readonly form = new FormGroup({
    nom: new FormControl('', { nonNullable: true, validators: [Validators.required] }),
    description: new FormControl<string | null>(''),
  });

  ngOnInit(): void {
    void this.load();
  }

  async load(): Promise<void> {
    this.spinner.show();
    setTimeout(() => this.spinner.hide(), 1000);
    try {
      const list = await firstValueFrom(this.data.getAll<Categorie[]>(ApiEndpoints.CATEGORIES));
      if (Array.isArray(list)) this.categories.set(list);
    } catch (err) {
      console.error('Chargement des catégories impossible', err);
    }
  }

  protected nameMissing(): boolean {
    return this.form.controls.nom.value.trim() === '';
  }

  async submit(): Promise<void> {
    if (this.form.invalid || this.nameMissing()) return;
    const { nom, description } = this.form.getRawValue();
    const current = this.editing();
    try {
      if (current && current.id !== null) {
        await firstValueFrom(this.data.updateCat(ApiEndpoints.CATEGORIES, current.id, { ...current, nom, description }));
        this.editing.set(null);
      } else {
        await firstValueFrom(
          this.data.add(ApiEndpoints.CATEGORIES, {
            id: null,
            nom,
            description,
            created_at: '',
            updated_at: '',
            boutique_id: '',
            deleted_at: '',
          }),
        );
      }
      this.form.reset({ nom: '', description: '' });
      await this.load();
    } catch (err) {
      console.error("Enregistrement de la catégorie impossible", err);
    }
  }

  async edit(categorie: Categorie): Promise<void> {
    try {
      const loaded = await firstValueFrom(this.data.getById<Categorie>(ApiEndpoints.CATEGORIES, categorie.id));
      const record: Categorie = {
        id: loaded.id,
        nom: loaded.nom,
        description: loaded.description ?? null,
        created_at: loaded.created_at ?? null,
        updated_at: loaded.updated_at ?? null,
        boutique_id: loaded.boutique_id ?? null,
        deleted_at: loaded.deleted_at ?? null,
      };
      this.form.setValue({ nom: record.nom ?? '', description: record.description ?? '' });
      this.editing.set(record);
      void this.load();
      await this.router.navigateByUrl('/produits/categories');
    } catch (err) {
      console.error('Chargement de la catégorie impossible', err);
    }
  }

  protected cancelEdit(): void {
    this.editing.set(null);
    this.form.reset({ nom: '', description: '' });
  }

  async remove(categorie: Categorie | null, id: number): Promise<void> {
    const target = categorie ?? this.categories().find((c) => c.id === id) ?? null;
    const name = target?.nom ?? 'cette catégorie';
    const confirmed = await this.modal.confirm({
      title: 'Supprimer cette catégorie ?',
      message: ` Êtes-vous sûr de vouloir supprimer définitivement la catégorie ${name} ? Cette action est irréversible. `,
      confirmText: 'Supprimer',
      cancelText: ' Annuler ',
      isDanger: true,
    });
    if (!confirmed) return;
    try {
      await firstValueFrom(this.data.delete(ApiEndpoints.CATEGORIES, id));
      if (this.editing()?.id === id) this.cancelEdit();
      await this.load();
    } catch (err) {
      console.error('Suppression de la catégorie impossible', err);
    }
  }
}
