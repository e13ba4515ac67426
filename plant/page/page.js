"use strict";

// The plant at a glance: each station's latest values and health, asked for every two seconds,
// and a trend of one of its quantities at a time, drawn from the reader's history.

const WORDS = {
  zh: {
    title: "HQ5N 变送器 · 工厂总览", station: "工位", online: "在线", offline: "离线",
    quantity: "量", value: "数值", read: "读取时间", age: "距今", seconds: "秒",
    response: "最近响应时间", failures: "近一小时失败", none: "无", never: "尚未读取",
    trend: "趋势", export: "导出 CSV", noHistory: "未保存历史,无法绘制趋势。",
    noStations: "尚未读到任何工位。", lost: "读取程序无响应", updated: "更新于",
    scan: "最近一次扫描", scanned: "结束于", interrupted: "(被中断)", baud: "波特率", unit: "单位",
    flow: "瞬时流量", problem: "问题", found: "台变送器",
    spans: { hour: "1 小时", day: "1 天", week: "1 周", year: "1 年" },
  },
  en: {
    title: "HQ5N transmitters · plant overview", station: "Station", online: "online", offline: "offline",
    quantity: "Quantity", value: "Value", read: "Read at", age: "Age", seconds: "s",
    response: "last response time", failures: "failures in the last hour", none: "none", never: "not read yet",
    trend: "Trend", export: "Export CSV", noHistory: "No history is kept: no trend to draw.",
    noStations: "No station read yet.", lost: "the reader does not answer", updated: "updated",
    scan: "Last scan", scanned: "ended", interrupted: "(interrupted)", baud: "Baud", unit: "Unit",
    flow: "Instant flow", problem: "Problem", found: "transmitters",
    spans: { hour: "1 hour", day: "1 day", week: "1 week", year: "1 year" },
  },
};
const LANGUAGE = (navigator.languages || [navigator.language || "en"]).some((l) => /^zh\b/i.test(l)) ? "zh" : "en";
const T = WORDS[LANGUAGE];
const SPANS = ["hour", "day", "week", "year"];
const SERIES_COLOUR = "#0072b2";

let quantities = [];
let history = false;
const cards = new Map(); // station number → its card's parts

function element(tag, attributes, ...children) {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) made.setAttribute(name, value);
  for (const child of children) made.append(child);
  return made;
}

function unitOf(quantity, station) {
  return quantity.flow ? station.unit : quantity.unit;
}

function label(quantity) {
  return LANGUAGE === "zh" ? quantity.zh : quantity.en;
}

function timeText(ms) {
  return new Date(ms).toLocaleString(LANGUAGE === "zh" ? "zh-CN" : "en-GB", { hour12: false });
}

function makeCard(number) {
  const badge = element("span", { class: "badge" });
  const rows = new Map();
  const body = element("tbody");
  for (const quantity of quantities) {
    const cells = {
      value: element("td", { class: "value" }),
      unit: element("td"),
      read: element("td"),
      age: element("td", { class: "age" }),
    };
    body.append(element("tr", { "data-quantity": quantity.name }, element("th", {}, label(quantity)),
      cells.value, cells.unit, cells.read, cells.age));
    rows.set(quantity.name, cells);
  }
  const table = element("table", {},
    element("thead", {}, element("tr", {}, element("th", {}, T.quantity), element("th", {}, T.value),
      element("th", {}), element("th", {}, T.read), element("th", {}, T.age))),
    body);
  const health = element("div", { class: "health" });
  const card = element("section", { class: "station", id: "station-" + number },
    element("h2", {}, T.station + " " + number, badge), table, health);
  const parts = { card, badge, rows, health, kind: "instant-flow", span: "hour", chart: null };
  if (history) addTrend(number, parts);
  else card.append(element("div", { class: "empty" }, T.noHistory));
  return parts;
}

function addTrend(number, parts) {
  const choice = element("select", { "aria-label": T.quantity });
  for (const quantity of quantities.filter((q) => q.trend))
    choice.append(element("option", { value: quantity.name }, label(quantity)));
  choice.value = parts.kind;
  choice.addEventListener("change", () => { parts.kind = choice.value; drawTrend(number, parts); });
  const buttons = SPANS.map((span) => {
    const button = element("button", { type: "button", "data-span": span }, T.spans[span]);
    button.addEventListener("click", () => { parts.span = span; drawTrend(number, parts); });
    return button;
  });
  parts.exportLink = element("a", { download: "" }, T.export);
  parts.buttons = buttons;
  parts.chartBox = element("div", { class: "chart" });
  parts.card.append(element("div", { class: "trend-controls" }, T.trend, choice, ...buttons, parts.exportLink),
    parts.chartBox);
}

