// What decorates a printed receipt besides its numbers: the paper theme, the
// reason it was chosen, the stamp, the fortune line, the kicker, the headings
// and the barcode. Everything is a pure function of the receipt's own data and
// the user's theme preference, so the same receipt looks the same in the
// receipt window, the ticket book, the overlays and the saved picture.

import type { DailyReceipt, TripReceiptView, WeeklyReceipt } from '../bridge/snapshot';
import { profileCopy } from './profile_copy';
import { kmText } from './receipt_text';
import { receiptThemeById, receiptThemes, type ReceiptTheme, type ReceiptThemeId } from './receipt_themes';

export interface ReceiptDecor {
  readonly theme: ReceiptTheme;
  readonly triggerReason: string;
  readonly isSurprise: boolean;
  readonly surpriseBadge: string | null;
  readonly sealTop: string;
  readonly sealBottom: string;
  readonly fortuneLabel: string;
  readonly fortuneText: string;
  /** 46 bar widths in pixels. */
  readonly barcode: readonly number[];
  readonly kickerSuffix: string;
  readonly breakdownTitle: string;
  readonly breakdownEn: string;
  readonly noteTitle: string;
  readonly noteEn: string;
  /** Trip receipts only. */
  readonly totalNote?: string;
  /** Yesterday, off-work and weekly receipts only. */
  readonly title?: string;
  readonly subtitle?: string;
  readonly footerRight?: string;
}

/** The parts of a trip receipt the decor looks at. */
export type TripDecorInput = Pick<TripReceiptView, 'no' | 'endsAt' | 'visitNo' | 'distanceM' | 'band'> & {
  readonly place: { readonly name?: string | null; readonly category?: string | null; readonly lat: number; readonly lon: number } | null;
  readonly weather?: string | null;
  readonly collectible?: { readonly name: string } | null;
};

export type DailyDecorInput = Pick<
  DailyReceipt,
  'date' | 'generatedAt' | 'careCount' | 'waterCount' | 'waterMl' | 'eyesCount' | 'movementCount' | 'activeMs' | 'longestActiveMs' | 'restCount'
>;

export type WeeklyDecorInput = Pick<
  WeeklyReceipt,
  'weekStart' | 'weekEnd' | 'careCount' | 'waterMl' | 'waterGoalDays' | 'eyesCount' | 'movementCount' | 'activeMs' | 'longestActiveMs' | 'restCount' | 'tripsPlaces'
>;

const tripFortunes: Readonly<Record<ReceiptThemeId, readonly string[]>> = {
  waterfront: ["水边的风有点凉，小水獭在岸边捡了一颗光滑的石子替你攥着。", "河面晃动的碎光带不回来，就压在这张蓝调小票里给你看。", "顺着水声走了一小段，回来时耳朵里还留着一点安静。", "水面不催任何人，今天你也可以按自己的流速慢慢走。"],
  botanical: ["路边有片刚落下的叶子形状很完整，夹进小票册里刚好。", "树影移过长椅的速度很慢，像是在提醒你，可以停下来歇口气。", "带回一点青草和木头的气味，放在桌角陪你过完剩下的时间。", "晒够了太阳，植物自然会长出一片新叶。"],
  cloudpeak: ["站在高处吹了三分钟风，回头看刚才那点烦恼已经缩成小点了。", "云层从头顶慢慢擦过去，替你顺手捎了一阵清爽的空气回来。", "抬头望远的时候，肩膀会不知不觉松下来一厘米。", "飞羽落在台阶边，像给今天的你发了一张免赶路通行证。"],
  oldtown: ["老街的青砖被太阳晒得温温的，时间在这里走得像老式慢车。", "旧电车叮叮当当开过去，留下一张带检票缺口的温柔存根。", "巷口的猫趴在门槛上打盹，它托我告诉你：不用样样都那么紧绷。", "旧地方最擅长把急事放缓，回来时兜里多了一份踏实。"],
  gallery: ["在安静的展厅里站了一会儿，没看懂的那幅画反而最让人放松。", "美术馆的灯光落得很轻，安安静静站一会儿，本身就是休息。", "替你留了张展馆票根，忙碌之余也值得留一点无用而美的空白。", "回程路上脑子清亮了不少，像刚给眼睛和思绪做了一次留白。"],
  sunset: ["回来时天边正好浮起一层橘子色，小水獭跑着把晚霞折进票里。", "黄昏是白天发给你的温柔句号，剩下的事可以安心交给明天。", "落日余晖落在河面上亮晶晶的，你今天也已经做得够好了。", "趁天色刚暗，去吃口热乎的，或者伸个大大的懒腰吧。"],
  nightlamp: ["夜深了，小水獭把提灯挂在门边，替你把今晚的路也照暖一点。", "星空下的回程很安静，辛苦了一天，今晚早点钻进被窝吧。", "晚风轻轻的，夜行票已经盖好章，接下来只管安心休息。", "连路灯都开始犯困了，屏幕前的你也可以慢慢合上今天啦。"],
  rainy: ["雨点敲在伞面上沙沙响，替你听了一会儿雨，心里也跟着湿润安静。", "阴雨天最适合端起一杯温热的水，听着白噪音慢慢收心。", "水洼倒映出小小的天空，降温的日子记得多添一件暖外套。", "把雨后的清凉封进票里，愿你桌边此刻也有一份安稳的暖意。"],
  linen: ["没走太远，只是在街角慢慢晃了一圈，回来觉得轻松了不少。", "生活不必次次都是大冒险，这样轻巧的小绕路就已经很珍贵。", "路过一家飘着香味的小店，把那股松弛劲儿打包带回了工位边。", "一张干干净净的棉纸小票，记下今天一段不赶时间的经过。"],
  gilded: ["恭喜抽中拾光鎏金特别版！小水獭偷偷在背面撒了一把星星金粉。", "这一趟被盖上了限量金章——认真照顾自己的日子，本身就会发光。", "一张可遇不可求的收藏金票，替你把此刻的好运先存进票册里。", "远方与日常在这一刻连成了线，下一次出发说不定还有新惊喜。"],
};

