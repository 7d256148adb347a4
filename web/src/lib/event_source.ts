import type { CareEvent } from '../bridge/snapshot';

/** The words for where a care record came from and how it was confirmed. */
export function eventSourceLabel(
  event: Pick<CareEvent, 'source' | 'confirmedByUser' | 'confirmation'>,
): string {
  if (event.source === 'import') return '导入';
  if (!event.confirmedByUser) {
    return event.source === 'systemInferred' ? '系统检测 · 待确认' : '待确认';
  }
  if (event.source === 'systemInferred') {
    return event.confirmation === 'away' ? '系统检测 · 离开后确认' : '系统检测 · 用户补充确认';
  }
  switch (event.confirmation) {
    case 'guide':
      return '引导后确认';
    case 'away':
      return '离开后确认';
    default:
      return '手动记录';
  }
}
