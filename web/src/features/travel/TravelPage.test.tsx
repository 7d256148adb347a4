// @vitest-environment jsdom
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Rejection } from '../../bridge/testBridge';
import { formatClock } from '../../lib/time';
import { useApp } from '../../state/appContext';
import { TravelPage } from './TravelPage';
import { activeTrip, fakeKit, mount, NOW, sent, settle, travelSnap, tripReceipt, type TravelPatch } from './test_fixture';
import { wholeText } from '../../ui/testWholeText';

function Route() {
  const { route } = useApp();
  return <span data-testid="route">{`${route.page}|${route.param ?? ''}`}</span>;
}

async function page(patch: TravelPatch = {}, answers: Record<string, unknown> = {}, kit = fakeKit()) {
  const snap = travelSnap(patch);
  const bridge = await mount(
    <>
      <TravelPage kit={kit} />
      <Route />
    </>,
    snap,
    answers,
  );
  return { bridge, kit, snap };
}

/** The page's frame painted: the printer comes out over the page after it. */
async function painted() {
  await settle(17);
}

const toasts = () => [...document.querySelectorAll('.toast-text')].map((n) => n.textContent);
const escape = () => fireEvent.keyDown(window, { key: 'Escape' });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the origin form', () => {
  it('starts at the stamp of the user city and sends the checked origin', async () => {
    const { bridge } = await page({ travel: { home: null }, settings: { userCity: '杭州市' } }, { travel_set_home: travelSnap() });
    expect(screen.getByRole('button', { name: '杭州' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: '当前行李牌：杭州 · 杭州（微调坐标）' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '从这儿出发' }));
    await settle();
    expect(sent(bridge, 'travel_set_home')).toEqual([{ label: '杭州', city: '杭州', lat: 30.27, lon: 120.15, source: 'manual' }]);
    expect(toasts()).toContain('出发地已挂好行李牌');
  });

  it('stops a bad coordinate in the page, and a blank name after it', async () => {
    const { bridge } = await page({ travel: { home: null } }, { travel_set_home: travelSnap() });
    fireEvent.click(screen.getByRole('button', { name: /微调坐标/ }));
    fireEvent.change(screen.getByLabelText('纬度'), { target: { value: '95' } });
    fireEvent.click(screen.getByRole('button', { name: '从这儿出发' }));
    fireEvent.change(screen.getByLabelText('纬度'), { target: { value: '30' } });
    fireEvent.change(screen.getByLabelText('名称'), { target: { value: '  ' } });
    fireEvent.click(screen.getByRole('button', { name: '从这儿出发' }));
    await settle();
    expect(sent(bridge, 'travel_set_home')).toEqual([]);
    expect(toasts()).toEqual(['需要一个有效的经纬度', '先写一个出发地名称']);
  });

  it('a located place abroad gets the proxy hint and an ip source offers another search', async () => {
    const located = { label: 'Los Angeles', city: 'Los Angeles', region: 'CA', country: 'US', lat: 34.05, lon: -118.24, source: 'ip' };
    await page({ travel: { home: null } }, { travel_locate_home: located });
    fireEvent.click(screen.getByRole('button', { name: '用网络大致定位' }));
    await settle();
    expect(screen.getByText(/已填入 Los Angeles（城市级大致位置），确认后就能出发。 若开启了代理或 VPN/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '不对？换一个' }));
    expect(document.activeElement).toBe(screen.getByLabelText('搜索出发地'));
    expect(screen.getByText(/输入你所在的城市或街区，或展开坐标微调。/)).toBeTruthy();
  });

  it('search: an empty list and a refusal both toast, a result fills the form', async () => {
    const answers: unknown[] = [
      [],
      new Rejection('没搜到这个地名，换个写法试试'),
      [{ label: '西湖', city: '杭州', region: '浙江', lat: 30.25, lon: 120.14, source: 'manual' }],
    ];
    await page({ travel: { home: null } }, { travel_search_home: () => answers.shift() });
    const field = screen.getByLabelText('搜索出发地');
    expect(screen.getByRole('button', { name: '搜索' }).hasAttribute('disabled')).toBe(true);
    fireEvent.change(field, { target: { value: ' 西湖 ' } });
    for (let i = 0; i < 3; i += 1) {
      fireEvent.keyDown(field, { key: 'Enter' });
      await settle();
    }
    expect(toasts()).toEqual(['没搜到这个地名', '没搜到这个地名，换个写法试试']);
    const results = screen.getByRole('group', { name: '出发地搜索结果' });
    fireEvent.click(within(results).getByRole('button', { name: /西湖/ }));
    expect(within(results).getByText('杭州 · 浙江')).toBeTruthy();
    expect(screen.getByText('已选定 西湖 · 杭州，点下方确认即可。')).toBeTruthy();
    expect(screen.getByRole('button', { name: '当前行李牌：西湖 · 杭州（微调坐标）' })).toBeTruthy();
  });
});

