// One realistic business chart per chart type, for the gallery and its test.
// Each starts from the engine's default document and sets what it needs.

const base = (e, over) => {
  const doc = e.defaultChartDocument();
  const merged = { ...doc, ...over };
  for (const key of ['texts', 'legend', 'dataLabels', 'totals', 'setup', 'layout', 'axes', 'style'])
    if (over[key]) merged[key] = deepMerge(doc[key], over[key]);
  return merged;
};

function deepMerge(a, b) {
  if (Array.isArray(b) || typeof b !== 'object' || b === null) return b;
  const out = { ...a };
  for (const [k, v] of Object.entries(b)) out[k] = k in out && typeof out[k] === 'object' && !Array.isArray(out[k]) && out[k] ? deepMerge(out[k], v) : v;
  return out;
}

const years = ['2020', '2021', '2022', '2023', '2024'];

// A bridge of 25 columns: the opening, 21 steps, two subtotals and the end.
function longBridge() {
  const steps = [
    ['EBIT 2023', 512.4], ['Price increases', 17.4], ['Volume', 4.4], ['Product mix', -8.6], ['New customers', 28.4], ['Lost customers', -10.2],
    ['Currency translation', 2.4], ['Hedging losses', -10.6], ['EBIT H1', 0], ['Energy savings', 13.4], ['Wages', -6.3], ['Freight', -12.6],
    ['Procurement savings', 24.4], ['Automation', 11.4], ['IT costs', -1.6], ['Marketing', -14.6], ['EBIT 9M', 0], ['Rent', 9.4],
    ['Depreciation', -3.6], ['Restructuring', -16.6], ['Disposals', 20.4], ['Acquisitions', 7.4], ['Legal', -5.6], ['Other', -18.6], ['EBIT 2024', 0],
  ];
  return { categories: steps.map(([name]) => name), series: [{ name: 'EBIT', values: steps.map(([, value]) => value) }] };
}

