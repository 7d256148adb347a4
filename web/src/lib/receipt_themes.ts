// The ten paper themes of the printed receipts: names, the hint the theme
// pickers show, the layout and stamp words the papers decorate with, and the
// colours. The receipt papers and the settings' theme picker both read it.

export type ReceiptThemeId =
  | 'waterfront'
  | 'botanical'
  | 'cloudpeak'
  | 'oldtown'
  | 'gallery'
  | 'sunset'
  | 'nightlamp'
  | 'rainy'
  | 'linen'
  | 'gilded';

export interface ReceiptTheme {
  readonly id: ReceiptThemeId;
  readonly name: string;
  readonly editionLabel: string;
  readonly triggerHint: string;
  readonly layout: string;
  readonly stampShape: string;
  readonly paperTop: string;
  readonly paperBottom: string;
  readonly paperEdge: string;
  /** Only themes with a header band have these three. */
  readonly headerBandBg: string | null;
  readonly headerBandText: string | null;
  readonly headerBandSub: string | null;
  readonly ink: string;
  readonly inkMuted: string;
  readonly inkSoft: string;
  readonly accent: string;
  readonly accentSoft: string;
  readonly ruleColor: string;
  readonly stampColor: string;
  readonly stampBg: string;
  readonly tapeColor: string;
  readonly barcodeColor: string;
  readonly ledColor: string;
}

type Words = [ReceiptThemeId, string, string, string, string, string];
type Colours = [string, string, string, string, string, string, string, string, string, string, string, string, string, string];

const words: readonly Words[] = [
  ['waterfront', '水岸清波', '水岸蓝调票', '水边出行 · 或单日/本周喝水满满', 'thermal-wave', 'round-postmark'],
  ['botanical', '林间标本', '植物压花笺', '绿地林间出行 · 或喝水/远眺/活动三项均衡', 'herbarium-card', 'oval-botanical'],
  ['cloudpeak', '云端登高', '晴空航空票', '高处观景出行 · 或多次远眺与离屏舒展', 'airmail-stub', 'diamond-altitude'],
  ['oldtown', '旧城车票', '复古电车存根', '旧城古巷 / 旧地重游 · 或多处风景周刊', 'tram-ticket', 'notched-station'],
  ['gallery', '展馆票根', '美术馆策展票', '美术馆 / 博物馆 / 书店展厅出行触发', 'gallery-stub', 'gallery-chop'],
  ['sunset', '暮色晚霞', '橘海晚霞版', '傍晚 17:00–20:30 收工 / 归来 · 或收获高活力', 'sunset-lantern', 'arched-sunset'],
  ['nightlamp', '深夜提灯', '星夜守灯票', '21:00 后晚间收工/归来 · 或长时间专注辛苦', 'night-express', 'crescent-night'],
  ['rainy', '听雨限定', '雨雾限定票', '目的地遇雨雪阴冷天气时自动触发', 'rain-window', 'cloud-rain'],
  ['linen', '留白轻笺', '温柔棉纸笺', '松弛留白日 / 街角短散步 · 轻缓的呼吸感', 'minimal-linen', 'minimal-ring'],
  ['gilded', '拾光鎏金', '鎏金彩蛋票', '初程 No.0001 / 逢五纪念 / 远行 / 满格照顾 / 随机彩蛋', 'gilded-rare', 'scalloped-gold'],
];

