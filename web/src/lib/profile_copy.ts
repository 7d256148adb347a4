import type { ProfilePreset } from '../bridge/snapshot';

/** The wording that changes with the profile the user chose. */
export interface ProfileCopy {
  readonly workLabel: string;
  readonly offworkBtn: string;
  readonly offworkBtnDone: string;
  readonly offworkSeal: string;
  readonly offworkTitle: string;
  readonly offworkSub: string;
  readonly offworkTear: string;
  readonly restNookLabel: string;
  readonly restNookNudge: string;
  readonly travelIntro: string;
  readonly eveningCta: string;
  readonly eveningSkip: string;
  readonly showCompactStats: boolean;
}

const copies: Readonly<Record<ProfilePreset, ProfileCopy>> = {
  office: {
    workLabel: '工作时间',
    offworkBtn: '打印今日收工小票',
    offworkBtnDone: '再看一眼今天的收工小票',
    offworkSeal: '收工仪式',
    offworkTitle: '今日收工 · 辛苦了',
    offworkSub: '合上电脑去过自己的生活吧',
    offworkTear: '撕下，今日收工',
    restNookLabel: '先不管工作了',
    restNookNudge: '“累了就先别管工作啦，提灯点好啦，进来坐坐吧～”',
    travelIntro: '“你被工作绊在桌前时，我会顺着木桥替你逛真实地图里的一处风景，回来把小票和路边拾到的小物收进右下角票册与木盒里～”',
    eveningCta: '打印今日收工小票',
    eveningSkip: '今晚还要忙，知道了',
    showCompactStats: false,
  },
  student: {
    workLabel: '学习时间',
    offworkBtn: '打印今日学习小结',
    offworkBtnDone: '再看一眼今日学习小结',
    offworkSeal: '今日收尾',
    offworkTitle: '今日学习收尾 · 辛苦了',
    offworkSub: '合上书本和电脑，去透透气吧',
    offworkTear: '撕下，今日收尾',
    restNookLabel: '先合上书歇会儿',
    restNookNudge: '“刷题累了就歇会儿吧，暖屋的灯已经点好啦～”',
    travelIntro: '“你专注学习的时候，我会顺着木桥替你逛真实地图里的一处风景，回来把小票和路边拾到的小物收进票册与木盒里～”',
    eveningCta: '打印今日学习小结',
    eveningSkip: '再学一会儿，知道了',
    showCompactStats: false,
  },
  nightOwl: {
    workLabel: '专注时段',
    offworkBtn: '打印本轮收工小票',
    offworkBtnDone: '再看一眼本轮收工小票',
    offworkSeal: '本轮收尾',
    offworkTitle: '这一轮专注辛苦了',
    offworkSub: '合上屏幕，去过自己的时间吧',
    offworkTear: '撕下，本轮收工',
    restNookLabel: '先离开屏幕歇会儿',
    restNookNudge: '“忙累了就来暖屋坐坐，不用管时间～”',
    travelIntro: '“你专心创作或赶进度时，我会顺着木桥替你逛真实地图里的一处风景，回来把小票和路边小物收进票册里～”',
    eveningCta: '打印今日收工小票',
    eveningSkip: '还在忙，知道了',
    showCompactStats: false,
  },
  minimal: {
    workLabel: '提醒时段',
    offworkBtn: '查看今日健康小票',
    offworkBtnDone: '再看今日健康小票',
    offworkSeal: '今日账单',
    offworkTitle: '今日用机与关怀汇总',
    offworkSub: '下班了，记得放松眼睛与肩颈',
    offworkTear: '收好今日汇总',
    restNookLabel: '进入休息空间',
    restNookNudge: '“需要休息时，点这里听几分钟白噪音或离座放松。”',
    travelIntro: '“完成喝水、远眺与活动会积攒今日活力，可派伙伴前往真实地点带回一张纪念小票。”',
    eveningCta: '查看今日汇总小票',
    eveningSkip: '知道了',
    showCompactStats: true,
  },
};

/** An unknown or missing profile reads as the office wording. */
export function profileCopy(profile?: string | null): ProfileCopy {
  switch (profile) {
    case 'student':
    case 'nightOwl':
    case 'minimal':
      return copies[profile];
    default:
      return copies.office;
  }
}