const tripSeals: Readonly<Record<ReceiptThemeId, readonly (readonly [string, string])[]>> = {
  waterfront: [["水岸邮戳", "踏浪来过"], ["小水獭", "听水归来"], ["河畔驿站", "已替你到过"]],
  botanical: [["林间标本", "拾叶归来"], ["草木驿站", "森呼吸中"], ["小水獭", "林间来过"]],
  cloudpeak: [["云端航邮", "登高望远"], ["晴空驿站", "吹风归来"], ["小水獭", "云上到过"]],
  oldtown: [["旧城检票", "慢游留痕"], ["老巷站台", "到此一游"], ["小水獭", "旧城印记"]],
  gallery: [["策展印记", "观展留存"], ["静谧展厅", "特展入场"], ["小水獭", "逛展归来"]],
  sunset: [["暮色驿站", "追霞归来"], ["黄昏特刊", "日落签收"], ["小水獭", "携霞而归"]],
  nightlamp: [["星夜专列", "提灯归来"], ["守夜邮戳", "晚安抵达"], ["小水獭", "夜行到过"]],
  rainy: [["听雨驿站", "撑伞来过"], ["雨雾限定", "听雨留痕"], ["小水獭", "踏雨归来"]],
  linen: [["街角轻笺", "悠闲路过"], ["小水獭", "散步归来"], ["日常漫游", "已替你到过"]],
  gilded: [["拾光鎏金", "珍藏纪念"], ["彩蛋特印", "限量抵达"], ["小水獭", "金章已盖"]],
};

const tripKickers: Readonly<Record<ReceiptThemeId, readonly string[]>> = {
  waterfront: ["水岸清波 · 一趟听水之行", "水色漫游 · 河畔旅行账单"],
  botanical: ["林间标本 · 一趟草木之行", "植物手账 · 绿意漫游账单"],
  cloudpeak: ["云端航空 · 一趟登高之行", "晴空飞笺 · 望远旅行账单"],
  oldtown: ["旧城电车 · 一趟慢游存根", "时光站台 · 旧巷旅行账单"],
  gallery: ["展馆票根 · 一趟看展之行", "策展特刊 · 美术馆入场券"],
  sunset: ["暮色晚霞 · 一趟黄昏之行", "橘海特辑 · 落日归程账单"],
  nightlamp: ["深夜专列 · 一趟星夜之行", "守灯归来 · 夜间旅行账单"],
  rainy: ["听雨限定 · 一趟雨雾之行", "窗檐细雨 · 天气限定账单"],
  linen: ["街角轻笺 · 一趟散步账单", "日常小绕路 · 轻松旅行票"],
  gilded: ["拾光鎏金 · 特别纪念账单", "彩蛋珍藏 · 限量旅行金票"],
};