// paperTop, paperBottom, paperEdge, ink, inkMuted, inkSoft, accent, accentSoft,
// ruleColor, stampColor, stampBg, tapeColor, barcodeColor, ledColor
const colours: Readonly<Record<ReceiptThemeId, Colours>> = {
  waterfront: ['#F1F8F8', '#E2EFF1', '#B5CFD4', '#1E343A', '#517078', '#719098', '#2D7A8A', 'rgba(45, 122, 138, 0.11)', '#9FC0C7', '#296E7E', 'rgba(45, 122, 138, 0.06)', 'rgba(176, 212, 220, 0.82)', 'rgba(30, 52, 58, 0.78)', '#5EB8C8'],
  botanical: ['#F4F7EE', '#E6EEDB', '#BACBA8', '#233422', '#556C50', '#748A6D', '#467543', 'rgba(70, 117, 67, 0.11)', '#A9BE99', '#3D6C3A', 'rgba(70, 117, 67, 0.06)', 'rgba(188, 212, 168, 0.82)', 'rgba(35, 52, 34, 0.78)', '#78B86A'],
  cloudpeak: ['#F3F7FD', '#E4EEF9', '#B5C9E2', '#1E3046', '#526B8A', '#728AA8', '#3F6FA6', 'rgba(63, 111, 166, 0.11)', '#A3BCD9', '#366398', 'rgba(63, 111, 166, 0.06)', 'rgba(182, 206, 236, 0.84)', 'rgba(30, 48, 70, 0.78)', '#6BA4E0'],
  oldtown: ['#F8F0DF', '#EBDAC0', '#C8AF88', '#362518', '#735841', '#90765E', '#9E4C32', 'rgba(158, 76, 50, 0.11)', '#C5AD8C', '#9D462E', 'rgba(158, 76, 50, 0.06)', 'rgba(222, 192, 148, 0.85)', 'rgba(54, 37, 24, 0.80)', '#D68254'],
  gallery: ['#FAF9F5', '#F0EEE6', '#C8C5BC', '#1E1E21', '#5E5E66', '#7E7E87', '#B54338', 'rgba(181, 67, 56, 0.10)', '#C5C2B8', '#B23D33', 'rgba(181, 67, 56, 0.05)', 'rgba(216, 178, 170, 0.82)', 'rgba(30, 30, 33, 0.84)', '#DA6E64'],
  sunset: ['#FDF3E7', '#F9E0C8', '#D9B290', '#3C241B', '#7E5341', '#9A6E5C', '#C15B33', 'rgba(193, 91, 51, 0.12)', '#D6AE8F', '#B9502C', 'rgba(193, 91, 51, 0.07)', 'rgba(240, 192, 152, 0.84)', 'rgba(60, 36, 27, 0.78)', '#F29863'],
  nightlamp: ['#FBF5E6', '#EFE4CC', '#B9AF9B', '#262B3A', '#5A6073', '#787E90', '#B87E2A', 'rgba(184, 126, 42, 0.13)', '#BDB49E', '#2C3B5E', 'rgba(44, 59, 94, 0.06)', 'rgba(146, 162, 198, 0.82)', 'rgba(38, 43, 58, 0.80)', '#F0C36A'],
  rainy: ['#F2F4FA', '#E3E8F3', '#B5C0D6', '#242E40', '#586781', '#77859E', '#516997', 'rgba(81, 105, 151, 0.11)', '#ACB7CE', '#4A618D', 'rgba(81, 105, 151, 0.06)', 'rgba(184, 196, 222, 0.84)', 'rgba(36, 46, 64, 0.78)', '#8BA5D6'],
  linen: ['#FAF7F0', '#F0EADF', '#D1C6B4', '#322D26', '#73695A', '#908677', '#7F7058', 'rgba(127, 112, 88, 0.10)', '#CFC4B1', '#78674E', 'rgba(127, 112, 88, 0.05)', 'rgba(222, 212, 192, 0.84)', 'rgba(50, 45, 38, 0.74)', '#C5B495'],
  gilded: ['#FEFBF0', '#F5E7C3', '#D3B066', '#2E2312', '#6F5934', '#8D754A', '#AE7A1E', 'rgba(174, 122, 30, 0.13)', '#CFAF68', '#A67018', 'rgba(174, 122, 30, 0.08)', 'rgba(236, 206, 134, 0.88)', 'rgba(46, 35, 18, 0.80)', '#F6C94C'],
};

const bands: Partial<Record<ReceiptThemeId, [string, string, string]>> = {
  gallery: ['#25262B', '#F7F5EE', '#B8B4A8'],
  sunset: ['linear-gradient(135deg, #F6C89F 0%, #EBA07E 100%)', '#4A2316', '#6F3B27'],
  nightlamp: ['linear-gradient(135deg, #212B45 0%, #2F3E61 100%)', '#F8E9C4', '#B8C5E0'],
  gilded: ['linear-gradient(135deg, #F6E4B2 0%, #E7C97E 100%)', '#4A3410', '#71531E'],
};

export const receiptThemes: readonly ReceiptTheme[] = words.map(([id, name, editionLabel, triggerHint, layout, stampShape]) => {
  const [paperTop, paperBottom, paperEdge, ink, inkMuted, inkSoft, accent, accentSoft, ruleColor, stampColor, stampBg, tapeColor, barcodeColor, ledColor] =
    colours[id];
  const band = bands[id];
  return {
    id,
    name,
    editionLabel,
    triggerHint,
    layout,
    stampShape,
    paperTop,
    paperBottom,
    paperEdge,
    headerBandBg: band?.[0] ?? null,
    headerBandText: band?.[1] ?? null,
    headerBandSub: band?.[2] ?? null,
    ink,
    inkMuted,
    inkSoft,
    accent,
    accentSoft,
    ruleColor,
    stampColor,
    stampBg,
    tapeColor,
    barcodeColor,
    ledColor,
  };
});

/** The theme of an id; a missing or unknown id is the linen paper. */
export function receiptThemeById(id: string | null | undefined): ReceiptTheme {
  return receiptThemes.find((t) => t.id === id) ?? receiptThemes.find((t) => t.id === 'linen')!;
}
