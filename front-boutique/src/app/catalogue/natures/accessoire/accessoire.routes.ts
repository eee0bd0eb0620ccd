import { Routes } from '@angular/router';
import { DEFAULT_ROUTES } from '../../../core/routing/default.routes';
import { PRODUCT_FORM_ALIASES } from '../../catalogue.routes';

/** Screens of accessoire shops; every address they do not answer falls back on DEFAULT_ROUTES. */
export const ACCESSOIRE_ROUTES: Routes = [...PRODUCT_FORM_ALIASES, ...DEFAULT_ROUTES];
