// Periods as Chinese, Japanese and Korean spreadsheets write them: numbers
// each followed by the unit it counts ("2022年1月", "2015年第1季度",
// "2022년 1월", "2024年第3週", "2023年上半年"), read by that shape. Such a name
// is written again in the Latin shape the period patterns read ("jan 2022",
// "q1 2015", "week 3 2024", "h1 2023"), so that a row of them is read as
// any other row of periods is. A name with anything besides numbers, their
// units and the ordinal prefix ("第1店舗", store 1) is no period.

// Each unit by what it counts.
const UNITS: Record<string, 'year' | 'fiscal' | 'month' | 'day' | 'quarter' | 'week'> = {
  年: 'year', 년: 'year', 年度: 'fiscal', 년도: 'fiscal',
  月: 'month', 월: 'month',
  日: 'day', 일: 'day',
  季: 'quarter', 季度: 'quarter', 四半期: 'quarter', 분기: 'quarter',
  周: 'week', 週: 'week', 주: 'week', 주차: 'week',
};

// A number and its unit; the longer units first, so that "年度" is not read
// as "年" and a stray "度".
const COUNTED = /(\d{1,4})\s*(年度|년도|四半期|季度|분기|주차|[年년月월日일季周週주])/gy;
// A half year: the upper or lower half ("上半年", "下期", "상반기").
const HALF = /([上下상하])\s*(?:半年|半期|期|반기)/y;
const ORDINAL = /第\s*/y;
const SPACE = /[\s\-/.,]+/y;
const CJK = /[\u3040-\u30ff\u3400-\u9fff\uac00-\ud7af]/;
const MONTH_WORDS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];

// The Latin spelling of a period written with CJK units, or null where the
// name is not one.
export function cjkPeriodName(text: string): string | null {
  if (!CJK.test(text)) return null;
  const name = text.normalize('NFKC').trim();
  const found: Partial<Record<'year' | 'fiscal' | 'month' | 'day' | 'quarter' | 'week' | 'half', number>> = {};
  let at = 0;
  const take = (re: RegExp): RegExpExecArray | null => {
    re.lastIndex = at;
    const m = re.exec(name);
    if (m) at = re.lastIndex;
    return m;
  };
  while (at < name.length) {
    if (take(SPACE) || take(ORDINAL)) continue;
    const half = take(HALF);
    if (half) {
      if (found.half !== undefined) return null;
      found.half = '上상'.includes(half[1]) ? 1 : 2;
      continue;
    }
    const counted = take(COUNTED);
    if (!counted) return null;
    const unit = UNITS[counted[2]];
    // A unit counted twice ("1月2月") is no one period.
    if (found[unit] !== undefined) return null;
    found[unit] = Number(counted[1]);
  }
  const { year, fiscal, month, day, quarter, week, half } = found;
  if (year !== undefined && fiscal !== undefined) return null;
  const within = [month !== undefined, quarter !== undefined, week !== undefined, half !== undefined].filter(Boolean).length;
  if (within > 1 || (day !== undefined && month === undefined)) return null;
  if (month !== undefined && !(month >= 1 && month <= 12)) return null;
  const y = year !== undefined ? String(year) : fiscal !== undefined ? `fy${fiscal}` : '';
  const part = month !== undefined
    ? `${day !== undefined ? `${day} ` : ''}${MONTH_WORDS[month - 1]}`
    : quarter !== undefined ? `q${quarter}` : half !== undefined ? `h${half}` : week !== undefined ? `week ${week}` : '';
  const out = [part, y].filter(Boolean).join(' ');
  return out || null;
}
