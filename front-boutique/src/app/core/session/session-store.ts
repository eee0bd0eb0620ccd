/** Local-storage keys of the session; a session is active exactly while a token is stored. */
export const SessionKeys = {
  token: 'access_token',
  userId: 'user_id',
  role: 'user_role',
  permissions: 'user_permissions',
  boutiqueId: 'boutique_id',
  boutiqueNom: 'boutique_nom',
} as const;

export type PermissionName = 'can_reappro' | 'can_change_prices' | 'can_view_ca' | 'can_view_margins';
export type Permissions = Partial<Record<string, boolean>>;

export function readStored(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // A full or refused storage must not break the screen that writes.
  }
}

export function removeStored(key: string): void {
  try {
    globalThis.localStorage?.removeItem(key);
  } catch {
    // ignored: nothing to clean up
  }
}

/** A stored shop id that means "a shop is chosen". */
export function usableShopId(value: string | null | undefined): string | null {
  if (value == null) return null;
  const v = String(value).trim();
  if (v === '' || v === 'null' || v === 'undefined') return null;
  return v;
}
