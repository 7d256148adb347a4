import type { Snapshot } from '../bridge/snapshot';

export type PetPresence = 'away' | 'home';

/** The pet is out while a trip is under way or due back. */
export function petPresence(snapshot: Pick<Snapshot, 'travel'> | null | undefined): PetPresence {
  const status = snapshot?.travel?.active?.status;
  return status === 'away' || status === 'due' ? 'away' : 'home';
}
