/** Growth stages 0 to 4. The real snapshot carries the computed stage; the
 * development mode works it out from the two threshold lists. */
export const stageNames: readonly string[] = ['幼年', '成长期', '少年期', '青年期', '成熟期'];
export const stageXpThresholds: readonly number[] = [0, 120, 360, 800, 1500];
export const stageVitalityThresholds: readonly number[] = [0, 240, 720, 1600, 3000];
