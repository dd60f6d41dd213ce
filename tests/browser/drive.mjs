// Opens one of kolmweb's viewer pages in Debian's Chromium, headless, from a
// static server on 127.0.0.1, waits until its tiles have loaded and prints
// what it reads back, a line each:
//   loaded SECONDS
//   requests terrain T tiles G dem D served S
//   console TEXT                    a console error or an uncaught exception
//   failed URL REASON               a request that failed or was answered >= 400
//   outside URL                     a request for anything but the server
//   height LON LAT METRES           one for each point asked for
//   tileheight LON LAT METRES       Cesium's: the tileset's at each point
//   screen COLOURS STDDEV           the distinct colours (of 6 bits a channel)
//                                   in the middle half of the screenshot, where
//                                   the page puts the map, and their grey's spread
//   timeout WHAT                    when the page never became ready
//
//   node drive.mjs --root DIR --page FILE --kind cesium|maplibre|plain
//                  [--points FILE] [--shot PNG] [--seconds S] [--server python]
//
// With --server python the folder is served as a user serves it,
// `python3 -m http.server`, instead of by the driver's own server.
//
// A plain page is only loaded. The points file holds "LON LAT" lines. Cesium's heights are those of
// sampleTerrainMostDetailed, its tileset's those of sampleHeightMostDetailed
// with the globe hidden; MapLibre's those of queryTerrainElevation at
// the source's finest zoom with each point in view, divided by the
// terrain's exaggeration.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { spawn } from "node:child_process";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const puppeteer = require("puppeteer-core");

function Arguments(argv) {
  const options = { seconds: 50 };
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, "");
    options[name] = argv[i + 1];
  }
  for (const needed of ["root", "page", "kind"]) {
    if (!options[needed]) {
      console.error(`drive.mjs: --${needed} is missing`);
      process.exit(2);
    }
  }
  return options;
}

const kTypes = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".svg": "image/svg+xml",
  ".glb": "model/gltf-binary",
  ".wasm": "application/wasm",
  ".terrain": "application/vnd.quantized-mesh",
};

// The files of root as they lie, as any static server sends them.
function Serve(root, served) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    const file = path.join(root, decodeURIComponent(url.pathname));
    served.count++;
    if (!file.startsWith(path.resolve(root))) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file.endsWith(path.sep) ? path.join(file, "index.html") : file, (error, bytes) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      const type = kTypes[path.extname(file)] || "application/octet-stream";
      response.writeHead(200, { "Content-Type": type, "Content-Length": bytes.length });
      response.end(bytes);
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// python3 -m http.server on a port of its choice; its first line says which.
function ServeWithPython(root) {
  const child = spawn("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1", "-d", root, "0"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  return new Promise((resolve, reject) => {
    let said = "";
    child.stdout.on("data", (data) => {
      said += data;
      const port = said.match(/port (\d+)/);
      if (port) resolve({ address: () => ({ port: Number(port[1]) }), close: () => child.kill() });
    });
    child.on("exit", () => reject(new Error("python3 -m http.server ended")));
  });
}

function Say(line) {
  process.stdout.write(line.replace(/\s+/g, " ").trim() + "\n");
}

// Whether the view's tiles have loaded: the globe's and the tileset's, or
// the map's. Both of Cesium's say so before any request when nothing is due
// yet, so the caller asks for some calm polls after the first tiles came.
const kCesiumLoaded = "window.world.viewer.scene.globe.tilesLoaded && window.world.tileset.tilesLoaded";
const kMapLibreLoaded =
  "window.world.map.loaded() && window.world.map.areTilesLoaded() && window.world.map.getTerrain() !== null";

async function Settle(page, loaded, started, deadline) {
  for (let calm = 0; calm < 8; ) {
    if (Date.now() > deadline) throw new Error("the tiles never finished loading");
    await new Promise((resolve) => setTimeout(resolve, 250));
    calm = started() && (await page.evaluate(loaded)) ? calm + 1 : 0;
  }
}

async function CesiumHeights(page, points) {
  return page.evaluate(async (points) => {
    const Cesium = window.Cesium;
    const positions = points.map(([lon, lat]) => Cesium.Cartographic.fromDegrees(lon, lat));
    const sampled = await Cesium.sampleTerrainMostDetailed(window.world.viewer.terrainProvider, positions);
    const viewer = window.world.viewer;
    viewer.scene.globe.show = false;
    const onTiles = await viewer.scene.sampleHeightMostDetailed(
      points.map(([lon, lat]) => Cesium.Cartographic.fromDegrees(lon, lat)),
    );
    viewer.scene.globe.show = true;
    return [sampled.map((c) => c.height), onTiles.map((c) => c.height)];
  }, points);
}

// MapLibre samples only the DEM tiles it has drawn: each point is read at
// the finest zoom with the view over it.
async function MapLibreHeights(page, points, deadline) {
  return page.evaluate(
    async (points, deadline) => {
      const map = window.world.map;
      const zoom = window.world.maxzoom;
      const idle = () =>
        new Promise((resolve) => {
          if (map.loaded() && map.areTilesLoaded() && !map.isMoving()) {
            map.once("idle", resolve);
            map.triggerRepaint();
          } else map.once("idle", resolve);
        });
      const heights = new Array(points.length).fill(null);
      for (let i = 0; i < points.length; i++) {
        if (heights[i] !== null) continue;
        if (Date.now() > deadline) break;
        map.jumpTo({ center: points[i], zoom, pitch: 0, bearing: 0 });
        await idle();
        // The view's middle half, away from the edges the drawn tiles may not reach.
        const bounds = map.getBounds();
        const west = bounds.getWest(), east = bounds.getEast();
        const south = bounds.getSouth(), north = bounds.getNorth();
        const inner = (p) =>
          Math.abs(p[0] - (west + east) / 2) <= (east - west) / 4 &&
          Math.abs(p[1] - (south + north) / 2) <= (north - south) / 4;
        const exaggeration = map.getTerrain().exaggeration ?? 1;
        for (let j = i; j < points.length; j++) {
          if (heights[j] === null && (j === i || inner(points[j])))
            heights[j] = map.queryTerrainElevation(points[j]) / exaggeration;
        }
      }
      return heights;
    },
    points,
    deadline,
  );
}

// The measures of the screenshot's middle half, read back through a canvas
// of the page.
async function ScreenMeasures(page, png) {
  return page.evaluate(async (data) => {
    const image = new Image();
    image.src = "data:image/png;base64," + data;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(image.width / 4, image.height / 4, image.width / 2, image.height / 2).data;
    const colours = new Set();
    let sum = 0, squares = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      colours.add(((pixels[i] >> 2) << 12) | ((pixels[i + 1] >> 2) << 6) | (pixels[i + 2] >> 2));
      const grey = 0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2];
      sum += grey;
      squares += grey * grey;
    }
    const n = pixels.length / 4;
    return [colours.size, Math.sqrt(Math.max(0, squares / n - (sum / n) ** 2))];
  }, Buffer.from(png).toString("base64"));
}