describe('departing', () => {
  it('a first trip short of vitality says so, and the button still asks the back end', async () => {
    const { bridge } = await page(
      { travel: { receipts: [], todayVitality: 3 } },
      { travel_start_random: new Rejection('今天还差 1 点活力；先记一次关怀') },
    );
    expect(screen.getByText(wholeText(/今日活力 3（首次旅行只需 4 点活力）· 记一次喝水或远眺（\+4）就能出发/))).toBeTruthy();
    expect(screen.getByText('出发地：家 · 上海市 · 来源：手动设定')).toBeTruthy();
    expect(screen.getByText('按成长阶段自动解锁 · 再累计 440 活力升至「少年期」解锁「省内周边」')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '让它出门' }));
    await settle();
    expect(sent(bridge, 'travel_start_random')).toEqual([{ nonce: NOW }]);
    expect(toasts()).toEqual(['今天还差 1 点活力；先记一次关怀']);
  });
});

describe('a trip under way', () => {
  it('counts down each second and turns for home at 70 %', async () => {
    const start = NOW - 69_000;
    const end = start + 100_000;
    await page({ travel: { active: activeTrip(start, end) } });
    expect(screen.getByTestId('trip-badge').textContent).toBe('全城探索 · ON THE WAY');
    expect(screen.getByRole('timer').textContent).toBe(`不到 1 分钟 · 预计 ${formatClock(end)} 回来`);
    expect(document.querySelector('[data-scene="road-away"]')).toBeTruthy();
    await settle(1000);
    expect(screen.getByTestId('trip-badge').textContent).toBe('HEADING HOME');
    expect(screen.getByRole('region', { name: '旅途中：正往回赶路' })).toBeTruthy();
    expect(document.querySelector('[data-scene="road-home"]')).toBeTruthy();
  });

  it('reads an hour and a minute when 61 minutes are left', async () => {
    await page({ travel: { active: activeTrip(NOW - 1000, NOW + 61 * 60_000) } });
    expect(screen.getByRole('timer').textContent).toMatch(/^还有约 1 小时 1 分 · 预计/);
  });

  it('settles once per trip state when the pet is back', async () => {
    const start = NOW - 10_000;
    const end = NOW + 2_000;
    const { bridge } = await page({ travel: { active: activeTrip(start, end) } }, { travel_settle: new Rejection('还没到回来的时间') });
    expect(sent(bridge, 'travel_settle')).toEqual([]);
    await settle(3000);
    await settle(3000);
    expect(sent(bridge, 'travel_settle')).toEqual([{ tripId: 'trip_9' }]);
    bridge.emitSnapshot(travelSnap({ now: NOW + 6000, travel: { active: activeTrip(start, end, { status: 'due' }) } }));
    await settle(2000);
    expect(sent(bridge, 'travel_settle')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: '去打印小票' }));
    await settle();
    expect(sent(bridge, 'travel_settle')).toHaveLength(3);
  });
});

