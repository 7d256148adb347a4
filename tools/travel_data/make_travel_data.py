#!/usr/bin/env python3
"""Writes the travel data the program carries: the city list, the place index
and the landmark list, into data/travel/.

    tools/travel_data/make_travel_data.py [output folder]

The cities and places come from GeoNames as Debian ships it: the city table
compiled into libgeonames0 and the translated names of libgeonames-common
(both CC BY 4.0, see data/travel/NOTICE). Debian has no GObject binding for
the library, so it is loaded through ctypes; a city is a GVariant
"(sssssssudd)" whose first member is its GeoNames id, the key of the
translations. The landmarks are the table below.

The output is committed; the build only embeds it, so neither the build nor
CI needs this script or the GeoNames packages (apt-get install libgeonames0
libgeonames-common to run it). Running it again on the same package version
writes the same bytes.
"""

import ctypes
import gettext
import json
import math
import os
import re
import struct
import subprocess
import sys

LOCALE_DIR = "/usr/share/locale"
# Catalogues holding Chinese names, most trusted first: the first one with a
# Han character names the place, the others give it aliases.
CHINESE_CATALOGUES = ["zh", "zh_CN", "zh_SG", "zh_TW", "zh_HK", "yue", "lzh", "cmn"]
NAME_CATALOGUES = ["zh", "zh_CN", "zh_SG", "zh_TW", "zh_HK"]
HAN = re.compile("[\u4e00-\u9fff]")

# The capital (priority 4) and the other 30 provincial-level capitals
# (priority 3), by GeoNames id: several share a Latin name with another city
# (Fuzhou in Fujian and in Jiangxi, Haikou in Hainan and in Yunnan).
CAPITAL = "1816670"  # Beijing
PROVINCIAL_CAPITALS = {
    "1796236",  # Shanghai
    "1792947",  # Tianjin
    "1814906",  # Chongqing
    "1795270",  # Shijiazhuang, Hebei
    "1793511",  # Taiyuan, Shanxi
    "2036892",  # Hohhot, Inner Mongolia
    "2034937",  # Shenyang, Liaoning
    "2038180",  # Changchun, Jilin
    "2037013",  # Harbin, Heilongjiang
    "1799962",  # Nanjing, Jiangsu
    "1808926",  # Hangzhou, Zhejiang
    "1808722",  # Hefei, Anhui
    "1810821",  # Fuzhou, Fujian
    "1800163",  # Nanchang, Jiangxi
    "1805753",  # Jinan, Shandong
    "1784658",  # Zhengzhou, Henan
    "1791247",  # Wuhan, Hubei
    "1815577",  # Changsha, Hunan
    "1809858",  # Guangzhou, Guangdong
    "1799869",  # Nanning, Guangxi
    "1809078",  # Haikou, Hainan
    "1815286",  # Chengdu, Sichuan
    "1809461",  # Guiyang, Guizhou
    "1804651",  # Kunming, Yunnan
    "1280737",  # Lhasa, Tibet
    "1790630",  # Xi'an, Shaanxi
    "1804430",  # Lanzhou, Gansu
    "1788852",  # Xining, Qinghai
    "1786657",  # Yinchuan, Ningxia
    "1529102",  # Urumqi, Xinjiang
}

# The one-character names of the four municipalities, which GeoNames' tables
# do not carry; each is kept as an alias of its city.
MUNICIPALITY_ABBREVIATIONS = {
    "1816670": "京",  # Beijing
    "1792947": "津",  # Tianjin
    "1796236": "沪",  # Shanghai
    "1814906": "渝",  # Chongqing
}

# Endings dropped to give a city the short name people say ("抚州市" -> "抚州").
NAME_SUFFIXES = ["特别行政区", "自治州", "自治县", "地区", "市", "县", "区", "镇", "盟"]

# The area the place index covers: China and its neighbours.
INDEX_LAT = (18.0, 54.0)
INDEX_LON = (73.0, 136.0)
CITY_CATEGORY = 5
INDEX_MAGIC = b"MVPOI1"
INDEX_VERSION = 1