const tripBreakdown: Readonly<Record<ReceiptThemeId, readonly [string, string]>> = {
  waterfront: ["水岸行程单", "WATERFRONT LOG"],
  botanical: ["林间采风记", "FIELD SPECIMEN"],
  cloudpeak: ["登高航迹单", "ALTITUDE LOG"],
  oldtown: ["车程明细表", "TRANSIT LEDGER"],
  gallery: ["观展索引单", "CURATOR INDEX"],
  sunset: ["黄昏漫游单", "DUSK ITINERARY"],
  nightlamp: ["夜行时刻表", "NIGHT EXPRESS"],
  rainy: ["听雨行程单", "RAINY LOG"],
  linen: ["这趟的去向", "THE BREAKDOWN"],
  gilded: ["珍藏航程单", "COLLECTOR LOG"],
};

const dailyFortunes: Readonly<Record<ReceiptThemeId, readonly string[]>> = {
  waterfront: ["水杯见底的声音，是身体最喜欢的温柔节拍。", "像溪水一样保持流动，今天也记得顺手抿一口温水。", "喝够水的日子，连思绪都像透亮的浅蓝河面。"],
  botanical: ["喝水、望远、舒展都照顾到了，像给盆栽浇水又晒了太阳。", "把细小的停顿种进日程里，好状态会自己慢慢长出来。", "今天也像小树一样，不慌不忙地舒展枝叶吧。"],
  cloudpeak: ["多抬头看几次远方的云，眼睛和肩颈都会悄悄谢谢你。", "离开屏幕的那几分钟清风，就是效率最好的续命药。", "偶尔起身走两步，世界会比 16:9 的屏幕宽阔得多。"],
  oldtown: ["慢慢走的日子最耐回味，今天的节奏依然由你做主。", "像老电车按站停靠一样，忙完一段就给自己拉一次铃。", "稳稳当当的一天已经入册，接下来安心过自己的时间。"],
  gallery: ["把今天当作一场小型生活展，真实的片段就够动人。", "留一点发呆的空白给眼睛，灵感常在松手时悄悄靠近。"],
  sunset: ["橘色晚霞正在签收你今天的辛苦，收工之后只管放松。", "夕阳替你把未完成的事轻轻包好，留给明天清醒的自己。", "傍晚的风最适合换频道，去吃顿喜欢的晚饭吧。"],
  nightlamp: ["辛苦奔跑了这么久，提灯已亮，今晚请放过自己早点睡。", "夜深时的克制不是偷懒，是给明天的自己留一点底气。", "电脑合上的那一秒，小水獭会帮你把疲惫挡在门外。"],
  rainy: ["阴雨绵绵的时候，一杯温热的水比什么都管用。", "外面的雨落得慢，你也可以把今天的步子放慢半拍。"],
  linen: ["空着的一页也能翻过去，今天先照顾好自己。", "力气先存着，从下一口水重新开始。", "今天不用追赶任何清单，轻装上阵就很好。"],
  gilded: ["满格照顾触发了鎏金纪念票！你把自己照顾得闪闪发光。", "这张金色小票专门颁给认真生活的你——值得给自己加个鸡腿。", "好事正在排队敲门，继续保持这份温柔的好节奏呀。"],
};

const yesterdayTitles: Readonly<Record<ReceiptThemeId, readonly string[]>> = {
  waterfront: ["昨天，杯子里的水没白倒。", "昨天，你有认真补水润润自己。", "昨天水润满满，状态很清亮。"],
  botanical: ["昨天，把照顾织进了日常里。", "昨天，你有好好照顾自己。", "昨天像植物晒足了太阳。"],
  cloudpeak: ["昨天，抬头望远了好几次。", "昨天有记得让眼睛透透气。", "昨天，停下来吹过几阵风。"],
  oldtown: ["昨天，按自己的步子走完了一天。", "昨天稳稳当当，已经收进旧账。", "昨天，你有好好照顾自己。"],
  gallery: ["昨天这一页，留得很耐看。", "昨天的小片段，已经装裱好。"],
  sunset: ["昨天在暖色里认真收了尾。", "昨天辛苦了，也温柔了。"],
  nightlamp: ["昨天在灯下忙了很久，辛苦啦。", "昨天跑了场长途，今天慢一点。", "昨天很拼，今天可以少排一件事。"],
  rainy: ["昨天的风有点凉，辛苦你啦。", "昨天安安静静地过完了一整天。"],
  linen: ["昨天，也辛苦了。", "昨天留了一页温柔的白。", "昨天没记账，日子也照样过着。"],
  gilded: ["昨天，你把自己照顾得闪闪发光。", "昨天的满格照顾，值得一张金票！"],
};

