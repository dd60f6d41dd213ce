// Reads every glb of a 3D Tiles tileset and compares the sides that
// neighbours on a level share: the vertices on the east side of tile
// (x, y) with those on the west side of (x + 1, y), and its north side with
// the south side of (x, y + 1) (y counts north), position for position, to
// the bit. A tile's sides are its vertices of the least and greatest
// texture coordinates. Prints
//   pairs P differ D
// and a line "differ LEVEL/X/Y LEVEL/X/Y" for each pair whose sides differ.
//
//   node tileset_edges.mjs tileset.json
import fs from "node:fs";
import path from "node:path";

function Accessor(gltf, bin, index) {
  const accessor = gltf.accessors[index];
  const view = gltf.bufferViews[accessor.bufferView];
  const components = { SCALAR: 1, VEC2: 2, VEC3: 3 }[accessor.type];
  const Type = { 5126: Float32Array, 5123: Uint16Array, 5125: Uint32Array }[accessor.componentType];
  const offset = bin.byteOffset + (view.byteOffset ?? 0) + (accessor.byteOffset ?? 0);
  return new Type(bin.buffer.slice(offset, offset + accessor.count * components * Type.BYTES_PER_ELEMENT));
}

// The tile's four sides, each a sorted list of its vertices' positions.
function Sides(file) {
  const bytes = fs.readFileSync(file);
  const jsonLength = bytes.readUInt32LE(12);
  const gltf = JSON.parse(bytes.subarray(20, 20 + jsonLength).toString());
  const bin = bytes.subarray(20 + jsonLength + 8);
  const primitive = gltf.meshes[0].primitives[0];
  const positions = Accessor(gltf, bin, primitive.attributes.POSITION);
  const uv = Accessor(gltf, bin, primitive.attributes.TEXCOORD_0);
  const count = positions.length / 3;
  let [uLow, uHigh, vLow, vHigh] = [Infinity, -Infinity, Infinity, -Infinity];
  for (let i = 0; i < count; i++) {
    uLow = Math.min(uLow, uv[2 * i]);
    uHigh = Math.max(uHigh, uv[2 * i]);
    vLow = Math.min(vLow, uv[2 * i + 1]);
    vHigh = Math.max(vHigh, uv[2 * i + 1]);
  }
  const sides = { west: [], east: [], north: [], south: [] };
  for (let i = 0; i < count; i++) {
    const key = `${positions[3 * i]} ${positions[3 * i + 1]} ${positions[3 * i + 2]}`;
    if (uv[2 * i] === uLow) sides.west.push(key);
    if (uv[2 * i] === uHigh) sides.east.push(key);
    if (uv[2 * i + 1] === vLow) sides.north.push(key);
    if (uv[2 * i + 1] === vHigh) sides.south.push(key);
  }
  for (const side of Object.values(sides)) side.sort();
  return sides;
}

const tileset = process.argv[2];
const folder = path.dirname(tileset);
const tiles = new Map();
const walk = (tile) => {
  if (tile.content) tiles.set(tile.content.uri.replace(/\.glb$/, ""), Sides(path.join(folder, tile.content.uri)));
  for (const child of tile.children ?? []) walk(child);
};
walk(JSON.parse(fs.readFileSync(tileset, "utf8")).root);

let pairs = 0;
const differ = [];
for (const [name, sides] of tiles) {
  const [level, x, y] = name.split("/").map(Number);
  for (const [other, mine, theirs] of [
    [`${level}/${x + 1}/${y}`, "east", "west"],
    [`${level}/${x}/${y + 1}`, "north", "south"],
  ]) {
    if (!tiles.has(other)) continue;
    pairs++;
    const [a, b] = [sides[mine].join("|"), tiles.get(other)[theirs].join("|")];
    if (a === "" || a !== b) differ.push(`differ ${name} ${other}`);
  }
}
console.log(`pairs ${pairs} differ ${differ.length}`);
for (const line of differ) console.log(line);
