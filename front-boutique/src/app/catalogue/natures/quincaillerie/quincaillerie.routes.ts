import { Routes } from '@angular/router';
import { DEFAULT_ROUTES } from '../../../core/routing/default.routes';

/** Screens of quincaillerie shops; every address they do not answer falls back on DEFAULT_ROUTES. */
export const QUINCAILLERIE_ROUTES: Routes = [...DEFAULT_ROUTES];