describe('the receipt printed on the page', () => {
  it('prints a fresh receipt, ignores Escape while printing, then tears it', async () => {
    const { bridge, kit } = await page({}, { travel_tear: null, receipt_save_image: null, receipt_reveal_image: null });
    expect(screen.queryByRole('dialog', { name: '旅行小票' })).toBeNull();
    bridge.emitSnapshot(travelSnap({ travel: { receipts: [tripReceipt(3, { tornAt: null }), tripReceipt(2)] } }));
    await settle();
    // The page's frame first, without the printer.
    expect(screen.queryByRole('dialog', { name: '旅行小票' })).toBeNull();
    await painted();
    const overlay = screen.getByRole('dialog', { name: '旅行小票' });
    expect(within(overlay).getByText('地点3')).toBeTruthy();
    expect(within(overlay).getByText('放 进 小 票 册 里')).toBeTruthy();
    expect(within(overlay).queryByRole('button', { name: '撕下，收进小票册' })).toBeNull();
    escape();
    await settle(2699);
    expect(screen.getByTestId('route').textContent).toBe('travel|');
    expect(sent(bridge, 'travel_tear')).toEqual([]);
    await settle(1);
    fireEvent.click(within(overlay).getByRole('button', { name: '保存小票图片' }));
    await settle();
    expect(kit.saveReceiptImage.mock.calls[0][2]).toEqual({ filename: 'vemora-trip-0003.png' });
    fireEvent.click(screen.getByRole('button', { name: '在文件夹中显示' }));
    await settle();
    expect(sent(bridge, 'receipt_reveal_image')).toEqual([{ path: '/pics/vemora-trip.png' }]);
    escape();
    await settle();
    expect(sent(bridge, 'travel_tear')).toEqual([{ tripId: 'trip_3' }]);
    await settle(460);
    expect(screen.queryByRole('dialog', { name: '旅行小票' })).toBeNull();
    // The same list again shows nothing new.
    bridge.emitSnapshot(travelSnap({ now: NOW + 1, travel: { receipts: [tripReceipt(3, { tornAt: null }), tripReceipt(2)] } }));
    await painted();
    expect(screen.queryByRole('dialog', { name: '旅行小票' })).toBeNull();
  });

  it('stays out of the way of the receipt window printing the same trip', async () => {
    const fresh = tripReceipt(3, { tornAt: null });
    await page({ travel: { receipts: [fresh] }, receipt: { active: true, receipt: fresh } });
    await painted();
    expect(screen.queryByRole('dialog', { name: '旅行小票' })).toBeNull();
  });

  it('under reduced motion and a large font it shows at once, without the note, and copies only where it can', async () => {
    await page({ travel: { receipts: [tripReceipt(3, { tornAt: null })] }, access: { reducedMotion: true, fontScale: 150 } }, {}, fakeKit(false));
    await painted();
    const overlay = screen.getByRole('dialog', { name: '旅行小票' });
    expect(within(overlay).getByRole('button', { name: '撕下，收进小票册' })).toBeTruthy();
    expect(within(overlay).queryByText('放 进 小 票 册 里')).toBeNull();
    expect(within(overlay).queryByRole('button', { name: '复制图片' })).toBeNull();
  });
});

describe('the rest of the page', () => {
  it('Escape closes the book, then the box, then leaves changing the origin, then goes home', async () => {
    await page({}, {});
    fireEvent.click(screen.getByRole('button', { name: '更换出发地' }));
    fireEvent.click(screen.getByRole('button', { name: '打开路边收藏盒（已收 2 件标本）' }));
    fireEvent.click(screen.getByRole('button', { name: '翻开旅行票册（已收 2 张小票）' }));
    escape();
    expect(screen.queryByRole('dialog', { name: '旅行票册' })).toBeNull();
    expect(screen.getByRole('dialog', { name: '路边收藏' })).toBeTruthy();
    escape();
    expect(screen.queryByRole('dialog', { name: '路边收藏' })).toBeNull();
    expect(screen.getByText('换一个出发地')).toBeTruthy();
    escape();
    await settle();
    expect(screen.getByRole('button', { name: '让它出门' })).toBeTruthy();
    expect(screen.getByTestId('route').textContent).toBe('travel|');
    escape();
    await settle();
    expect(screen.getByTestId('route').textContent).toBe('life|');
  });

  it('shows the intro until it is dismissed, and marks it seen when a trip starts under it', async () => {
    const { bridge } = await page({ travel: { introSeen: false } }, { travel_set_intro_seen: null });
    expect(screen.getByText(/我会顺着木桥替你逛真实地图里的一处风景/)).toBeTruthy();
    bridge.emitSnapshot(travelSnap({ travel: { introSeen: false, active: activeTrip(NOW, NOW + 60_000) } }));
    await settle();
    expect(sent(bridge, 'travel_set_intro_seen')).toEqual([undefined]);
    expect(screen.queryByText('好呀，我知道啦')).toBeNull();
  });

  it('the souvenir box draws each find with its place and hides the placeholder story', async () => {
    await page({
      travel: {
        collectibles: [
          { id: 'a', placeId: 'p', placeName: '西湖', name: '湖边石', family: 'water', text: '按那个地方画的小物，不声称是实物样本。', firstAt: 0, visitCount: 2 },
          { id: 'b', placeId: 'q', placeName: '灵隐', name: '松果', family: 'green', text: '山路上捡的。', firstAt: 0, visitCount: 1 },
        ],
      },
    });
    fireEvent.click(screen.getByRole('button', { name: '打开路边收藏盒（已收 2 件标本）' }));
    const box = screen.getByRole('dialog', { name: '路边收藏' });
    expect(within(box).getByText(wholeText('西湖 · 第 2 次'))).toBeTruthy();
    expect(within(box).queryByText(/不声称是实物样本/)).toBeNull();
    expect(within(box).getByText('山路上捡的。')).toBeTruthy();
    fireEvent.click(within(box).getByRole('button', { name: '合上路边收藏盒' }));
    expect(screen.queryByRole('dialog', { name: '路边收藏' })).toBeNull();
  });
});
