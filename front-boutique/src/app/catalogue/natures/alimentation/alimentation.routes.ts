import { Routes } from '@angular/router';
import { DEFAULT_ROUTES } from '../../../core/routing/default.routes';

/** Screens of alimentation shops; every address they do not answer falls back on DEFAULT_ROUTES. */
export const ALIMENTATION_ROUTES: Routes = [...DEFAULT_ROUTES];
