// The bench page: one card per supply, kept live by the server's event
// stream; every change goes through the server's API, which checks it.
"use strict";

const HISTORY_SECONDS = 300;  // the rolling chart's span
const cards = new Map();      // supply name -> {root, chart, state}

function $(root, selector) {
  return root.querySelector(selector);
}

function fixed(value, decimals) {
  return typeof value === "number" ? value.toFixed(decimals) : "–";
}

function clock(seconds) {
  return new Date(seconds * 1000).toLocaleTimeString([], {hour12: false});
}

async function send(path, body) {
  const response = await fetch(path, {
    method: "POST",
    headers: {"Content-Type": "application/json"},
    body: JSON.stringify(body || {}),
    credentials: "same-origin",
  });
  let answer = {};
  try {
    answer = await response.json();
  } catch (e) {
    answer = {error: "The server answered " + response.status + "."};
  }
  if (!response.ok) throw new Error(answer.error || "The server answered " + response.status + ".");
  return answer;
}

// Each axis spans the supply's bench limit, so the lines show how near it runs.
function makeChart(canvas, state) {
  if (typeof Chart === "undefined") return null;  // the page still works without charts
  return new Chart(canvas, {
    type: "line",
    data: {
      labels: [],
      datasets: [
        {label: "V", data: [], borderColor: "#1f5fbf", backgroundColor: "#1f5fbf", yAxisID: "volts",
         pointRadius: 0, borderWidth: 2},
        {label: "A", data: [], borderColor: "#d97706", backgroundColor: "#d97706", yAxisID: "amps",
         pointRadius: 0, borderWidth: 2, borderDash: [6, 4]},
      ],
    },
    options: {
      animation: false,
      maintainAspectRatio: false,
      plugins: {legend: {display: true, position: "bottom", labels: {boxWidth: 12}}},
      scales: {
        x: {ticks: {maxTicksLimit: 5, maxRotation: 0}},
        volts: {position: "left", min: 0, max: state.maxVolts, title: {display: true, text: "V"}},
        amps: {position: "right", min: 0, max: state.maxAmps, grid: {drawOnChartArea: false},
               title: {display: true, text: "A"}},
      },
    },
  });
}

function addCard(state) {
  const root = document.getElementById("card-template").content.firstElementChild.cloneNode(true);
  root.id = "card-" + state.name;
  root.dataset.supply = state.name;
  $(root, ".name").textContent = state.name;
  $(root, ".label").textContent = state.label;
  $(root, ".resource").textContent =
      state.resource + " · limits " + state.maxVolts + " V, " + state.maxAmps + " A";
  document.getElementById("cards").appendChild(root);
  const card = {root, chart: makeChart($(root, ".chart"), state), state};
  cards.set(state.name, card);
  const base = "/api/v1/supplies/" + encodeURIComponent(state.name);
  const act = async (path, body) => {
    $(root, ".message").textContent = "";
    try {
      showState(await send(base + path, body));
    } catch (e) {
      $(root, ".message").textContent = e.message;
    }
  };
  $(root, ".volts-form").addEventListener("submit", (event) => {
    event.preventDefault();
    act("/voltage", {volts: Number($(root, ".set-volts").value)});
  });
  $(root, ".amps-form").addEventListener("submit", (event) => {
    event.preventDefault();
    act("/current", {amps: Number($(root, ".set-amps").value)});
  });
  $(root, ".output-switch").addEventListener("click", () => act("/output", {on: !card.state.output}));
  $(root, ".standby").addEventListener("click", () => act("/standby"));
  return card;
}

function showState(state) {
  const card = cards.get(state.name) || addCard(state);
  card.state = state;
  const root = card.root;
  root.classList.toggle("is-down", !state.up);
  const badge = $(root, ".state");
  badge.textContent = state.up ? "up" : "down";
  badge.className = "badge state " + (state.up ? "up" : "down");
  const output = $(root, ".output-switch");
  output.setAttribute("aria-checked", String(state.output));
  $(output, ".switch-text").textContent = state.output ? "Output on" : "Output off";
  for (const control of root.querySelectorAll("button, input")) control.disabled = !state.up;
  const volts = $(root, ".set-volts");
  const amps = $(root, ".set-amps");
  if (document.activeElement !== volts) volts.value = state.voltsSet;
  if (document.activeElement !== amps) amps.value = state.ampsSet;
  $(root, ".note").textContent = state.note;
  $(root, ".last-error").textContent = state.lastError
      ? "Last error (" + clock(state.errorAt) + "): " + state.lastError : "";
  if (typeof state.volts === "number") showReading(state.name, state.volts, state.amps, state.readAt);
}

function showReading(name, volts, amps, time) {
  const card = cards.get(name);
  if (!card) return;
  $(card.root, ".volts").textContent = fixed(volts, 3);
  $(card.root, ".amps").textContent = fixed(amps, 3);
  const chart = card.chart;
  if (!chart) return;
  const labels = chart.data.labels;
  if (card.lastTime === time) return;
  card.lastTime = time;
  labels.push(clock(time));
  chart.data.datasets[0].data.push(volts);
  chart.data.datasets[1].data.push(amps);
  card.times = card.times || [];
  card.times.push(time);
  while (card.times.length && card.times[0] < time - HISTORY_SECONDS) {
    card.times.shift();
    labels.shift();
    for (const set of chart.data.datasets) set.data.shift();
  }
  chart.update("none");
}

function showBench(bench) {
  document.getElementById("station").textContent = bench.station;
  document.title = bench.station + " · bench";
  for (const state of bench.supplies) showState(state);
}

function listen() {
  const link = document.getElementById("link");
  const events = new EventSource("/api/v1/events");
  events.addEventListener("open", () => {
    link.textContent = "live";
    link.className = "badge live";
  });
  events.addEventListener("error", () => {
    link.textContent = "reconnecting…";
    link.className = "badge lost";
  });
  events.addEventListener("bench", (event) => showBench(JSON.parse(event.data)));
  events.addEventListener("state", (event) => showState(JSON.parse(event.data)));
  events.addEventListener("reading", (event) => {
    const r = JSON.parse(event.data);
    showReading(r.supply, r.volts, r.amps, r.time);
  });
}

document.getElementById("standby-all").addEventListener("click", async () => {
  const message = document.getElementById("bench-message");
  message.textContent = "";
  try {
    showBench(await send("/api/v1/standby"));
  } catch (e) {
    message.textContent = e.message;
  }
});

listen();
