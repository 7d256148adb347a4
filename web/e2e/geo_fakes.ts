// Stand-ins for the map and weather services on 127.0.0.1, each answering in
// its own wire format at its own paths: Photon (GeoJSON features), Overpass
// (elements), Nominatim (jsonv2 reverse) and Open-Meteo (current weather).
// Every request is recorded; `stop` ends all four.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface SeenRequest {
  readonly method: string;
  readonly url: string;
  readonly body: string;
}

export interface GeoFake {
  readonly base: string;
  readonly seen: SeenRequest[];
}

export interface GeoFakes {
  readonly photon: GeoFake;
  readonly overpass: GeoFake;
  readonly nominatim: GeoFake;
  readonly openMeteo: GeoFake;
  /** The `--service` words that point the program at the four. */
  readonly args: string[];
  stop(): Promise<void>;
}

type Answer = (req: SeenRequest) => unknown;

async function serve(answer: Answer): Promise<{ fake: GeoFake; server: Server }> {
  const seen: SeenRequest[] = [];
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk: string) => {
      body += chunk;
    });
    req.on('end', () => {
      const request = { method: req.method ?? 'GET', url: req.url ?? '/', body };
      seen.push(request);
      const reply = JSON.stringify(answer(request));
      res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(reply) });
      res.end(reply);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return { fake: { base: `http://127.0.0.1:${port}`, seen }, server };
}

/** The place the trip goes to, its area and its weather, as the fakes tell them. */
export const FAKE_PLACE = {
  name: '宝石山公园',
  lat: 30.26,
  lon: 120.15,
  admin: '浙江省 · 杭州市 · 西湖区',
  weather: '晴 22°C',
} as const;

export async function startGeoFakes(): Promise<GeoFakes> {
  const servers: Server[] = [];
  const start = async (answer: Answer) => {
    const { fake, server } = await serve(answer);
    servers.push(server);
    return fake;
  };
  const photon = await start((req) => {
    const q = new URL(req.url, 'http://x').searchParams.get('q') ?? '';
    if (!q.includes('西湖')) return { type: 'FeatureCollection', features: [] };
    return {
      type: 'FeatureCollection',
      features: [
        {
          type: 'Feature',
          geometry: { type: 'Point', coordinates: [120.15, 30.24] },
          properties: { name: '西湖', state: '浙江省', city: '杭州市', country: '中国', osm_type: 'R', osm_id: 1, osm_key: 'natural', osm_value: 'water' },
        },
      ],
    };
  });
  const overpass = await start(() => ({
    version: 0.6,
    elements: [{ type: 'node', id: 5, lat: FAKE_PLACE.lat, lon: FAKE_PLACE.lon, tags: { name: FAKE_PLACE.name, leisure: 'park' } }],
  }));
  const nominatim = await start(() => ({
    place_id: 1,
    lat: String(FAKE_PLACE.lat),
    lon: String(FAKE_PLACE.lon),
    display_name: `${FAKE_PLACE.name}, 西湖区, 杭州市, 浙江省, 中国`,
    address: { state: '浙江省', city: '杭州市', city_district: '西湖区', country: '中国', country_code: 'cn' },
  }));
  const openMeteo = await start(() => ({
    latitude: FAKE_PLACE.lat,
    longitude: FAKE_PLACE.lon,
    current: { time: '2026-01-01T10:00', interval: 900, temperature_2m: 22.4, weather_code: 0, wind_speed_10m: 4 },
  }));
  return {
    photon,
    overpass,
    nominatim,
    openMeteo,
    args: [
      '--service',
      `photon=${photon.base}`,
      '--service',
      `overpass=${overpass.base}`,
      '--service',
      `nominatim=${nominatim.base}`,
      '--service',
      `open-meteo=${openMeteo.base}`,
    ],
    async stop() {
      await Promise.all(
        servers.map(
          (s) =>
            new Promise<void>((resolve) => {
              s.closeAllConnections();
              s.close(() => resolve());
            }),
        ),
      );
    },
  };
}