# id, name, category, lat, lon, city, country
LANDMARKS = [
    ("eiffel", "埃菲尔铁塔", "high", 48.86, 2.29, "巴黎", "法国"),
    ("louvre", "卢浮宫", "museum", 48.86, 2.34, "巴黎", "法国"),
    ("british_museum", "大英博物馆", "museum", 51.52, -0.13, "伦敦", "英国"),
    ("hyde_park", "海德公园", "green", 51.51, -0.17, "伦敦", "英国"),
    ("liberty", "自由女神像", "old", 40.69, -74.04, "纽约", "美国"),
    ("central_park", "中央公园", "green", 40.78, -73.97, "纽约", "美国"),
    ("metropolitan", "大都会艺术博物馆", "museum", 40.78, -73.96, "纽约", "美国"),
    ("times_square", "时代广场", "city", 40.76, -73.99, "纽约", "美国"),
    ("grand_canyon", "大峡谷", "high", 36.05, -112.14, "亚利桑那", "美国"),
    ("yellowstone", "黄石国家公园", "green", 44.43, -110.59, "怀俄明", "美国"),
    ("niagara", "尼亚加拉瀑布", "water", 43.10, -79.04, "安大略", "加拿大"),
    ("machu_picchu", "马丘比丘", "old", -13.16, -72.55, "库斯科", "秘鲁"),
    ("easter_island", "复活节岛", "old", -27.11, -109.35, "瓦尔帕莱索", "智利"),
    ("christ_redeemer", "基督像", "high", -22.95, -43.21, "里约热内卢", "巴西"),
    ("iguazu", "伊瓜苏瀑布", "water", -25.70, -54.44, "伊瓜苏", "阿根廷"),
    ("colosseum", "罗马斗兽场", "old", 41.89, 12.49, "罗马", "意大利"),
    ("san_marco", "圣马可广场", "city", 45.43, 12.34, "威尼斯", "意大利"),
    ("santorini", "圣托里尼", "city", 36.39, 25.46, "圣托里尼", "希腊"),
    ("acropolis", "雅典卫城", "old", 37.97, 23.73, "雅典", "希腊"),
    ("pyramids", "吉萨金字塔", "old", 29.98, 31.13, "吉萨", "埃及"),
    ("petra", "佩特拉古城", "old", 30.33, 35.44, "马安", "约旦"),
    ("taj_mahal", "泰姬陵", "old", 27.18, 78.04, "阿格拉", "印度"),
    ("angkor", "吴哥窟", "old", 13.41, 103.87, "暹粒", "柬埔寨"),
    ("great_wall", "长城", "old", 40.43, 116.57, "北京", "中国"),
    ("forbidden_city", "故宫", "old", 39.92, 116.40, "北京", "中国"),
    ("fuji", "富士山", "high", 35.36, 138.73, "静冈", "日本"),
    ("kinkakuji", "金阁寺", "old", 35.04, 135.73, "京都", "日本"),
    ("tokyo_tower", "东京塔", "high", 35.66, 139.75, "东京", "日本"),
    ("sydney_opera", "悉尼歌剧院", "city", -33.86, 151.22, "悉尼", "澳大利亚"),
    ("uluru", "乌鲁鲁", "old", -25.34, 131.04, "北领地", "澳大利亚"),
    ("milford_sound", "米尔福德峡湾", "water", -44.64, 167.90, "南岛", "新西兰"),
    ("victoria_falls", "维多利亚瀑布", "water", -17.92, 25.86, "利文斯顿", "赞比亚"),
    ("serengeti", "塞伦盖蒂", "green", -2.33, 34.83, "塞伦盖蒂", "坦桑尼亚"),
    ("table_mountain", "桌山", "high", -33.96, 18.41, "开普敦", "南非"),
    ("matterhorn", "马特洪峰", "high", 45.98, 7.66, "采尔马特", "瑞士"),
    ("neuschwanstein", "新天鹅堡", "old", 47.56, 10.75, "巴伐利亚", "德国"),
    ("sagrada_familia", "圣家堂", "old", 41.40, 2.17, "巴塞罗那", "西班牙"),
    ("alhambra", "阿尔罕布拉宫", "old", 37.18, -3.59, "格拉纳达", "西班牙"),
    ("moher", "莫赫悬崖", "high", 52.97, -9.43, "克莱尔", "爱尔兰"),
    ("blue_lagoon", "蓝湖", "water", 63.88, -22.45, "格林达维克", "冰岛"),
]


