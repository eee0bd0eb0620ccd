import { DecimalPipe } from '@angular/common';
import { Component, ElementRef, HostListener, OnDestroy, computed, effect, inject, input, output, signal, viewChild } from '@angular/core';
import { Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { ApiEndpoints } from '../../config/api-endpoints';
import { DataService } from '../../data/data.service';
import { NatureLoaderService } from '../../nature/nature-loader.service';
import {
  EMPTY_RESULT, Filiale, SearchFilter, SearchProduit, SearchResult, SearchRow,
  availabilityText, filterForText, moveSelection, rowTarget, rowsOf, searchUrl, textForChip,
} from './search-query';

@Component({
  selector: 'app-global-search-modal',
  imports: [DecimalPipe],
  templateUrl: './global-search-modal.component.html',
})
export class GlobalSearchModalComponent implements OnDestroy {
  private readonly data = inject(DataService);
  private readonly router = inject(Router);
  private readonly natures = inject(NatureLoaderService);

  readonly isOpen = input(false);
  readonly close = output<void>();

  private readonly input = viewChild<ElementRef<HTMLInputElement>>('searchInput');
  protected readonly text = signal('');
  protected readonly filter = signal<SearchFilter>('all');
  protected readonly result = signal<SearchResult>(EMPTY_RESULT);
  protected readonly loading = signal(false);
  protected readonly selected = signal(-1);
  protected readonly expanded = signal<number | null>(null);
  protected readonly copied = signal<string | null>(null);
  protected readonly rows = computed(() => rowsOf(this.result(), this.filter()));
  protected readonly hasResults = computed(() => this.rows().length > 0);

  private debounce: ReturnType<typeof setTimeout> | null = null;
  private lastSearched: string | null = null;
  private searchTurn = 0;
  private copyTimer: ReturnType<typeof setTimeout> | null = null;

  constructor() {
    effect(() => {
      if (!this.isOpen()) return;
      this.selected.set(-1);
      setTimeout(() => {
        const el = this.input()?.nativeElement;
        el?.focus();
        el?.select();
      }, 50);
      void this.search();
    });
  }

  protected count(f: SearchFilter): number {
    const r = this.result();
    if (f === 'produits') return r.produits.length;
    if (f === 'clients') return r.clients.length;
    if (f === 'factures') return r.factures.length;
    return r.produits.length + r.clients.length + r.factures.length;
  }

  protected showSection(f: SearchFilter): boolean {
    return (this.filter() === 'all' || this.filter() === f) && this.count(f) > 0;
  }

  protected rowIndex(kind: SearchRow['kind'], id: number): number {
    return this.rows().findIndex((r) => r.kind === kind && r.item.id === id);
  }

  protected onType(value: string): void {
    this.text.set(value);
    this.filter.set(filterForText(value, this.filter()));
    this.selected.set(-1);
    if (this.debounce) clearTimeout(this.debounce);
    this.debounce = setTimeout(() => {
      if (this.text() !== this.lastSearched) void this.search();
    }, 200);
  }

  protected chooseFilter(f: SearchFilter): void {
    this.filter.set(f);
    this.text.set(textForChip(this.text(), f));
    void this.search();
    setTimeout(() => this.input()?.nativeElement.focus(), 10);
  }

  protected clear(): void {
    this.text.set('');
    this.filter.set('all');
    void this.search();
  }

  async search(): Promise<void> {
    const text = this.text();
    this.lastSearched = text;
    const turn = ++this.searchTurn;
    this.loading.set(true);
    try {
      const answer = await firstValueFrom(this.data.getAll<SearchResult | null>(searchUrl(ApiEndpoints.GLOBAL_SEARCH, text, this.filter())));
      // A slower answer to an earlier text must not replace the list of the latest one.
      if (turn !== this.searchTurn) return;
      this.result.set({
        ...EMPTY_RESULT,
        ...(answer && !Array.isArray(answer) ? answer : {}),
      });
    } catch {
      // a failed search keeps what was shown
    } finally {
      if (turn === this.searchTurn) this.loading.set(false);
    }
  }

  @HostListener('document:keydown', ['$event'])
  protected onKey(event: KeyboardEvent): void {
    if (!this.isOpen()) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      this.close.emit();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      this.selected.set(moveSelection(this.selected(), event.key === 'ArrowDown' ? 1 : -1, this.rows().length));
      queueMicrotask(() => globalThis.document?.querySelector('.vd-search-row.is-selected')?.scrollIntoView?.({ block: 'nearest' }));
    } else if (event.key === 'Enter') {
      const row = this.rows()[this.selected()];
      if (row) {
        event.preventDefault();
        this.open(row);
      }
    }
  }

  protected open(row: SearchRow): void {
    this.close.emit();
    void this.router.navigateByUrl(this.natures.getNatureLink(rowTarget(row)));
  }

  protected toggleFiliales(p: SearchProduit, event: Event): void {
    event.stopPropagation();
    this.expanded.set(this.expanded() === p.id ? null : p.id);
  }

  protected async copy(p: SearchProduit, f: Filiale, event: Event): Promise<void> {
    event.stopPropagation();
    try {
      await globalThis.navigator?.clipboard?.writeText(availabilityText(p, f));
    } catch {
      return;
    }
    const key = `${p.id}:${f.boutique_id}`;
    this.copied.set(key);
    if (this.copyTimer) clearTimeout(this.copyTimer);
    this.copyTimer = setTimeout(() => this.copied.set(null), 3000);
  }

  protected backdrop(event: MouseEvent): void {
    if (event.target === event.currentTarget) this.close.emit();
  }

  ngOnDestroy(): void {
    if (this.debounce) clearTimeout(this.debounce);
    if (this.copyTimer) clearTimeout(this.copyTimer);
  }
}