export function galleryDocuments(e) {
  return [
    base(e, {
      chartType: 'clusteredBar',
      texts: { title: 'Online overtook stores in 2023', subtitle: 'Revenue by channel, EUR m, 2020–2024', footnote: 'Source: company annual reports' },
      data: { categories: years, series: [{ name: 'Stores', values: [412, 398, 405, 391, 380] }, { name: 'Online', values: [188, 262, 331, 402, 466] }] },
      annotations: [{ id: 'd1', kind: 'differenceArrow', startCategory: 3, endCategory: 4, seriesIndex: 1 }],
    }),
    base(e, {
      chartType: 'stackedBar',
      texts: { title: 'Asia drives most of the growth', subtitle: 'Revenue by region, EUR m', footnote: 'Source: segment reporting; 2024 preliminary' },
      data: { categories: ['2021', '2022', '2023', '2024'], series: [{ name: 'Europe', values: [120, 131, 140, 152] }, { name: 'Americas', values: [80, 92, 97, 105] }, { name: '亚太 Asia-Pacific', values: [40, 58, 77, 101] }] },
      totals: { visible: true },
      annotations: [{ id: 'c1', kind: 'cagr', startCategory: 0, endCategory: 3 }],
    }),
    base(e, {
      chartType: 'stackedBar100',
      texts: { title: 'Premium share rose to 41%', subtitle: 'Unit sales by tier, % of units', footnote: 'Source: sales ledger' },
      data: { categories: ['2021', '2022', '2023', '2024'], series: [{ name: 'Entry', values: [540, 510, 470, 455] }, { name: 'Core', values: [310, 322, 340, 330] }, { name: 'Premium', values: [210, 260, 380, 545] }] },
    }),
    base(e, {
      chartType: 'line',
      texts: { title: 'Churn fell after the service relaunch', subtitle: 'Monthly churn, % of subscribers', footnote: 'Source: CRM extract, 2024' },
      data: { categories: ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'], series: [{ name: 'Consumer', values: [4.1, 4.3, 4.0, 3.8, 3.5, 3.1, 2.9, 2.8, 2.6, 2.5, 2.5, 2.4] }, { name: 'Business', values: [2.2, 2.1, 2.3, 2.0, 1.9, 1.8, 1.8, 1.6, 1.7, 1.5, 1.4, 1.4] }] },
      axes: { primaryRange: { numberFormat: { postfix: '%', decimals: 1 } } },
      dataLabels: { visible: false },
      annotations: [{ id: 'h1', kind: 'horizontalLine', value: 3, dashStyle: 'dashed' }],
    }),
    base(e, {
      chartType: 'stackedArea',
      texts: { title: 'Cloud now makes up half of revenue', subtitle: 'Revenue by business line, EUR m', footnote: 'Source: management accounts' },
      data: { categories: years, series: [{ name: 'Licences', values: [220, 205, 190, 170, 150] }, { name: 'Services', values: [140, 150, 155, 160, 162] }, { name: 'Cloud', values: [60, 110, 170, 240, 310] }] },
    }),
    base(e, {
      chartType: 'stackedArea100',
      texts: { title: 'Mobile passed desktop in 2022', subtitle: 'Web sessions by device, %', footnote: 'Source: web analytics' },
      data: { categories: years, series: [{ name: 'Desktop', values: [58, 51, 44, 39, 35] }, { name: 'Mobile', values: [34, 42, 50, 55, 59] }, { name: 'Tablet', values: [8, 7, 6, 6, 6] }] },
    }),
    base(e, {
      chartType: 'pie',
      texts: { title: 'Two products make up two thirds of sales', subtitle: 'Revenue by product line, 2024', footnote: 'Source: sales ledger' },
      data: { categories: ['Analytics', 'Payments', 'Lending', 'Insurance', 'Other'], series: [{ name: 'Revenue', values: [412, 286, 118, 64, 38] }] },
      dataLabels: { parts: ['percentage'] },
    }),
    base(e, {
      chartType: 'donut',
      texts: { title: 'Personnel is the largest cost block', subtitle: 'Operating cost by type, EUR m, 2024', footnote: 'Source: cost centre report' },
      data: { categories: ['Personnel', 'IT', 'Premises', 'Marketing', 'Travel', 'Other'], series: [{ name: 'Cost', values: [520, 190, 120, 85, 24, 31] }] },
      dataLabels: { parts: ['absolute', 'percentage'] },
      totals: { visible: true },
    }),
    base(e, {
      chartType: 'scatter',
      texts: { title: 'Larger stores do not sell more per square metre', subtitle: 'Store size (m²) against sales density (EUR k per m²)', footnote: 'Source: store panel, 2024' },
      data: { categories: ['Berlin', 'Munich', 'Hamburg', 'Cologne', 'Frankfurt', 'Stuttgart', 'Leipzig', 'Dresden'], series: [{ name: 'Store size, m²', values: [2400, 1800, 2100, 1500, 1300, 1650, 1100, 950] }, { name: 'Sales density, EUR k per m²', values: [6.1, 7.4, 6.6, 7.9, 8.3, 6.9, 7.2, 8.8] }] },
      dataLabels: { parts: [] }, // the points' names alone
    }),
    base(e, {
      chartType: 'bubble',
      texts: { title: 'Growth markets are also the most profitable', subtitle: 'Market growth against margin; bubble area = revenue', footnote: 'Source: market model; revenue in EUR m' },
      data: { categories: ['Germany', 'France', 'Poland', 'Spain', 'Italy', 'Nordics', '日本 Japan'], series: [{ name: 'Market growth, %', values: [2.1, 1.8, 6.4, 3.5, 1.2, 4.2, 5.1] }, { name: 'EBIT margin, %', values: [11, 9, 17, 12, 7, 15, 16] }, { name: 'Revenue', values: [820, 540, 210, 330, 280, 190, 260] }] },
      dataLabels: { parts: [] }, // the points' names alone
    }),
    base(e, {
      chartType: 'waterfall',
      texts: { title: 'Price increases offset higher input costs', subtitle: 'EBIT bridge, EUR m, 2023 to 2024', footnote: 'Source: controlling' },
      data: { categories: ['EBIT 2023', 'Volume', 'Price', 'Input costs', 'Personnel', 'FX', 'EBIT 2024'], series: [{ name: 'EBIT', values: [148, 22, 41, -38, -12, -5, 0], categoryColors: { 3: '#D55E00', 4: '#D55E00', 5: '#D55E00' } }] },
      setup: { waterfall: { totals: [{ columnIndex: 0, isTotal: false, startBar: true }, { columnIndex: 6, isTotal: true }], colors: { increase: '#28A197', total: '#3D3D3D' } } },
    }),
    base(e, {
      chartType: 'mekko',
      texts: { title: 'We lead in retail but trail in industry', subtitle: 'Market size by segment (width) and share by supplier (height)', footnote: 'Source: market study 2024; EUR m' },
      data: { categories: ['Retail', 'Industry', 'Public', 'Health'], series: [{ name: 'Our company', values: [180, 60, 45, 30] }, { name: 'Competitor A', values: [90, 140, 50, 40] }, { name: 'Others', values: [130, 100, 65, 50] }] },
    }),
    base(e, {
      chartType: 'barMekko',
      texts: { title: 'The largest segments earn the lowest margins', subtitle: 'EBIT margin by segment, %; width = revenue', footnote: 'Source: segment reporting' },
      data: { categories: ['Retail', 'Wholesale', 'Online', 'Services'], series: [{ name: 'Revenue', values: [520, 380, 210, 90] }, { name: 'EBIT margin', values: [6, 8, 14, 21] }] },
      axes: { primaryRange: { numberFormat: { postfix: '%' } } },
    }),
    base(e, {
      chartType: 'combo',
      texts: { title: 'Revenue doubled while margin held', subtitle: 'Revenue, EUR m (bars) and EBIT margin, % (line, right axis)', footnote: 'Source: annual reports' },
      data: { categories: years, series: [{ name: 'Revenue', values: [310, 365, 442, 530, 618] }, { name: 'EBIT margin', values: [12.5, 13.1, 12.8, 13.6, 14.2] }] },
      setup: { combo: { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [1] } },
      axes: { secondaryRange: { visible: true, title: 'EBIT margin, % (right axis)', numberFormat: { postfix: '%', decimals: 1 } }, primaryRange: { title: 'Revenue, EUR m' } },
    }),
  ];
}

// Charts beyond one per type, each showing a case that once drew wrong:
// name, document, and the export background when the export sets one.
export function galleryExtras(e) {
  const weeks = Array.from({ length: 52 }, (_, i) => `W${i + 1}`);
  const days = Array.from({ length: 500 }, (_, i) => new Date(Date.UTC(2022, 0, 1) + i * 86_400_000).toISOString().slice(0, 10));
  return [
    {
      name: 'combo-right-axis',
      doc: base(e, {
        chartType: 'combo',
        texts: { title: 'The margin turned positive in 2022', subtitle: 'Revenue, EUR m (bars) and net margin, % (line, right axis)', footnote: 'Source: annual reports' },
        data: { categories: years, series: [{ name: 'Revenue', values: [210, 236, 281, 330, 372] }, { name: 'Net margin', values: [-6.5, -2.0, 1.5, 4.8, 7.2] }] },
        setup: { combo: { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [1] } },
        axes: { secondaryRange: { title: 'Net margin, % (right axis)', numberFormat: { postfix: '%', decimals: 1 } }, primaryRange: { title: 'Revenue, EUR m' } },
        dataLabels: { visible: false },
      }),
    },
    {
      name: 'horizontal-breaks',
      doc: base(e, {
        chartType: 'clusteredBar',
        texts: { title: 'Two flagship stores dwarf the rest', subtitle: 'Revenue by store, EUR k, 2024; axis broken twice', footnote: 'Source: store panel' },
        data: { categories: ['Leipzig', 'Dresden', 'Bonn', 'Munich flagship', 'Berlin flagship'], series: [{ name: 'Revenue', values: [42, 55, 61, 260, 1450] }] },
        layout: { orientation: 'horizontal' },
        axisBreaks: [
          { id: 'b1', domainStart: 80, domainEnd: 220, gapPixels: 6, style: 'slashPair', coverageMode: null },
          { id: 'b2', domainStart: 300, domainEnd: 1400, gapPixels: 6, style: 'wave', coverageMode: null },
        ],
      }),
    },
    {
      name: 'weekly-line',
      doc: base(e, {
        chartType: 'line',
        texts: { title: 'Orders peak in spring and autumn', subtitle: 'Orders per week, thousands, 2024', footnote: 'Source: order system' },
        data: { categories: weeks, series: [{ name: 'Orders', values: weeks.map((_, i) => Math.round(100 + 28 * Math.sin(i / 4.2) + 6 * Math.cos(i / 1.7))) }] },
        dataLabels: { visible: false },
      }),
    },
    {
      name: 'scripts',
      doc: base(e, {
        chartType: 'clusteredBar',
        texts: { title: 'Sales by city — 도시별 매출, Πωλήσεις, Продажи', subtitle: 'EUR m, 2024 · 売上 · 销售额', footnote: 'Quelle: Société Générale; 출처: 한국은행' },
        data: { categories: ['서울', 'Αθήνα', 'Москва', '東京 とうきょう', 'Zürich', '北京'], series: [{ name: 'Sales', values: [120, 95, 88, 140, 75, 130] }] },
      }),
    },
    {
      name: 'dark-export',
      background: '#0F172A',
      doc: base(e, {
        chartType: 'stackedBar',
        texts: { title: 'Services carried the year', subtitle: 'Gross profit by line, EUR m', footnote: 'Source: controlling; exported on a dark slide' },
        data: { categories: ['2022', '2023', '2024'], series: [{ name: 'Products', values: [48, 41, 44] }, { name: 'Services', values: [22, 35, 51] }, { name: 'One-offs', values: [6, -9, 4] }] },
        totals: { visible: true },
      }),
    },
    {
      name: 'font-families',
      doc: base(e, {
        chartType: 'clusteredBar',
        texts: { title: 'Three families, each in its metric twin', subtitle: 'Title in Cambria, axes in Arial, callouts in Courier New and Times', footnote: 'Italics drawn in the italic faces' },
        style: { title: { fontFamily: 'Cambria' }, subtitle: { fontFamily: 'Cambria' }, axisLabels: { fontFamily: 'Arial' }, dataLabels: { fontFamily: 'Arial' } },
        data: { categories: ['North', 'South', 'East', 'West'], series: [{ name: 'Revenue', values: [62, 48, 55, 70] }] },
        axes: { primaryRange: { max: 100 } },
        textBoxes: [
          { id: 'mono', text: '<i>Courier New, italic:</i> <b>West</b> leads', fontFamily: 'Courier New', leftXPercentage: 0.02, topYPercentage: 0.02, positionRelativeTo: 'drawableChartArea', width: null, textAlign: 'left', visible: true, backgroundColor: '#E8E8E8' },
          { id: 'serif', text: '<i>Times New Roman, italic</i> and <b><i>bold italic</i></b>', fontFamily: 'Times New Roman', leftXPercentage: 0.35, topYPercentage: 0.02, positionRelativeTo: 'drawableChartArea', width: null, textAlign: 'left', visible: true, backgroundColor: '#E8E8E8' },
        ],
      }),
    },
    {
      name: 'rtl-scripts',
      doc: base(e, {
        chartType: 'clusteredBar',
        texts: { title: 'المبيعات حسب المدينة 🚀', subtitle: 'مليون USD، 2024 (تقديري)', footnote: 'المصدر: قسم المبيعات 🎯' },
        data: {
          categories: ['القاهرة', 'תל אביב', 'मुंबई', 'กรุงเทพฯ', 'Dubai دبي', 'हिन्दी भाषा'],
          series: [{ name: 'المبيعات', values: [128, 96, 143, 87, 112, 64] }, { name: 'יעד 2025', values: [140, 100, 150, 95, 120, 70] }],
        },
        layout: { orientation: 'horizontal' },
      }),
    },
    {
      name: 'bubble-sizes',
      doc: base(e, {
        chartType: 'bubble',
        texts: { title: 'Small markets sit among the large ones', subtitle: 'Market growth against margin; bubble area = revenue', footnote: 'Source: market model; revenue in EUR m' },
        data: { categories: ['United Kingdom', 'Ireland', 'France', 'Belgium', 'Poland', 'Czechia', 'Netherlands', 'Luxembourg'], series: [{ name: 'Market growth, %', values: [2.1, 2.75, 1.8, 2.35, 6.4, 5.9, 3.5, 4.05] }, { name: 'EBIT margin, %', values: [11, 11.2, 9, 8.6, 17, 16.2, 12, 12.1] }, { name: 'Revenue', values: [820, 30, 540, 45, 210, 30, 330, 25] }] },
        dataLabels: { parts: [] }, // the points' names alone
      }),
    },
    {
      name: 'clustered-outside',
      doc: base(e, {
        chartType: 'clusteredBar',
        texts: { title: 'Every region grew, the East fastest', subtitle: 'Revenue by region, EUR m', footnote: 'Source: segment reporting' },
        data: { categories: ['North', 'South', 'East', 'West', 'Central', 'Islands', 'Alps', 'Coast'], series: [{ name: '2022', values: [1240, 980, 610, 1105, 870, 310, 455, 720] }, { name: '2023', values: [1302, 1011, 744, 1160, 902, 333, 470, 760] }, { name: '2024', values: [1355, 1050, 861, 1198, 940, 351, 492, 805] }] },
      }),
    },
    {
      name: 'scatter-negative',
      doc: base(e, {
        chartType: 'scatter',
        texts: { title: 'Price cuts did not buy volume', subtitle: 'Price change against volume change, %, by product line', footnote: 'Source: sales ledger, 2024' },
        data: { categories: ['Basic', 'Plus', 'Pro', 'Max', 'Lite', 'Mini', 'Go'], series: [{ name: 'Price change, %', values: [-15, -8, 4, 10, -3, 7, -12] }, { name: 'Volume change, %', values: [-14.5, 2, 6, -1, -9, 12, 0.5] }] },
        dataLabels: { parts: ['absolute'] },
      }),
    },
    {
      name: 'weekly-line-labels',
      doc: base(e, {
        chartType: 'line',
        texts: { title: 'Orders peak in spring and autumn', subtitle: 'Orders per week, thousands, 2024; week 30 alone between two outages', footnote: 'Source: order system' },
        data: { categories: weeks, series: [{ name: 'Orders', values: weeks.map((_, i) => (i === 28 || i === 30 ? null : Math.round(100 + 28 * Math.sin(i / 4.2) + 6 * Math.cos(i / 1.7)))) }, { name: 'Returns', values: weeks.map((_, i) => Math.round(30 + 8 * Math.sin(i / 5 + 1))) }] },
      }),
    },
    {
      name: 'waterfall-totals',
      doc: base(e, {
        chartType: 'waterfall',
        texts: { title: 'Both divisions grew profit\nServices added more than Products\nEBIT bridge 2023 to 2024', subtitle: 'EBIT by division, EUR m', footnote: 'Source: controlling' },
        data: { categories: ['EBIT 2023', 'Volume', 'Price', 'Costs', 'EBIT 2024'], series: [{ name: 'Products', values: [80, 12, 9, -14, 0] }, { name: 'Services', values: [40, 18, 6, -5, 0] }] },
        setup: { waterfall: { totals: [{ columnIndex: 0, isTotal: false, startBar: true }, { columnIndex: 4, isTotal: true, showSegments: true }] } },
        totals: { visible: true },
      }),
    },
    {
      name: 'mekko-narrow',
      doc: base(e, {
        chartType: 'mekko',
        texts: { title: 'Two regions make up nine tenths of the market', subtitle: 'Market size by region (width) and share by supplier (height)', footnote: 'Source: market study 2024; EUR m' },
        data: { categories: ['Europe', 'North America', 'Middle East', 'Latin America', 'Africa', 'Oceania'], series: [{ name: 'Our company', values: [300, 260, 8, 6, 4, 2] }, { name: 'Competitor A', values: [200, 240, 10, 12, 5, 4] }, { name: 'Others', values: [250, 280, 14, 16, 9, 6] }] },
      }),
    },
    {
      name: 'mekko-horizontal-narrow',
      doc: base(e, {
        chartType: 'mekko',
        texts: { title: 'Two regions make up nine tenths of the market', subtitle: 'Market size by region (height) and share by supplier (width)', footnote: 'Source: market study 2024; EUR m' },
        data: { categories: ['Europe', 'North America', 'Middle East', 'Latin America', 'Africa', 'Oceania'], series: [{ name: 'Our company', values: [300, 260, 8, 6, 4, 2] }, { name: 'Competitor A', values: [200, 240, 10, 12, 5, 4] }, { name: 'Others', values: [250, 280, 14, 16, 9, 6] }] },
        layout: { orientation: 'horizontal' },
      }),
    },
    {
      name: 'ten-series-stack',
      doc: base(e, {
        chartType: 'stackedBar',
        texts: { title: 'Ten business units, ten colours', subtitle: 'Revenue by business unit, EUR m', footnote: 'Source: segment reporting' },
        data: {
          categories: ['2022', '2023', '2024'],
          series: ['Retail', 'Wholesale', 'Online', 'Services', 'Leasing', 'Insurance', 'Payments', 'Logistics', 'Media', 'Other'].map((name, i) => ({ name, values: [0, 1, 2].map((c) => 20 + ((i * 7 + c * 5) % 13)) })),
        },
        totals: { visible: true },
        dataLabels: { visible: false },
      }),
    },
    {
      name: 'dark-target',
      background: '#1E1E1E',
      doc: base(e, {
        chartType: 'clusteredBar',
        texts: { title: 'Two regions beat the target', subtitle: 'Sales by region against the target of 60, EUR m', footnote: 'Source: sales reporting; exported on a dark slide' },
        data: { categories: ['North', 'South', 'East', 'West'], series: [{ name: '2023', values: [52, 58, 61, 47] }, { name: '2024', values: [66, 59, 71, 54] }] },
        annotations: [{ id: 'target', kind: 'horizontalLine', value: 60 }],
      }),
    },
    {
      name: 'small-and-large-numbers',
      doc: base(e, {
        chartType: 'clusteredBar',
        texts: { title: 'Prices span seven orders of magnitude', subtitle: 'List price per unit, USD', footnote: 'Source: price list 2024' },
        data: { categories: ['API call', 'GB stored per month', 'vCPU hour', 'Support ticket', 'Enterprise licence'], series: [{ name: 'Price', values: [0.004, 0.023, 0.045, 35, 12000] }] },
        layout: { orientation: 'horizontal' },
        axes: { primaryRange: { numberFormat: { prefix: '$' } } },
      }),
    },
    {
      name: 'combo-line-labels',
      doc: base(e, {
        chartType: 'combo',
        texts: { title: 'Margin rose with revenue', subtitle: 'Revenue, EUR m (bars) and EBIT margin, % (line, right axis)', footnote: 'Source: annual reports' },
        data: { categories: ['2018', '2019', '2020', '2021', '2022', '2023', '2024'], series: [{ name: 'Revenue', values: [250, 262, 300, 318, 340, 364, 372] }, { name: 'EBIT margin', values: [12.4, 13.0, 15.1, 15.6, 17.2, 18.3, 18.4] }] },
        setup: { combo: { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [1] } },
        axes: { secondaryRange: { title: 'EBIT margin, % (right axis)', numberFormat: { decimals: 1 } }, primaryRange: { title: 'Revenue, EUR m' } },
      }),
    },
    {
      name: 'lines-one-density',
      doc: base(e, {
        chartType: 'line',
        texts: { title: 'Complaints stayed low while orders swung', subtitle: 'Orders, returns and complaints per week, 2024', footnote: 'Source: order system' },
        data: {
          categories: weeks.slice(0, 46),
          series: [
            { name: 'Orders', values: weeks.slice(0, 46).map((_, i) => Math.round(300 + 100 * Math.sin(i / 5))) },
            { name: 'Returns', values: weeks.slice(0, 46).map((_, i) => Math.round(150 + 60 * Math.cos(i / 4))) },
            { name: 'Complaints', values: weeks.slice(0, 46).map((_, i) => 2 + (i % 3)) },
          ],
        },
      }),
    },
    {
      name: 'hidden-labels-keep-axis',
      doc: base(e, {
        chartType: 'clusteredBar',
        texts: { title: 'Two plants missed the minimum output', subtitle: 'Output by plant, thousand units, against the minimum of 3', footnote: 'Source: production reporting' },
        data: { categories: ['Leipzig', 'Dresden', 'Bonn', 'Kassel', 'Ulm'], series: [{ name: 'Output', values: [52, 1.6, 58, 2.1, 66] }] },
        annotations: [{ id: 'minimum', kind: 'horizontalLine', value: 3 }],
      }),
    },
    {
      // Decimals asked for are drawn on every share, 45.0 % and 70.0 % as
      // well as 71.3 %; the South's thin wholesale part has no room for its label.
      name: 'share-decimals',
      doc: base(e, {
        chartType: 'stackedBar100',
        texts: { title: 'Wholesale carries the Centre', subtitle: 'Revenue by channel, % of each region\'s revenue, 2024', footnote: 'Source: regional accounts' },
        data: { categories: ['North', 'Centre', 'South'], series: [{ name: 'Online', values: [700, 385, 713] }, { name: 'Stores', values: [200, 165, 284] }, { name: 'Wholesale', values: [100, 450, 3] }] },
        axes: { primaryRange: { numberFormat: { postfix: '%', decimals: 1 } } },
      }),
    },
    {
      // Texts set for two points by their names alone: those points say
      // them, the others have no label.
      name: 'scatter-label-texts',
      doc: base(e, {
        chartType: 'scatter',
        texts: { title: 'Two sites sell far above their size', subtitle: 'Sales area (m²) against sales (EUR m), by site, 2024', footnote: 'Source: site ledger' },
        data: {
          categories: ['Site 001', 'Site 002', 'Site 003', 'Site 004', 'Site 005', 'Site 006', 'Site 007', 'Site 008', 'Site 009', 'Site 010', 'Site 011', 'Site 012'],
          series: [{ name: 'Sales area, m²', values: [1200, 1500, 900, 2100, 1750, 1300, 2500, 1100, 1650, 1950, 2300, 800] }, { name: 'Sales, EUR m', values: [6.2, 7.5, 4.4, 16.8, 8.9, 6.3, 12.1, 5.6, 8.1, 9.6, 19.4, 4.1] }],
        },
        dataLabels: { parts: ['text'], texts: [{ seriesIndex: 1, categoryIndex: 10, text: 'Flagship Rotterdam' }, { seriesIndex: 1, categoryIndex: 3, text: 'Outlet Venlo' }] },
      }),
    },
    {
      name: 'daily-dates',
      doc: base(e, {
        chartType: 'line',
        texts: { title: 'Demand peaks each winter', subtitle: 'Orders per day, thousands', footnote: 'Source: order system' },
        data: { categories: days, series: [{ name: 'Orders', values: days.map((_, i) => Math.round(120 + 40 * Math.cos((i + 10) / 58) + 9 * Math.sin(i / 3.1))) }] },
        axes: { domain: { dateFormat: 'MMM YY' } },
        dataLabels: { visible: false },
      }),
    },
    {
      name: 'mixed-script-spaces',
      doc: base(e, {
        chartType: 'clusteredBar',
        texts: { title: 'データ管理 (data management) 売上： 2024 · 매출 성장', subtitle: '売上： EUR m · 東京 and 서울 offices', footnote: 'Source: 社内データ (internal)' },
        data: { categories: ['東京 (Tokyo)', '大阪 Osaka', '서울 Seoul', '売上： other'], series: [{ name: '売上 Sales', values: [140, 95, 120, 40] }] },
      }),
    },
    {
      name: 'colours-past-six',
      doc: base(e, {
        chartType: 'stackedBar',
        texts: { title: 'Fourteen product lines, each its own colour', subtitle: 'Revenue by product line, EUR m; "Own colour" set by the author', footnote: 'Source: segment reporting' },
        data: {
          categories: ['2022', '2023', '2024'],
          series: ['Retail', 'Wholesale', 'Online', 'Services', 'Leasing', 'Insurance', 'Payments', 'Logistics', 'Media', 'Own colour', 'Energy', 'Health', 'Travel', 'Other']
            .map((name, i) => ({ name, values: [0, 1, 2].map((c) => 14 + ((i * 5 + c * 3) % 9)), ...(name === 'Own colour' ? { color: '#0B0B45' } : {}) })),
        },
        totals: { visible: true },
        dataLabels: { visible: false },
      }),
    },
    {
      name: 'donut-thin-slices',
      doc: base(e, {
        chartType: 'donut',
        texts: { title: 'Six small units make up under 4% of revenue', subtitle: 'Revenue by business unit, EUR m, 2024', footnote: 'Source: segment reporting' },
        data: { categories: ['Retail', 'Wholesale', 'Online', 'Services', 'Leasing', 'Insurance', 'Payments', 'Logistics', 'Media', 'Licensing', 'Consulting', 'Other'], series: [{ name: 'Revenue', values: [320, 240, 180, 120, 90, 60, 8, 7, 6, 5, 4, 3] }] },
        dataLabels: { parts: ['absolute', 'percentage'] },
        totals: { visible: true },
      }),
    },
    {
      name: 'small-canvas',
      doc: base(e, {
        chartType: 'clusteredBar',
        canvas: { width: 480, height: 270 },
        texts: { title: 'Online overtook stores in 2023', subtitle: 'Revenue by channel, EUR m, 2020–2024', footnote: 'Source: company annual reports' },
        data: { categories: years, series: [{ name: 'Stores', values: [412, 398, 405, 391, 380] }, { name: 'Online', values: [188, 262, 331, 402, 466] }] },
      }),
    },
    {
      name: 'tiny-canvas',
      doc: base(e, {
        chartType: 'clusteredBar',
        canvas: { width: 200, height: 112 },
        texts: { title: 'Online overtook stores in 2023', subtitle: 'Revenue by channel, EUR m, 2020–2024', footnote: 'Source: company annual reports' },
        data: { categories: years, series: [{ name: 'Stores', values: [412, 398, 405, 391, 380] }, { name: 'Online', values: [188, 262, 331, 402, 466] }] },
      }),
    },
    {
      // Six stores named by the author among 300: each name is drawn, on a
      // leader where the cloud leaves no room beside its point.
      name: 'scatter-named-points',
      doc: base(e, {
        chartType: 'scatter',
        texts: { title: 'Two stores of one size are EUR 50 m apart in revenue', subtitle: 'Revenue against floor space, 300 stores, 2024', footnote: 'Source: store ledger' },
        data: namedStores(),
        dataLabels: {
          visible: true, parts: ['text', 'absolute'],
          texts: [[110, 'Rotterdam (flagship)'], [111, 'Utrecht (same size)'], [5, 'Oldest'], [40, 'Newest'], [200, 'Best margin'], [250, 'Closing 2025']].map(([categoryIndex, text]) => ({ seriesIndex: 1, categoryIndex, text })),
        },
      }),
    },
    {
      // Two margins on the right axis over the revenue bars, one along the
      // bar tops: every value is drawn, lines cased where they cross bars.
      name: 'combo-two-margins',
      doc: base(e, {
        chartType: 'combo',
        texts: { title: 'Both margins widened as revenue grew', subtitle: 'Revenue, EUR m (bars); gross and net margin, % (lines, right axis)', footnote: 'Source: annual reports' },
        data: {
          categories: ['2018', '2019', '2020', '2021', '2022', '2023', '2024'],
          series: [
            { name: 'Revenue', values: [410, 452, 478, 530, 571, 609, 641] },
            { name: 'Gross margin', values: [11.8, 12.9, 13.6, 15.2, 16.1, 17.4, 18.2] },
            { name: 'Net margin', values: [6.9, 7.4, 8.8, 9.6, 11.2, 13.9, 16.2] },
          ],
        },
        setup: { combo: { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }, { index: 2, type: 'line' }], barLayout: 'clustered', rightAxisSeries: ['Gross margin', 'Net margin'] } },
        axes: { primaryRange: { title: 'Revenue, EUR m' }, secondaryRange: { title: 'Margin, % (right axis)', numberFormat: { decimals: 1 } } },
      }),
    },
    {
      // Shares to two decimals: the thin parts have no room for theirs, so
      // the value axis stays to read them by.
      name: 'thin-shares-axis',
      doc: base(e, {
        chartType: 'stackedBar100',
        texts: { title: 'Direct sales keep gaining share', subtitle: 'Revenue by channel, % of total, 2021–2024', footnote: 'Source: sales ledger' },
        data: {
          categories: ['2021', '2022', '2023', '2024'],
          series: [
            { name: 'Direct', values: [51.23, 52.71, 54.02, 55.9] },
            { name: 'Marketplace', values: [1.31, 0.87, 1.12, 0.64] },
            { name: 'Partners', values: [30.5, 29.8, 27.1, 26.4] },
            { name: 'Wholesale', values: [16.96, 16.62, 17.76, 17.06] },
          ],
        },
        axes: { primaryRange: { numberFormat: { postfix: '%', decimals: 2 } } },
      }),
    },
    {
      // Ten years of months with wide end values: the plot keeps room past
      // its last month for them, and markers stand only beside a value.
      name: 'monthly-line-ends',
      doc: base(e, {
        chartType: 'line',
        texts: { title: 'Both units ended the decade at a high', subtitle: 'Monthly revenue by unit, EUR m, 2015–2024', footnote: 'Source: management accounts' },
        data: {
          categories: Array.from({ length: 120 }, (_, i) => `${2015 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}-01`),
          series: [
            { name: 'Industrial', values: Array.from({ length: 120 }, (_, i) => Math.round(10 * (1200 + i * 0.5 + 40 * Math.sin(i * 2.1) + 24 * Math.sin(i * 0.37))) / 10) },
            { name: 'Consumer', values: Array.from({ length: 120 }, (_, i) => Math.round(10 * (900 + i * 0.5 + 30 * Math.sin(i * 2.1 + 1) + 18 * Math.sin(i * 0.37 + 1))) / 10) },
          ],
        },
        axes: { domain: { dateFormat: 'MMM YY' }, primaryRange: { numberFormat: { prefix: 'EUR ', postfix: ' m', decimals: 0 } } },
      }),
    },
    {
      // Eighteen small markets too thin for a label beside the donut: those
      // whose labels find no row are named, with their values, in a legend.
      name: 'donut-unnamed-slices',
      doc: base(e, {
        chartType: 'donut',
        texts: { title: 'Germany and France make up three quarters of revenue', subtitle: 'Revenue by country, EUR m, 2024', footnote: 'Source: segment reporting' },
        data: {
          categories: ['Germany', 'France', 'United Kingdom', 'Italy', 'Spain', 'Netherlands', 'Belgium', 'Sweden', 'Poland', 'Austria', 'Switzerland', 'Denmark', 'Norway', 'Finland', 'Ireland', 'Portugal', 'Czech Republic', 'Greece', 'Hungary', 'Romania'],
          series: [{ name: 'Revenue', values: [600, 400, ...Array.from({ length: 18 }, (_, i) => 10 + i)] }],
        },
        dataLabels: { parts: ['absolute', 'percentage'] },
      }),
    },
    {
      // Thirteen slices: seven past the palette, the last beside the first.
      name: 'donut-colour-ring',
      doc: base(e, {
        chartType: 'donut',
        texts: { title: 'No channel brings more than a tenth of orders', subtitle: 'Orders by channel, thousands, 2024', footnote: 'Source: order system' },
        data: {
          categories: ['Web shop', 'App', 'Phone', 'Stores', 'Partners', 'Marketplace', 'Catalogue', 'Field sales', 'Trade fairs', 'Resellers', 'Kiosks', 'Social', 'Email'],
          series: [{ name: 'Orders', values: [98, 94, 90, 87, 84, 80, 77, 74, 71, 68, 66, 63, 60] }],
        },
        dataLabels: { parts: ['absolute'] },
      }),
    },
    {
      name: 'waterfall-long-bridge',
      doc: base(e, {
        chartType: 'waterfall',
        texts: { title: 'Cost savings carried EBIT through a weak second half', subtitle: 'EBIT bridge, EUR m, 2023–2024', footnote: 'Source: management accounts' },
        data: longBridge(),
        setup: { waterfall: { totals: [{ columnIndex: 8, isTotal: true }, { columnIndex: 16, isTotal: true }, { columnIndex: 24, isTotal: true }] } },
      }),
    },
    {
      name: 'waterfall-long-bridge-horizontal',
      doc: base(e, {
        chartType: 'waterfall',
        layout: { orientation: 'horizontal' },
        // 25 rows each a text line tall: under a subtitle or a source too
        // they would be thinner than a line, and their values left out.
        texts: { title: 'EBIT bridge 2023–2024, EUR m: cost savings carried a weak second half', footnote: '' },
        data: longBridge(),
        setup: { waterfall: { totals: [{ columnIndex: 8, isTotal: true }, { columnIndex: 16, isTotal: true }, { columnIndex: 24, isTotal: true }] } },
      }),
    },
    {
      name: 'weekday-dates',
      doc: base(e, {
        chartType: 'clusteredBar',
        texts: { title: 'Orders peaked on Black Friday', subtitle: 'Online orders by day, thousands', footnote: 'Source: web shop' },
        data: {
          categories: ['2024-11-25', '2024-11-26', '2024-11-27', '2024-11-28', '2024-11-29', '2024-11-30', '2024-12-01', '2024-12-02'],
          series: [{ name: 'Orders', values: [41, 44, 52, 61, 118, 87, 63, 96] }],
        },
        axes: { domain: { dateFormat: 'ddd D MMM' } },
      }),
    },
    {
      name: 'thinned-last-name',
      doc: base(e, {
        chartType: 'clusteredBar',
        texts: { title: 'Sign-ups held up over the whole programme', subtitle: 'Sign-ups and cancellations per day, 1,037 days', footnote: 'Source: CRM' },
        data: {
          categories: Array.from({ length: 1037 }, (_, i) => `Day ${i + 1}`),
          series: [
            { name: 'Sign-ups', values: Array.from({ length: 1037 }, (_, i) => Math.round(70 + 12 * Math.sin(i / 120) + ((i * 7919) % 13) - 6)) },
            { name: 'Cancellations', values: Array.from({ length: 1037 }, (_, i) => Math.round(14 + 3 * Math.sin(i / 60) + ((i * 104729) % 5) - 2)) },
          ],
        },
        dataLabels: { visible: false },
      }),
    },
    {
      // Twelve stores of 3,000 singled out in two coloured groups: drawn
      // above the cloud, each name on white or led off the dots.
      name: 'scatter-singled-out',
      doc: base(e, {
        chartType: 'scatter',
        texts: { title: 'Two groups of stores stand apart from the rest', subtitle: 'Revenue against floor space, 3,000 stores, 2024', footnote: 'Source: store ledger' },
        ...singledOutStores(),
      }),
    },
    {
      // Fifteen steps named at length: on a slide's canvas some names are
      // shortened, and the notes name the canvas that holds them whole.
      name: 'waterfall-long-names-horizontal',
      doc: base(e, {
        chartType: 'waterfall',
        layout: { orientation: 'horizontal' },
        texts: { title: 'Prices and savings more than paid for cost inflation', subtitle: 'Operating profit bridge, EUR m, 2023 to 2024', footnote: 'Source: management accounts' },
        data: {
          categories: LONG_NAMED_STEPS.map(([name]) => name),
          series: [{ name: 'Operating profit', values: LONG_NAMED_STEPS.map(([, value]) => value) }],
        },
        setup: { waterfall: { totals: [{ columnIndex: 14, isTotal: true }] } },
      }),
    },
    // Pies past the 18th default colour: no two slices alike, none near black.
    ...[40, 70].map((n) => ({
      name: `pie-${n}-towns`,
      doc: base(e, {
        chartType: 'pie',
        texts: { title: `Members spread over ${n} towns`, subtitle: 'Members by town, 2024', footnote: 'Source: membership register' },
        data: { categories: TOWNS.slice(0, n), series: [{ name: 'Members', values: TOWNS.slice(0, n).map((_, i) => Math.round(4000 / (i + 4)) + 20) }] },
        legend: { visible: true },
        dataLabels: { visible: false },
      }),
    })),
    {
      // A CAGR bracket over stacks with no series named reads the totals'
      // growth, (43.7/31.7)^(1/5) − 1; once it read the bottom series'.
      name: 'arr-cagr-totals',
      doc: base(e, {
        chartType: 'stackedBar',
        texts: { title: 'ARR grew 6.6% a quarter', subtitle: 'ARR by segment, EUR m', footnote: 'Source: billing system' },
        data: arrBySegment(),
        totals: { visible: true },
        annotations: [{ id: 'a1', kind: 'cagr', startCategory: 0, endCategory: 5 }],
      }),
    },
    {
      // Named, it reads that series' segments, (27.4/18.2)^(1/5) − 1, and says whose.
      name: 'arr-cagr-enterprise',
      doc: base(e, {
        chartType: 'stackedBar',
        texts: { title: 'Enterprise ARR grew 8.5% a quarter', subtitle: 'ARR by segment, EUR m', footnote: 'Source: billing system' },
        data: arrBySegment(),
        totals: { visible: true },
        annotations: [{ id: 'a1', kind: 'cagr', startCategory: 0, endCategory: 5, seriesIndex: 0 }],
      }),
    },
    {
      // A covenant at a right-axis tick, through the last bar: its label
      // once hidden by the line itself.
      name: 'combo-covenant-line',
      doc: base(e, {
        chartType: 'combo',
        texts: { title: 'Interest cover stays above the covenant', subtitle: 'EBITDA, EUR m (bars); interest cover, x (line, right axis)', footnote: 'Covenant: interest cover of at least 30x' },
        data: { categories: ['2019', '2020', '2021', '2022', '2023', '2024'], series: [{ name: 'EBITDA', values: [120, 98, 134, 151, 166, 180] }, { name: 'Interest cover', values: [41, 33, 38, 44, 47, 52] }] },
        setup: { combo: { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'line' }], barLayout: 'clustered', rightAxisSeries: [1] } },
        axes: { secondaryRange: { visible: true, title: 'Interest cover, x' } },
        annotations: [{ id: 'a1', kind: 'horizontalLine', value: 30, rangeAxis: 'secondaryRange', dashStyle: 'dashed' }],
      }),
    },
    {
      // A margin through the top parts of stacks with totals: every value
      // above its column, none across a part's edge.
      name: 'combo-stacked-margin',
      doc: base(e, {
        chartType: 'combo',
        texts: { title: 'Margin rose as services grew', subtitle: 'Revenue by line, EUR m (bars); gross margin, % (line, right axis)', footnote: 'Source: management accounts' },
        data: { categories: ['2019', '2020', '2021', '2022', '2023', '2024'], series: [{ name: 'Products', values: [210, 205, 220, 232, 240, 251] }, { name: 'Services', values: [90, 104, 121, 140, 162, 188] }, { name: 'Gross margin', values: [21.4, 22.0, 23.5, 24.1, 25.8, 27.0] }] },
        setup: { combo: { seriesTypes: [{ index: 0, type: 'bar' }, { index: 1, type: 'bar' }, { index: 2, type: 'line' }], barLayout: 'stacked', rightAxisSeries: [2] } },
        axes: { secondaryRange: { visible: true, max: 40, numberFormat: { postfix: '%', decimals: 1 } } },
        totals: { visible: true },
      }),
    },
    {
      // A budget on the bars' axis through the totals' places: once 3 of
      // its 12 values were drawn, two across the bars' tops.
      name: 'combo-stacked-budget',
      doc: base(e, {
        chartType: 'combo',
        texts: { title: 'Spend ran over budget from August to October', subtitle: 'Operating spend by type against budget, EUR k', footnote: 'Source: controlling' },
        data: {
          categories: ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'],
          series: [
            { name: 'Personnel', values: [1200, 1210, 1230, 1225, 1240, 1260, 1270, 1290, 1300, 1310, 1320, 1330] },
            { name: 'IT', values: [520, 540, 560, 575, 590, 600, 640, 690, 700, 660, 640, 620] },
            { name: 'Other', values: [310, 330, 380, 420, 440, 430, 420, 560, 540, 460, 420, 400] },
            { name: 'Budget', values: [2200, 2200, 2250, 2250, 2300, 2300, 2350, 2430, 2430, 2400, 2400, 2400] },
          ],
        },
        setup: { combo: { seriesTypes: [0, 1, 2].map((index) => ({ index, type: 'bar' })).concat([{ index: 3, type: 'line' }]), barLayout: 'stacked', rightAxisSeries: [] } },
        totals: { visible: true },
      }),
    },
  ];
}