def load_library():
    geo = ctypes.CDLL("libgeonames.so.0")
    glib = ctypes.CDLL("libglib-2.0.so.0")
    vp = ctypes.c_void_p
    geo.geonames_get_n_cities.restype = ctypes.c_int
    geo.geonames_get_city.restype = vp
    geo.geonames_get_city.argtypes = [ctypes.c_int]
    geo.geonames_city_free.argtypes = [vp]
    for field in ("name", "country_code"):
        fn = getattr(geo, "geonames_city_get_" + field)
        fn.restype = ctypes.c_char_p
        fn.argtypes = [vp]
    for field in ("latitude", "longitude"):
        fn = getattr(geo, "geonames_city_get_" + field)
        fn.restype = ctypes.c_double
        fn.argtypes = [vp]
    geo.geonames_city_get_population.restype = ctypes.c_uint
    geo.geonames_city_get_population.argtypes = [vp]
    glib.g_variant_get_child_value.restype = vp
    glib.g_variant_get_child_value.argtypes = [vp, ctypes.c_size_t]
    glib.g_variant_get_string.restype = ctypes.c_char_p
    glib.g_variant_get_string.argtypes = [vp, vp]
    glib.g_variant_unref.argtypes = [vp]
    return geo, glib


def read_cities():
    """Every city of the library's table, in its order."""
    # The library translates names through gettext; the Latin names are
    # wanted here, and the translations are read from the catalogues below.
    os.environ["LANGUAGE"] = "C"
    geo, glib = load_library()
    cities = []
    for i in range(geo.geonames_get_n_cities()):
        city = geo.geonames_get_city(i)
        child = glib.g_variant_get_child_value(city, 0)
        geoname_id = glib.g_variant_get_string(child, None).decode()
        glib.g_variant_unref(child)
        cities.append({
            "id": geoname_id,
            "latin": geo.geonames_city_get_name(city).decode(),
            "country_code": geo.geonames_city_get_country_code(city).decode(),
            "lat": geo.geonames_city_get_latitude(city),
            "lon": geo.geonames_city_get_longitude(city),
            "population": geo.geonames_city_get_population(city),
        })
        geo.geonames_city_free(city)
    return cities


def read_catalogues():
    catalogues = {}
    for lang in CHINESE_CATALOGUES:
        path = os.path.join(LOCALE_DIR, lang, "LC_MESSAGES", "geonames.mo")
        with open(path, "rb") as f:
            catalogues[lang] = gettext.GNUTranslations(f)._catalog
    return catalogues


def chinese_forms(geoname_id, catalogues):
    """The distinct Chinese written forms of a city, most trusted first."""
    forms = []
    for lang in CHINESE_CATALOGUES:
        text = catalogues[lang].get(geoname_id, "").strip()
        if text and HAN.search(text) and text not in forms:
            forms.append(text)
    return forms


def chinese_name(geoname_id, catalogues):
    for lang in NAME_CATALOGUES:
        text = catalogues[lang].get(geoname_id, "").strip()
        if text and HAN.search(text):
            return text
    return None


def administrative_name(city, name, catalogues):
    """The city's name in its administrative form ("杭州市") where the data
    gives one: a written form ending in 市 in any of the catalogues, or, for
    the capital and the provincial capitals, which are all cities, the name
    with 市 added; otherwise the name as it is."""
    if name.endswith("市"):
        return name
    city_forms = [form for form in chinese_forms(city["id"], catalogues) if form.endswith("市") and len(form) > 1]
    is_city = bool(city_forms) or city["id"] == CAPITAL or city["id"] in PROVINCIAL_CAPITALS
    if not is_city:
        return name
    # The name keeps its own written form ("武汉市", not the traditional
    # "武漢市" another catalogue gives) unless it already ends in another
    # administrative word.
    if short_name(name) is None:
        return name + "市"
    return city_forms[0] if city_forms else name