const offworkTitles: Readonly<Record<ReceiptThemeId, readonly string[]>> = {
  waterfront: ["今日收工 · 喝够水真清爽", "今日收工 · 水润圆满啦"],
  botanical: ["今日收工 · 照顾得很周全", "今日收工 · 舒展又从容"],
  cloudpeak: ["今日收工 · 去吹吹晚风吧", "今日收工 · 眼睛放假啦"],
  oldtown: ["今日收工 · 慢车已到站", "今日收工 · 辛苦了"],
  gallery: ["今日收工 · 本日顺利闭馆", "今日收工 · 留白归自己"],
  sunset: ["今日收工 · 正好赶上晚霞", "今日收工 · 辛苦了"],
  nightlamp: ["今日收工 · 深夜辛苦啦", "今日收工 · 提灯等你歇息"],
  rainy: ["今日收工 · 听雨回家去", "今日收工 · 喝口热茶歇歇"],
  linen: ["今日收工 · 轻松合上电脑", "今日收工 · 辛苦了"],
  gilded: ["今日收工 · 满分纪念日！", "今日收工 · 闪闪发光的一天"],
};

const yesterdaySeals: Readonly<Record<ReceiptThemeId, readonly (readonly [string, string])[]>> = {
  waterfront: [["水润记录", "已收好"], ["昨日补水", "润泽达标"]],
  botanical: [["林间日常", "已收好"], ["三项照顾", "生机满满"]],
  cloudpeak: [["抬头望远", "已收好"], ["清风记录", "眼睛歇好"]],
  oldtown: [["昨日存根", "已收好"], ["慢游日常", "已归档"]],
  gallery: [["昨日切片", "已装裱"]],
  sunset: [["昨日暖阳", "已收好"]],
  nightlamp: [["昨日长跑", "辛苦啦"], ["守灯记录", "已收好"]],
  rainy: [["听雨昨日", "已收好"]],
  linen: [["昨日留白", "已收好"], ["昨天", "已收好"]],
  gilded: [["拾光金章", "满分照顾"], ["昨日彩蛋", "闪闪发光"]],
};

const offworkSeals: Readonly<Record<ReceiptThemeId, readonly (readonly [string, string])[]>> = {
  waterfront: [["今日水润", "已收工"], ["清波签收", "收工啦"]],
  botanical: [["今日均衡", "已收工"], ["森呼吸", "收工仪式"]],
  cloudpeak: [["今日舒展", "已收工"], ["清风放假", "收工啦"]],
  oldtown: [["末班到站", "已收工"], ["今日车票", "已收工"]],
  gallery: [["今日闭馆", "已收工"]],
  sunset: [["晚霞签收", "已收工"], ["暮色正好", "已收工"]],
  nightlamp: [["深夜提灯", "已收工"], ["守灯晚安", "已收工"]],
  rainy: [["听雨打烊", "已收工"]],
  linen: [["今日留白", "已收工"], ["轻装打烊", "已收工"]],
  gilded: [["鎏金收官", "已收工"], ["彩蛋签收", "已收工"]],
};

const weeklyFortunes: Readonly<Record<ReceiptThemeId, readonly string[]>> = {
  waterfront: ["继续把水杯放在伸手就能碰到的地方，润泽自会延续。", "这一周的水分补给很棒，周末可以泡杯喜欢的茶犒劳自己。"],
  botanical: ["这周种下的每一次停顿都在发芽，下周继续轻轻松松生长。", "常记得照顾自己，你已经走得很稳了。"],
  cloudpeak: ["周末去真正的户外吹吹风、看看天，把视野再打开一点。", "站高一点回看这一周，其实你已经翻过好几座小山坡啦。"],
  oldtown: ["小水獭把这周的足迹都压平夹好了，下周去更远的地方转转？", "走过的路和喝下的水都不会白费，周末安心歇一歇吧。"],
  gallery: ["这一周的生活切片已经装裱完毕，周末留点时间给喜欢的小事。"],
  sunset: ["把这周的忙碌交给落日收尾，周末只负责开心和充电。", "温柔地合上这一周，下周一我们再从第一杯温水碰面。"],
  nightlamp: ["这周在屏幕前熬了很久，周末一定要睡个没有闹钟的懒觉。", "辛苦啦，下周记得把长专注切小块，让小水獭多提醒你歇歇。"],
  rainy: ["无论晴雨，桌边都有一盏暖灯陪你度过下一个七天。"],
  linen: ["空下来的一周也是休息，下周想记了再提笔。", "松弛感也是一种照顾，周末放空发呆完全合法。"],
  gilded: ["本周解锁鎏金收藏周刊！认真生活的每一天都在悄悄发光。", "丰盛又温柔的七天值得珍藏，周末请尽情奖励自己一份小惊喜。"],
};

