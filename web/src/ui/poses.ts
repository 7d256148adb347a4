import idlePng from '../assets/poses/idle.png';
import readPng from '../assets/poses/read.png';
import gazePng from '../assets/poses/gaze.png';
import napPng from '../assets/poses/nap.png';
import drinkPng from '../assets/poses/drink.png';
import stretchPng from '../assets/poses/stretch.png';
import packPng from '../assets/poses/pack.png';
import returnPng from '../assets/poses/return.png';
import peekPng from '../assets/poses/peek.png';
import thinkPng from '../assets/poses/think.png';
import welcomePng from '../assets/poses/welcome.png';
import eveningPng from '../assets/poses/evening.png';

/** The twelve small pose pictures of the character. */
export const posePictures = {
  idle: idlePng,
  read: readPng,
  gaze: gazePng,
  nap: napPng,
  drink: drinkPng,
  stretch: stretchPng,
  pack: packPng,
  return: returnPng,
  peek: peekPng,
  think: thinkPng,
  welcome: welcomePng,
  evening: eveningPng,
} as const;

export type PosePicture = keyof typeof posePictures;

/** Pose and expression names, as the snapshot and the pages use them, mapped
 * to one of the pictures. */
export const poseArt: Readonly<Record<string, PosePicture>> = {
  idle: 'idle',
  calm: 'idle',
  quiet: 'idle',
  relaxing: 'idle',
  full: 'idle',
  working: 'idle',
  read: 'read',
  reading: 'read',
  gaze: 'gaze',
  eyes: 'gaze',
  exploring: 'gaze',
  nap: 'nap',
  sleeping: 'nap',
  rest: 'nap',
  drink: 'drink',
  water: 'drink',
  need: 'drink',
  stretch: 'stretch',
  relief: 'stretch',
  movement: 'stretch',
  pack: 'pack',
  traveling: 'pack',
  wave: 'return',
  return: 'return',
  returning: 'return',
  happy: 'return',
  interacting: 'return',
  welcome: 'welcome',
  evening: 'evening',
  peek: 'peek',
  think: 'think',
  thinking: 'think',
};

/** What a screen reader says for a pose. */
export const poseLabels: Readonly<Record<string, string>> = {
  idle: '平静陪伴',
  calm: '平静陪伴',
  quiet: '安静等你',
  relaxing: '放松一会',
  full: '满足',
  working: '专心工作',
  reading: '阅读',
  eyes: '想歇歇眼',
  exploring: '好奇张望',
  sleeping: '睡觉',
  rest: '安静休息',
  water: '想喝口水',
  need: '等你一起休息',
  stretch: '伸懒腰',
  relief: '舒展一下',
  movement: '想活动一下',
  traveling: '出发',
  returning: '回来',
  happy: '开心',
  interacting: '互动',
  peek: '探头看',
  thinking: '想一想',
};

function own<T>(table: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

/** A pose without a label of its own is announced as company. */
export function poseLabel(pose: string): string {
  return own(poseLabels, pose) ?? '陪伴';
}

export interface PoseImage {
  readonly picture: string;
  /** Drawn peeking in from the edge. */
  readonly peek: boolean;
}

/** The picture of a pose; a pose without one shows the idle picture. */
export function poseImage(pose: string): PoseImage {
  return { picture: posePictures[own(poseArt, pose) ?? 'idle'], peek: pose === 'peek' };
}
