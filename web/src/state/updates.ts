import type { UpdateState } from '../bridge/events';

// A forced update is offered even when the user skipped that version.
export function hasAvailableUpdate(info: UpdateState | null, dismissedVersion: string | null): boolean {
  if (!info || info.status !== 'available' || !info.latestVersion) return false;
  return info.force === true || info.latestVersion !== dismissedVersion;
}

export function isForcedAvailable(info: UpdateState | null | undefined): boolean {
  return !!info && info.status === 'available' && info.force === true;
}
