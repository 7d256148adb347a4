// What reads as one word in a line of text: a number and the unit after it
// ("25 分钟", "250 毫升"), a range with its unit ("5—300 秒", "02:00—05:00")
// and a ratio ("1200/1700ml"). `ui/Unbroken.tsx` keeps each on one line; the
// page layout test looks for one broken over two.

export const NUMBER = String.raw`\d+(?:[.:]\d+)?`;

/** The units a number keeps beside it, longer words before their first character. */
export const UNIT = '小时|分钟|秒钟|毫升|个字|公里|秒|分|天|次|张|步|杯|条|件|周|岁|个|位|点|米|mL|ml|ms|MB|KB|GB|km|h|%';

/** A number, range or ratio and the unit after it, as a pattern's source. */
export const NUMBER_RUN = `${NUMBER}(?:\\s?[—–~～/]\\s?${NUMBER})?(?:\\s?(?:${UNIT}))?`;