const weeklyTitles: Readonly<Record<ReceiptThemeId, readonly string[]>> = {
  waterfront: ["这一周，润泽又清亮。", "这一周，水杯常伴左右。"],
  botanical: ["这一周，把温柔长成了习惯。", "这一周，细小停顿都在发芽。"],
  cloudpeak: ["这一周，常抬头看过远方。", "这一周，脚步和眼睛都松了松。"],
  oldtown: ["这一周，攒下了好几处远方。", "这一周，足迹与日常都很丰满。"],
  gallery: ["这一周的切片，已经装裱好。"],
  sunset: ["这一周，辛苦又温柔。", "这一周，落日替你轻轻收尾。"],
  nightlamp: ["这一周熬得很努力，周末好好歇。", "这一周在灯下走了很远，辛苦了。"],
  rainy: ["这一周，安安静静地走过来了。"],
  linen: ["这一周，空下来也很好。", "这一周，轻松放空也很珍贵。"],
  gilded: ["这一周，丰盛又闪闪发光！", "这一周，收藏级的好状态！"],
};

const weeklySeals: Readonly<Record<ReceiptThemeId, readonly (readonly [string, string])[]>> = {
  waterfront: [["水润周刊", "已收好"]],
  botanical: [["生长周刊", "已收好"]],
  cloudpeak: [["晴空周刊", "已收好"]],
  oldtown: [["足迹周刊", "已收好"]],
  gallery: [["策展周刊", "已收好"]],
  sunset: [["暖霞周刊", "已收好"]],
  nightlamp: [["暖灯周刊", "辛苦啦"]],
  rainy: [["听雨周刊", "已收好"]],
  linen: [["留白周刊", "已收好"]],
  gilded: [["鎏金周刊", "特别珍藏"]],
};
/**
 * FNV-1a 32 over the UTF-16 code units of the text (not UTF-8 bytes), as an
 * unsigned number. Math.imul keeps the multiplication exact in 32 bits.
 */
export function receiptHash(text: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return h >>> 0;
}

/** list[n mod length]; n is an ordinary sum, so it may pass 2^32. */
export function receiptPick<T>(list: readonly T[], n: number): T {
  return list[n % list.length];
}

/** 46 bar widths from a seed text, through a small linear congruential walk. */
export function receiptBarcode(seed: string): number[] {
  let u = receiptHash(seed) || 1337;
  const bars: number[] = [];
  for (let i = 0; i < 46; i += 1) {
    u = (Math.imul(u, 1664525) + 1013904223) >>> 0;
    const d = (u >>> 24) % 10;
    bars.push(d < 3 ? 1 : d < 7 ? 2 : d < 9 ? 3 : 4);
  }
  return bars;
}

function theme(id: ReceiptThemeId): ReceiptTheme {
  return receiptThemeById(id);
}

/** The preferred theme, when the preference names one (not "auto"). */
function preferred(preference: string | null | undefined): ReceiptTheme | null {
  if (!preference || preference === 'auto') return null;
  return receiptThemes.find((t) => t.id === preference) ?? null;
}

interface Choice {
  readonly theme: ReceiptTheme;
  readonly reason: string;
  readonly surprise: boolean;
  readonly badge: string | null;
}

function choice(id: ReceiptThemeId, reason: string, surprise = false, badge: string | null = null): Choice {
  return { theme: theme(id), reason, surprise, badge };
}

function preferredChoice(t: ReceiptTheme, gildedBadge: string): Choice {
  const gilded = t.id === 'gilded';
  return { theme: t, reason: `自选主题 · ${t.name}`, surprise: gilded, badge: gilded ? gildedBadge : null };
}

function hasAny(text: string, chars: RegExp): boolean {
  return text !== '' && chars.test(text);
}

// The characters that tie a place name or the weather to a theme, each set
// as one character class (the atlas runs them over every receipt).
const RAINY_WEATHER = /[雨雪雾阴冷霜]/;
const WATER_NAMES = /[水河湖海溪湾滩泉岸桥港浦]/;
const GREEN_NAMES = /[园森林草树竹花谷坪苑]/;
const HIGH_NAMES = /[山峰塔阁台岭崖顶望]/;
const GALLERY_NAMES = /[馆展艺画书院剧堂]/;
const OLD_NAMES = /[古老旧巷坊庙祠码钟城]/;