async function Main() {
  const options = Arguments(process.argv.slice(2));
  const started = Date.now();
  const deadline = started + Number(options.seconds) * 1000;
  const points = options.points
    ? fs
        .readFileSync(options.points, "utf8")
        .split("\n")
        .filter((line) => line.trim())
        .map((line) => line.trim().split(/\s+/).map(Number))
    : [];
  const served = { count: 0 };
  const server =
    options.server === "python" ? await ServeWithPython(options.root) : await Serve(path.resolve(options.root), served);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await puppeteer.launch({
    executablePath: process.env.KOLM_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless=new",
      "--use-angle=swiftshader",
      "--enable-unsafe-swiftshader",
      "--no-sandbox",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-default-apps",
      "--disable-sync",
      "--window-size=800,600",
      // Nothing but the server resolves, so that no request leaves the machine.
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
    ],
    defaultViewport: { width: 800, height: 600 },
  });
  const counts = { terrain: 0, tiles: 0, dem: 0 };
  let ready = false;
  try {
    const page = await browser.newPage();
    page.on("console", (message) => {
      if (message.type() === "error") Say(`console ${message.text()}`);
    });
    page.on("pageerror", (error) => Say(`console ${error.message}`));
    page.on("request", (request) => {
      const url = request.url();
      if (url.startsWith("data:") || url.startsWith("blob:")) return;
      if (!url.startsWith(origin + "/")) Say(`outside ${url}`);
      const file = new URL(url).pathname;
      if (file.startsWith("/terrain/") && file.endsWith(".terrain")) counts.terrain++;
      else if (file.startsWith("/tiles/") && file.endsWith(".glb")) counts.tiles++;
      else if (file.startsWith("/dem/") && file.endsWith(".png")) counts.dem++;
    });
    page.on("requestfailed", (request) => {
      const url = request.url();
      // A request that its page no longer needs is cancelled, not failed.
      const reason = request.failure()?.errorText ?? "";
      if (reason !== "net::ERR_ABORTED") Say(`failed ${url} ${reason}`);
    });
    page.on("response", (response) => {
      if (response.status() >= 400) Say(`failed ${response.url()} ${response.status()}`);
    });
    await page.goto(`${origin}/${options.page}`, { waitUntil: "load", timeout: Number(options.seconds) * 1000 });
    const left = () => Math.max(1000, deadline - Date.now());
    await page.waitForFunction("window.world && window.world.ready === true", { timeout: left() });
    if (options.kind === "cesium")
      await Settle(page, kCesiumLoaded, () => counts.terrain > 0 && counts.tiles > 0, deadline);
    else if (options.kind === "maplibre") await Settle(page, kMapLibreLoaded, () => counts.dem > 0, deadline);
    ready = true;
    Say(`loaded ${((Date.now() - started) / 1000).toFixed(1)}`);
    const png = await page.screenshot({ type: "png" });
    if (options.shot) fs.writeFileSync(options.shot, png);
    const [heights, tileHeights] =
      options.kind === "cesium"
        ? await CesiumHeights(page, points)
        : options.kind === "maplibre"
          ? [await MapLibreHeights(page, points, deadline), []]
          : [[], []];
    points.forEach(([lon, lat], i) => Say(`height ${lon} ${lat} ${heights[i]}`));
    tileHeights.forEach((height, i) => Say(`tileheight ${points[i][0]} ${points[i][1]} ${height}`));
    const [colours, spread] = await ScreenMeasures(page, png);
    Say(`screen ${colours} ${spread.toFixed(2)}`);
  } catch (error) {
    Say(`timeout ${ready ? "reading back" : "loading"}: ${error.message}`);
  } finally {
    Say(`requests terrain ${counts.terrain} tiles ${counts.tiles} dem ${counts.dem} served ${served.count}`);
    await browser.close();
    server.close();
  }
}

await Main();
