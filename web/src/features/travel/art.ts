// The travel page's own pictures (drawn by web/art/travel.mjs) and the props
// it shares with the home scene.

import bridgeLayer from '../../assets/travel/bridge.webp';
import roadAwayLayer from '../../assets/travel/road-away.webp';
import roadHomeLayer from '../../assets/travel/road-home.webp';
import pathStrip from '../../assets/travel/path-strip.png';
import transitSign from '../../assets/travel/transit-sign.png';
import bookCorner from '../../assets/travel/book-corner.png';
import bookRibbon from '../../assets/travel/book-ribbon.png';
import washiTape from '../../assets/travel/washi-tape.png';
import stampShanghai from '../../assets/travel/stamp-shanghai.png';
import stampBeijing from '../../assets/travel/stamp-beijing.png';
import stampGuangzhou from '../../assets/travel/stamp-guangzhou.png';
import stampShenzhen from '../../assets/travel/stamp-shenzhen.png';
import stampHangzhou from '../../assets/travel/stamp-hangzhou.png';
import stampChengdu from '../../assets/travel/stamp-chengdu.png';
import stampNanjing from '../../assets/travel/stamp-nanjing.png';
import stampWuhan from '../../assets/travel/stamp-wuhan.png';
import pineconePicture from '../../assets/props/prop-pinecone.png';
import stonePicture from '../../assets/props/prop-stone.png';
import postcardPicture from '../../assets/props/prop-postcard.png';
import travelPicture from '../../assets/props/travel.png';
import bookPicture from '../../assets/props/prop-book.png';
import type { SouvenirKind } from './model';

export { bridgeLayer, roadAwayLayer, roadHomeLayer, pathStrip, transitSign, bookCorner, bookRibbon, washiTape };

export const stampPictures: Readonly<Record<string, string>> = {
  上海: stampShanghai,
  北京: stampBeijing,
  广州: stampGuangzhou,
  深圳: stampShenzhen,
  杭州: stampHangzhou,
  成都: stampChengdu,
  南京: stampNanjing,
  武汉: stampWuhan,
};

export const souvenirPictures: Readonly<Record<SouvenirKind, string>> = {
  stone: stonePicture,
  pinecone: pineconePicture,
  postcard: postcardPicture,
  travel: travelPicture,
};

/** The ticket book's souvenir chips, taken by the receipt number. */
const chipPictures = [pineconePicture, stonePicture, postcardPicture, travelPicture] as const;

/** The souvenir chip of a receipt number. */
export function chipPicture(no: number): string {
  return chipPictures[Math.abs(no) % chipPictures.length];
}

export { travelPicture, postcardPicture, stonePicture, bookPicture };