// Fifteen steps of an operating profit bridge, most named at length (the
// waterfall tests draw them too).
export const LONG_NAMED_STEPS = [['Operating profit 2023', 640], ['Price increases net of customer rebates', 48], ['Higher volumes in the Nordic and Baltic markets', 31], ['Unfavourable product and channel mix', -22],
  ['Raw material and packaging cost inflation', -57], ['Energy savings from the heat recovery programme', 18], ['Wage inflation under the new collective agreement', -29],
  ['Freight', -12], ['Procurement savings', 26], ['Restructuring of the German distribution network', -34], ['Currency translation effects (EUR/SEK, EUR/PLN)', -9],
  ['Lower depreciation after asset impairments', 14], ['Marketing', -11], ['Other', 4], ['Operating profit 2024', 0]];

// 3,000 stores, revenue roughly following floor space, and two groups of
// six inside the cloud, each coloured and named by the author.
function singledOutStores() {
  const { space, revenue } = storeCloud(3000, 11);
  const teal = [100, 400, 700, 1000, 1300, 1600];
  const orange = [1900, 2100, 2300, 2500, 2700, 2900];
  teal.forEach((c, k) => [space[c], revenue[c]] = [60 + 6 * (k % 3), 50 + 5 * Math.floor(k / 3) + k]);
  orange.forEach((c, k) => [space[c], revenue[c]] = [130 + 6 * (k % 3), 100 + 8 * Math.floor(k / 3) - k]);
  const names = ['Leiden', 'Delft', 'Gouda', 'Haarlem', 'Breda', 'Tilburg', 'Arnhem', 'Zwolle', 'Almere', 'Venlo', 'Assen', 'Emmen'];
  const colours = Object.fromEntries([...teal.map((c) => [String(c), '#28A197']), ...orange.map((c) => [String(c), '#F46A25'])]);
  return {
    data: {
      categories: space.map((_, i) => `Store ${i + 1}`),
      series: [{ name: 'Floor space, 100 m²', values: space }, { name: 'Revenue, EUR m', values: revenue, categoryColors: colours }],
    },
    dataLabels: { visible: true, parts: ['text', 'absolute'], texts: [...teal, ...orange].map((categoryIndex, k) => ({ seriesIndex: 1, categoryIndex, text: names[k] })) },
  };
}