/** Four digits: 1 -> "0001". */
export function receiptNo(no: number): string {
  return String(no).padStart(4, '0');
}


function tripChoice(r: TripDecorInput, h: number): Choice {
  const hour = new Date(r.endsAt).getHours();
  const weather = r.weather ?? '';
  const name = r.place?.name ?? '';
  const category = r.place?.category ?? '';
  const first = r.no === 1;
  const fifth = r.no > 0 && r.no % 5 === 0;
  const far = r.distanceM >= 30000 || r.band >= 4;
  const lucky = r.no > 1 && h % 9 === 0;
  if (first) return choice('gilded', '初程彩蛋 · 第 0001 号纪念金票', true, '✨ 初程金票');
  if (fifth) return choice('gilded', `逢五纪念 · 第 ${receiptNo(r.no)} 号鎏金票`, true, `✨ 第 ${r.no} 趟纪念`);
  if (far) return choice('gilded', `远途漫游 · 跨出 ${kmText(r.distanceM)} 公里`, true, '✨ 远行金票');
  if (lucky) return choice('gilded', '隐藏彩蛋 · 偶遇限量拾光金票', true, '✨ 稀有彩蛋');
  if (hasAny(weather, RAINY_WEATHER)) return choice('rainy', `天气触发 · ${weather}限定版`, true, '☔ 天气限定');
  if (hour >= 21 || hour < 5) return choice('nightlamp', '深夜归来 · 星夜提灯专列');
  if (hour >= 17 && hour <= 19 && (category === 'city' || category === 'water' || category === 'high')) {
    return choice('sunset', '黄昏归来 · 暮色晚霞限定');
  }
  if (r.visitNo >= 2 && (category === 'old' || category === 'city' || category === 'green')) {
    return choice('oldtown', `旧地重游 · 第 ${r.visitNo} 次电车票`);
  }
  if (category === 'water' || hasAny(name, WATER_NAMES)) return choice('waterfront', '水岸目的地 · 清波蓝调票');
  if (category === 'green' || hasAny(name, GREEN_NAMES)) return choice('botanical', '绿意目的地 · 植物标本笺');
  if (category === 'high' || hasAny(name, HIGH_NAMES) || weather.includes('风')) {
    return choice('cloudpeak', '高处望远 · 云端航空票');
  }
  if (category === 'museum' || hasAny(name, GALLERY_NAMES)) return choice('gallery', '展馆目的地 · 美术馆票根');
  if (category === 'old' || hasAny(name, OLD_NAMES)) return choice('oldtown', '旧城目的地 · 复古电车票');
  if (r.distanceM < 2000) {
    return h % 2 === 0 ? choice('linen', '近处散步 · 温柔棉纸笺') : choice('sunset', '城中小游 · 暖阳便笺');
  }
  const t = theme(receiptPick<ReceiptThemeId>(['oldtown', 'linen', 'sunset', 'cloudpeak'], h));
  return { theme: t, reason: `城市漫游 · ${t.editionLabel}`, surprise: false, badge: null };
}

function tripHash(r: TripDecorInput): number {
  return receiptHash(`trip:${r.no}:${r.place?.name ?? ''}:${r.endsAt}:${r.visitNo}`);
}

export function chooseTripDecor(r: TripDecorInput, preference?: string | null): ReceiptDecor {
  const h = tripHash(r);
  const pref = preferred(preference);
  const c = pref ? preferredChoice(pref, '鎏金纪念版') : tripChoice(r, h);
  const id = c.theme.id;
  const [sealTop, sealBottom] = receiptPick(tripSeals[id], h + 3);
  const [breakdownTitle, breakdownEn] = tripBreakdown[id];
  const collectible = r.collectible?.name;
  const totalNote =
    collectible != null
      ? r.visitNo > 1
        ? `再访拾得 · ${collectible}`
        : `带回 1 个收藏品 · ${collectible}`
      : '带回一段安静经历';
  return {
    theme: c.theme,
    triggerReason: c.reason,
    isSurprise: c.surprise,
    surpriseBadge: c.badge,
    sealTop,
    sealBottom,
    fortuneLabel: c.surprise ? '彩蛋小水獭附言' : '小水獭附言',
    fortuneText: receiptPick(tripFortunes[id], h + 7),
    barcode: receiptBarcode(`trip:${r.no}:${r.place?.lat ?? 0}:${r.place?.lon ?? 0}:${r.endsAt}`),
    kickerSuffix: receiptPick(tripKickers[id], h + 1),
    breakdownTitle,
    breakdownEn,
    noteTitle: '路上想到的',
    noteEn: 'A THOUGHT ON THE WAY',
    totalNote,
  };
}

