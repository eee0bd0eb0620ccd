import { bodyText } from './api-error';

export const ErrorTexts = {
  unreachable: 'Impossible de contacter le serveur. Veuillez vérifier votre connexion Internet.',
  badRequest: 'Requête incorrecte. Veuillez vérifier les données soumises.',
  unauthorized: 'Session expirée ou non autorisée. Veuillez vous reconnecter.',
  forbidden: "Interdit. Vous n'avez pas la permission d'accéder à cette ressource.",
  notFound: "Ressource non trouvée. Veuillez vérifier l'URL.",
  validation: 'Erreur de validation. Veuillez vérifier les données soumises.',
  server: 'Erreur interne du serveur. Veuillez réessayer plus tard.',
  unexpected: 'Une erreur inattendue est survenue.',
} as const;

function validationDetails(body: unknown): string[] {
  if (!body || typeof body !== 'object') return [];
  const errors = (body as { errors?: unknown }).errors;
  if (!errors || typeof errors !== 'object') return [];
  const texts: string[] = [];
  for (const value of Object.values(errors as Record<string, unknown>)) {
    const list = Array.isArray(value) ? value : [value];
    for (const t of list) if (t != null && t !== '') texts.push(String(t));
  }
  return texts;
}

/**
 * The French text shown for a failed call. `clientEventMessage` is set when the
 * browser could not even build the request.
 */
export function errorTextFor(status: number, body: unknown, clientEventMessage?: string | null): string {
  if (clientEventMessage != null) return 'Erreur: ' + clientEventMessage;
  switch (status) {
    case 0:
      return ErrorTexts.unreachable;
    case 400:
      return bodyText(body, ['error']) ?? ErrorTexts.badRequest;
    case 401:
      return bodyText(body, ['error']) ?? ErrorTexts.unauthorized;
    case 403:
      return bodyText(body, ['error', 'message']) ?? ErrorTexts.forbidden;
    case 404:
      return bodyText(body, ['error']) ?? ErrorTexts.notFound;
    case 422: {
      const base = bodyText(body, ['message']) ?? ErrorTexts.validation;
      const details = validationDetails(body);
      return details.length ? `${base}: ${details.join(', ')}` : base;
    }
    case 500:
      return ErrorTexts.server;
    default:
      return bodyText(body, ['message']) ?? ErrorTexts.unexpected;
  }
}