const TOWNS = [
  'London', 'Birmingham', 'Manchester', 'Leeds', 'Glasgow', 'Liverpool', 'Bristol', 'Sheffield', 'Edinburgh', 'Cardiff',
  'Leicester', 'Coventry', 'Bradford', 'Belfast', 'Nottingham', 'Hull', 'Newcastle', 'Stoke', 'Southampton', 'Derby',
  'Cambridge', 'Portsmouth', 'Brighton', 'Plymouth', 'Swansea', 'Reading', 'Oxford', 'Bath', 'Norwich', 'Exeter',
  'Preston', 'Lincoln', 'York', 'Aberdeen', 'Dundee', 'Inverness', 'Stirling', 'Perth', 'Chester', 'Durham',
  'Carlisle', 'Lancaster', 'Worcester', 'Hereford', 'Gloucester', 'Salisbury', 'Winchester', 'Canterbury', 'Chichester', 'Wells',
  'Ely', 'Peterborough', 'Wakefield', 'Ripon', 'Lichfield', 'Truro', 'Armagh', 'Newry', 'Lisburn', 'Londonderry',
  'Bangor', 'St Asaph', 'St Davids', 'Wrexham', 'Colchester', 'Doncaster', 'Milton Keynes', 'Southend', 'Sunderland', 'Wolverhampton',
];


