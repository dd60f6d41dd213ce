// Runs the Khronos glTF validator on one .gltf or .glb file, with the files
// it references beside it, and prints the report's counts and messages:
//   errors E warnings W infos I hints H
//   CODE pointer: message
const fs = require("fs");
const path = require("path");
const validator = require("gltf-validator");

const file = process.argv[2];
const folder = path.dirname(file);
validator
  .validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: file,
    externalResourceFunction: (uri) =>
      new Promise((resolve, reject) => {
        try {
          resolve(new Uint8Array(fs.readFileSync(path.join(folder, decodeURIComponent(uri)))));
        } catch (error) {
          reject(error.toString());
        }
      }),
  })
  .then((report) => {
    const issues = report.issues;
    console.log(`errors ${issues.numErrors} warnings ${issues.numWarnings} infos ${issues.numInfos} hints ${issues.numHints}`);
    for (const m of issues.messages) console.log(`${m.code} ${m.pointer}: ${m.message}`);
  })
  .catch((error) => {
    console.log(`failed ${error}`);
    process.exit(2);
  });