async function drawTrend(number, parts) {
  for (const button of parts.buttons) button.classList.toggle("chosen", button.dataset.span === parts.span);
  parts.exportLink.href = "export.csv?station=" + number + "&span=" + parts.span;
  const answer = await fetch("api/trend?station=" + number + "&kind=" + parts.kind + "&span=" + parts.span);
  if (!answer.ok) return;
  // A point without a mean is a gap: readings failed there, or none was made.
  const rows = (await answer.json()).points.map(([ms, mean, low, high]) =>
    [new Date(ms), mean === null ? null : [low, mean, high]]);
  const quantity = quantities.find((q) => q.name === parts.kind);
  const unit = unitOf(quantity, parts.station || {});
  const options = {
    labels: [T.read, label(quantity)], customBars: true, connectSeparatedPoints: false,
    colors: [SERIES_COLOUR], strokeWidth: 2, ylabel: unit, legend: "follow",
    drawPoints: rows.length < 120, pointSize: 2,
  };
  if (rows.length === 0) rows.push([new Date(), null]);
  if (parts.chart) parts.chart.updateOptions({ file: rows, ...options });
  else parts.chart = new Dygraph(parts.chartBox, rows, options);
}

function show(number, station, now) {
  let parts = cards.get(number);
  if (!parts) {
    parts = makeCard(number);
    cards.set(number, parts);
    document.getElementById("stations").append(parts.card);
  }
  const fresh = !parts.station;
  parts.station = station;
  parts.badge.textContent = station.online ? T.online : T.offline;
  parts.badge.className = "badge " + (station.online ? "online" : "offline");
  for (const quantity of quantities) {
    const cells = parts.rows.get(quantity.name);
    const shown = station.values[quantity.name];
    cells.value.textContent = shown ? String(shown.value) : "—";
    cells.unit.textContent = unitOf(quantity, station) || "";
    cells.read.textContent = shown ? timeText(shown.time) : T.never;
    const age = shown ? Math.max(0, Math.round((now - shown.time) / 1000)) : null;
    cells.age.textContent = age === null ? "" : age + " " + T.seconds;
    // A value whose latest reading failed stays shown, marked: it is what was read then, not now.
    cells.age.classList.toggle("stale", age !== null && (age > 60 || !shown.current));
    cells.value.classList.toggle("stale", Boolean(shown) && !shown.current);
  }
  const failures = Object.entries(station.failuresLastHour).map(([kind, count]) => kind + " " + count);
  parts.health.textContent = T.response + ": " +
    (station.responseMs === null ? "—" : station.responseMs.toFixed(1) + " ms") + " · " + T.failures + ": " +
    (failures.length ? failures.join(", ") : T.none);
  if (history && (fresh || parts.span === "hour")) drawTrend(number, parts);
}

// The last scan of the line, as it left it: what answered where, before this poll began.
async function showScan() {
  const answer = await fetch("api/scan");
  if (!answer.ok) return;
  const scan = (await answer.json()).scan;
  if (!scan) return;
  const good = scan.found.filter((f) => !f.problem).length;
  const body = element("tbody");
  for (const f of scan.found)
    body.append(element("tr", {}, element("td", {}, T.station + " " + f.station),
      element("td", {}, f.baud === null ? "" : String(f.baud)), element("td", {}, f.unit || ""),
      element("td", { class: "value" }, f["instant-flow"] === undefined ? "" : String(f["instant-flow"])),
      element("td", {}, f.problem || "")));
  const card = element("section", { class: "station scan", id: "scan" },
    element("h2", {}, T.scan),
    element("div", { class: "health" }, T.scanned + " " + timeText(Date.parse(scan.time)) + " · " + scan.port +
      " · " + good + " " + T.found + (scan.interrupted ? " " + T.interrupted : "")),
    element("table", {}, element("thead", {}, element("tr", {}, element("th", {}, T.station),
      element("th", {}, T.baud), element("th", {}, T.unit), element("th", {}, T.flow),
      element("th", {}, T.problem))), body));
  document.querySelector("main").before(element("div", { class: "scan-row" }, card));
}

async function refresh() {
  const status = document.getElementById("status");
  try {
    const answer = await fetch("api/stations", { cache: "no-store" });
    const board = await answer.json();
    quantities = board.quantities;
    history = board.history;
    if (board.stations.length === 0 && cards.size === 0)
      document.getElementById("stations").replaceChildren(element("div", { class: "empty" }, T.noStations));
    else if (cards.size === 0)
      document.getElementById("stations").replaceChildren();
    for (const station of board.stations) show(station.station, station, board.now);
    status.textContent = T.updated + " " + timeText(board.now);
  } catch (error) {
    status.textContent = T.lost;
  }
}

document.documentElement.lang = LANGUAGE === "zh" ? "zh-CN" : "en";
document.title = T.title;
document.getElementById("title").textContent = T.title;
showScan();
refresh();
setInterval(refresh, 2000);