// ARR by segment over six quarters: the totals run 31.7 to 43.7, the
// bottom series 18.2 to 27.4.
function arrBySegment() {
  return {
    categories: ['Q1 24', 'Q2 24', 'Q3 24', 'Q4 24', 'Q1 25', 'Q2 25'],
    series: [
      { name: 'Enterprise', values: [18.2, 19.6, 21.1, 22.9, 25.0, 27.4] },
      { name: 'Mid-market', values: [9.1, 9.8, 10.4, 11.0, 11.9, 12.3] },
      { name: 'SMB', values: [4.4, 4.3, 4.2, 4.1, 4.0, 4.0] },
    ],
  };
}

// 300 stores, revenue roughly following floor space; the pair the chart is
// about share a size and lie in the thick of the cloud.
function namedStores() {
  const { space, revenue } = storeCloud(300, 7);
  [space[110], revenue[110], space[111], revenue[111]] = [100, 112, 100, 62];
  return {
    categories: space.map((_, i) => `Store ${String(i + 1).padStart(3, '0')}`),
    series: [{ name: 'Floor space, 100 m²', values: space }, { name: 'Revenue, EUR m', values: revenue }],
  };
}

// `n` stores' floor space and revenue, revenue roughly following space,
// the same for the same seed.
function storeCloud(n, seed) {
  const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const space = [];
  const revenue = [];
  for (let i = 0; i < n; i++) {
    const x = 20 + 160 * rnd();
    space.push(Math.round(x * 10) / 10);
    revenue.push(Math.round((0.8 * x + 30 * (rnd() + rnd() + rnd() - 1.5)) * 10) / 10);
  }
  return { space, revenue };
}
