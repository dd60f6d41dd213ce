// Prints the Khronos glTF validator's report on a .glb or .gltf file as
// JSON; the files it refers to are read from beside it.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(process.env.GLTF_VALIDATOR_DIR + '/');
const validator = require('gltf-validator');
const file = process.argv[2];
const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
  uri: path.basename(file),
  maxIssues: 100,
  externalResourceFunction: (uri) =>
    new Promise((resolve, reject) => {
      try {
        resolve(new Uint8Array(fs.readFileSync(path.join(path.dirname(file), decodeURIComponent(uri)))));
      } catch (error) {
        reject(error.toString());
      }
    }),
});
process.stdout.write(JSON.stringify(report, null, 1) + '\n');