def short_name(name):
    for suffix in NAME_SUFFIXES:
        if name.endswith(suffix) and len(name) - len(suffix) >= 2:
            return name[: -len(suffix)]
    return None


def priority(city):
    if city["id"] == CAPITAL:
        return 4
    if city["id"] in PROVINCIAL_CAPITALS:
        return 3
    if city["population"] >= 500_000:
        return 2
    if city["population"] >= 100_000:
        return 1
    return 0


def city_list(cities, catalogues):
    rows = []
    for city in cities:
        if city["country_code"] != "CN":
            continue
        plain = chinese_name(city["id"], catalogues)
        if plain is None:
            continue
        name = administrative_name(city, plain, catalogues)
        aliases = []
        # Every other form stays an alias, the short one above all: homes and
        # labels stored under it still find their city.
        for alias in [city["latin"], *chinese_forms(city["id"], catalogues), plain, short_name(name),
                      MUNICIPALITY_ABBREVIATIONS.get(city["id"])]:
            if alias and alias != name and alias not in aliases:
                aliases.append(alias)
        rows.append((city, {
            "name": name,
            "aliases": aliases,
            "lat": round(city["lat"], 4),
            "lon": round(city["lon"], 4),
            "priority": priority(city),
            "population": city["population"],
        }))
    found = {city["id"] for city, _ in rows}
    missing = ({CAPITAL} | PROVINCIAL_CAPITALS) - found
    if missing:
        sys.exit("capitals without a Chinese name: " + ", ".join(sorted(missing)))
    # Priority first, then population; the GeoNames id settles full ties so
    # that the order never depends on the library's.
    rows.sort(key=lambda r: (-r[1]["priority"], -r[1]["population"], int(r[0]["id"])))
    return [row for _, row in rows]


def index_score(population):
    if population <= 0:
        return 60
    return max(60, min(100, round(60 + 10 * math.log10(population / 15_000))))


def place_index(cities, catalogues, tag):
    records = []
    for city in cities:
        if not (INDEX_LAT[0] <= city["lat"] <= INDEX_LAT[1] and INDEX_LON[0] <= city["lon"] <= INDEX_LON[1]):
            continue
        name = (chinese_name(city["id"], catalogues) or city["latin"]).encode()
        if not 1 <= len(name) <= 0xFFFF:
            continue
        records.append(struct.pack("<H", len(name)) + name +
                       struct.pack("<ffBB", city["lat"], city["lon"], CITY_CATEGORY, index_score(city["population"])))
    tag_bytes = tag.encode("ascii")[:16].ljust(16, b"\0")
    header = INDEX_MAGIC + b"\0\0" + struct.pack("<II", INDEX_VERSION, len(records)) + tag_bytes
    return header + b"".join(records)


def landmark_list():
    lines = []
    for lid, name, category, lat, lon, city, country in LANDMARKS:
        entry = {"id": lid, "name": name, "category": category, "lat": lat, "lon": lon, "city": city,
                 "country": country}
        lines.append("  " + json.dumps(entry, ensure_ascii=False, separators=(",", ":")))
    return "[\n" + ",\n".join(lines) + "\n]\n"


def package_version():
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libgeonames0"], check=True, capture_output=True,
                          text=True).stdout.strip()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "data", "travel")
    os.makedirs(out, exist_ok=True)
    cities = read_cities()
    catalogues = read_catalogues()
    tag = "geonames-" + package_version()

    rows = city_list(cities, catalogues)
    with open(os.path.join(out, "cities.json"), "w", encoding="utf-8", newline="\n") as f:
        f.write(json.dumps(rows, ensure_ascii=False, separators=(",", ":")) + "\n")
    block = place_index(cities, catalogues, tag)
    with open(os.path.join(out, "places.mvpoi"), "wb") as f:
        f.write(block)
    with open(os.path.join(out, "landmarks.json"), "w", encoding="utf-8", newline="\n") as f:
        f.write(landmark_list())
    count = struct.unpack_from("<I", block, 12)[0]
    print(f"{len(rows)} cities, {count} places ({len(block)} bytes, tag {tag}), {len(LANDMARKS)} landmarks")


if __name__ == "__main__":
    main()