function dailyChoice(r: DailyDecorInput, off: boolean, h: number): Choice {
  const hour = new Date(r.generatedAt).getHours();
  const allThree = r.waterCount > 0 && r.eyesCount > 0 && r.movementCount > 0;
  const long = r.activeMs >= 28_800_000 || r.longestActiveMs >= 5_700_000;
  const full = r.careCount >= 6 && r.waterCount >= 3 && r.eyesCount >= 1 && r.movementCount >= 1 && r.restCount >= 2;
  const late = off && (hour >= 21 || hour < 5);
  if (r.careCount === 0) {
    if (long) return choice('nightlamp', '专注辛苦 · 暖灯慰劳票');
    return choice('linen', off ? '轻松留白 · 极简棉纸笺' : '昨日留白 · 温柔棉纸笺');
  }
  if (full) return choice('gilded', '满格照顾 · 饮水/望远/活动/休息全齐', true, '✨ 满格关怀彩蛋');
  if (late || long) return choice('nightlamp', late ? '深夜收工 · 星夜提灯版' : '长时专注 · 暖灯守候票');
  if (r.waterMl >= 1200 || r.waterCount >= 4) {
    return choice('waterfront', r.waterMl === 0 ? `水润满满 · 喝下 ${r.waterCount} 杯 水` : `水润满满 · 喝下 ${r.waterMl} ml 水`);
  }
  if (allThree) return choice('botanical', '三项均衡 · 植物标本笺');
  if (off && hour >= 17 && hour <= 20) return choice('sunset', '傍晚收工 · 暮色晚霞版');
  if (r.restCount >= 3 || r.eyesCount + r.movementCount >= r.waterCount + 1) return choice('cloudpeak', '望远舒展 · 晴空航空票');
  const ids: ReceiptThemeId[] = off ? ['sunset', 'oldtown', 'botanical', 'linen'] : ['botanical', 'oldtown', 'sunset', 'waterfront'];
  const t = theme(receiptPick(ids, h));
  return { theme: t, reason: `${off ? '今日节奏' : '昨日节奏'} · ${t.editionLabel}`, surprise: false, badge: null };
}

export function chooseDailyDecor(r: DailyDecorInput, off: boolean, preference?: string | null, profile?: string | null): ReceiptDecor {
  const h = receiptHash(`daily:${off ? 'off' : 'yest'}:${r.date}:${r.careCount}:${r.waterMl}:${Math.round(r.activeMs / 600000)}`);
  const pref = preferred(preference);
  const c = pref ? preferredChoice(pref, '鎏金纪念版') : dailyChoice(r, off, h);
  const id = c.theme.id;
  const copy = profileCopy(profile);
  const ownWords = profile === 'student' || profile === 'nightOwl' || profile === 'minimal';
  let title: string;
  let subtitle: string;
  if (off && ownWords) {
    title = copy.offworkTitle;
    subtitle = copy.offworkSub;
  } else if (off) {
    title = receiptPick(offworkTitles[id], h + 2);
    subtitle = receiptPick([copy.offworkSub, '合上电脑，把剩下的光阴留给自己', '今日事项先放到明天，今晚好好放松'], h + 5);
  } else if (r.careCount === 0) {
    title = receiptPick(yesterdayTitles.linen, h + 2);
    subtitle = '安静的一天';
  } else {
    title = receiptPick(yesterdayTitles[id], h + 2);
    subtitle = '昨天的日常记录';
  }
  const [sealTop, sealBottom] =
    off && ownWords ? ['今日', copy.offworkSeal] : receiptPick(off ? offworkSeals[id] : yesterdaySeals[id], h + 3);
  return {
    theme: c.theme,
    triggerReason: c.reason,
    isSurprise: c.surprise,
    surpriseBadge: c.badge,
    sealTop,
    sealBottom,
    fortuneLabel: c.surprise ? '彩蛋小签' : off ? '收工小签' : '今日小签',
    fortuneText: receiptPick(dailyFortunes[id], h + 11),
    barcode: receiptBarcode(`daily:${r.date}:${r.careCount}:${r.waterMl}:${r.activeMs}:${off ? 'true' : 'false'}`),
    kickerSuffix: off ? `今日收工 · ${c.theme.name}` : `昨日关怀小票 · ${c.theme.name}`,
    breakdownTitle: off ? '今天的关怀' : '昨天的关怀',
    breakdownEn: 'CARE LOG',
    noteTitle: off ? '给今晚的你' : '给今天的你',
    noteEn: off ? 'OFF-WORK NOTE' : 'A NOTE FOR TODAY',
    title,
    subtitle,
    footerRight: off ? '今日已收工 · 安心去过自己的生活' : '昨天已收好',
  };
}

