// Decodes every quantized-mesh tile under a folder with HERE's decoder
// (gunzipped first where it is gzip) and prints a line a tile, in the
// order of the names:
//   NAME vertices V triangles T sides W S E N normals K available L
// where K is the normals' bytes and L the levels of the metadata's
// availability (- without it); or "failed NAME: why".
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");
const decode = require("@here/quantized-mesh-decoder").default;

const root = process.argv[2];
const names = [];
const walk = (folder) => {
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) walk(full);
    else if (entry.name.endsWith(".terrain")) names.push(path.relative(root, full));
  }
};
walk(root);
names.sort();
for (const name of names) {
  try {
    let bytes = fs.readFileSync(path.join(root, name));
    if (bytes[0] === 0x1f && bytes[1] === 0x8b) bytes = zlib.gunzipSync(bytes);
    const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    const tile = decode(buffer);
    const count = tile.vertexData.length / 3;
    for (const index of tile.triangleIndices)
      if (index >= count) throw new Error(`index ${index} of ${count} vertices`);
    const sides = [tile.westIndices, tile.southIndices, tile.eastIndices, tile.northIndices].map((s) => s.length);
    const normals = tile.extensions.vertexNormals ? tile.extensions.vertexNormals.length : 0;
    const metadata = tile.extensions.metadata;
    const available = metadata ? metadata.available.length : "-";
    console.log(
      `${name} vertices ${count} triangles ${tile.triangleIndices.length / 3} sides ${sides.join(" ")} ` +
        `normals ${normals} available ${available}`
    );
  } catch (error) {
    console.log(`failed ${name}: ${error}`);
  }
}