function weeklyChoice(r: WeeklyDecorInput, h: number): Choice {
  const places = r.tripsPlaces?.length ?? 0;
  const rich = r.careCount >= 20 || r.waterGoalDays >= 5 || places >= 3;
  if (r.careCount === 0 && places === 0) return choice('linen', '松弛留白周 · 极简棉纸周刊');
  if (rich) {
    const reason =
      places >= 3
        ? `足迹丰盛 · 本周到过 ${places} 处风景`
        : r.waterGoalDays >= 5
          ? `饮水高光 · 本周达标 ${r.waterGoalDays} 天`
          : `满载关怀 · 本周照顾自己 ${r.careCount} 次`;
    return choice('gilded', reason, true, '✨ 丰盛周刊彩蛋');
  }
  if (places >= 2) return choice('oldtown', `漫游周刊 · 去了 ${places} 处真实风景`);
  if (r.activeMs >= 126_000_000 || r.longestActiveMs >= 7_200_000) return choice('nightlamp', '长跑一周 · 暖灯慰劳周刊');
  if (r.waterGoalDays >= 3 || r.waterMl >= 6000) return choice('waterfront', `水润一周 · 共饮 ${r.waterMl} ml`);
  if (r.eyesCount >= 3 && r.movementCount >= 3) return choice('botanical', '均衡生长 · 植物手账周刊');
  if (r.restCount >= 10) return choice('cloudpeak', `懂得停顿 · 离屏休息 ${r.restCount} 次`);
  const t = theme(receiptPick<ReceiptThemeId>(['sunset', 'botanical', 'oldtown'], h));
  return { theme: t, reason: `本周节奏 · ${t.editionLabel}`, surprise: false, badge: null };
}

export function chooseWeeklyDecor(r: WeeklyDecorInput, preference?: string | null): ReceiptDecor {
  const h = receiptHash(`weekly:${r.weekStart}:${r.careCount}:${r.waterMl}:${r.tripsPlaces?.length ?? 0}`);
  const pref = preferred(preference);
  const c = pref ? preferredChoice(pref, '鎏金周刊') : weeklyChoice(r, h);
  const id = c.theme.id;
  const [sealTop, sealBottom] = receiptPick(weeklySeals[id], h + 1);
  return {
    theme: c.theme,
    triggerReason: c.reason,
    isSurprise: c.surprise,
    surpriseBadge: c.badge,
    sealTop,
    sealBottom,
    fortuneLabel: c.surprise ? '彩蛋周签' : '下周签语',
    fortuneText: receiptPick(weeklyFortunes[id], h + 7),
    barcode: receiptBarcode(`weekly:${r.weekStart}:${r.careCount}:${r.waterMl}:${r.activeMs}`),
    kickerSuffix: `七日小记 · ${c.theme.name}`,
    breakdownTitle: '本周关怀账单',
    breakdownEn: 'WEEKLY CARE LOG',
    noteTitle: '给这周的你',
    noteEn: 'A NOTE FOR THE WEEK',
    title: receiptPick(weeklyTitles[id], h + 2),
    subtitle: `${r.weekStart} 至 ${r.weekEnd}`,
    footerRight: '这一周已收好 · 周末放心休息',
  };
}

export interface ReceiptThemeCollection {
  readonly counts: Readonly<Partial<Record<ReceiptThemeId, number>>>;
  readonly unlockedCount: number;
  readonly totalCount: number;
}

/** How many trip receipts each theme holds, and how many themes were met. */
export function receiptThemeCollection(receipts: readonly TripDecorInput[], preference?: string | null): ReceiptThemeCollection {
  const counts: Partial<Record<ReceiptThemeId, number>> = {};
  const pref = preferred(preference);
  // Only the theme counts here, not the rest of the decor (seal, fortune,
  // barcode): years of trips are hundreds of receipts.
  for (const r of receipts) {
    const id = pref ? pref.id : tripChoice(r, tripHash(r)).theme.id;
    counts[id] = (counts[id] ?? 0) + 1;
  }
  return { counts, unlockedCount: Object.keys(counts).length, totalCount: receiptThemes.length };
}
