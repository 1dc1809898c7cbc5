// One-off for maintainers; neither the build nor the tests run it. It writes the reference outputs
// that tests/tools/qjmodel compares the converted networks with, computed by the package's own
// runtime (@vladmandic/face-api 1.7.15 on the pure-JavaScript CPU backend of @tensorflow/tfjs
// 4.22.0). Run it again only when the package version or the test inputs change:
//
//   mkdir /tmp/faceapi-ref && cd /tmp/faceapi-ref && npm init -y
//   npm install --ignore-scripts @vladmandic/face-api@1.7.15 @tensorflow/tfjs@4.22.0 \
//       @tensorflow/tfjs-backend-wasm@4.22.0 @tensorflow/tfjs-backend-webgl@4.22.0 jpeg-js@0.4.4
//   NODE_PATH=/tmp/faceapi-ref/node_modules node tools/qjmodel/faceapi/reference-fixtures.cjs \
//       tests/tools/qjmodel/fixtures
//
// (the wasm and webgl backends are installed only because the package's node bundle requires
// them; the backend used is "cpu"). The inputs of the single networks are made here and in the
// tests by one integer formula, so no image is stored; the faces of the package's demo photos
// (decoded with jpeg-js) are found by the package's whole pipeline, as an application of it would.
const faceapi = require('@vladmandic/face-api/dist/face-api.node-wasm.js');
const jpeg = require('jpeg-js');
const fs = require('fs');
const path = require('path');

const tf = faceapi.tf;
const PACKAGE = path.dirname(require.resolve('@vladmandic/face-api/package.json'));
const MODEL = path.join(PACKAGE, 'model');
const MEAN_RGB = [122.782, 117.001, 104.298];

// The test pattern: value of channel c (0 red, 1 green, 2 blue) at (x, y) of pattern `seed`.
function mix(h) {
  h = (h ^ (h >>> 15)) >>> 0;
  h = Math.imul(h, 0x2c1b3c6d) >>> 0;
  h = (h ^ (h >>> 12)) >>> 0;
  h = Math.imul(h, 0x297a2d39) >>> 0;
  return (h ^ (h >>> 15)) >>> 0;
}
function pixel(seed, x, y, c) {
  const h = mix((Math.imul(x, 0x9e3779b1) ^ Math.imul(y, 0x85ebca77) ^ Math.imul(c + 4 * seed + 1, 0xc2b2ae3d)) >>> 0);
  return (h >>> 25) + ((x + 2 * y + 40 * c) & 127);
}
// The pattern's w x h window at (left, top) as an RGB image tensor.
function image(seed, w, h, left = 0, top = 0) {
  const v = new Int32Array(w * h * 3);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) for (let c = 0; c < 3; c++) v[(y * w + x) * 3 + c] = pixel(seed, left + x, top + y, c);
  return tf.tensor3d(v, [h, w, 3], 'int32');
}
// A size x size pattern placed at (at, at) on a chip x chip canvas of the package's mean colour.
function chip(seed, size, chipSize, at) {
  const v = new Float32Array(chipSize * chipSize * 3);
  for (let y = 0; y < chipSize; y++) for (let x = 0; x < chipSize; x++) for (let c = 0; c < 3; c++) {
    const inside = x >= at && y >= at && x < at + size && y < at + size;
    v[(y * chipSize + x) * 3 + c] = inside ? pixel(seed, x - at, y - at, c) : MEAN_RGB[c];
  }
  return tf.tensor3d(v, [chipSize, chipSize, 3], 'float32');
}
const round = (values) => Array.from(values, (v) => Number(v.toPrecision(8)));

async function landmarks() {
  const run = async (t) => round((await faceapi.nets.faceLandmark68Net.forward(t)).dataSync());
  return {
    network: 'face_landmark_68_model',
    // points: the 68 (x, y) pairs as fractions of the image the net was given.
    inputs: [
      { seed: 3, size: 112, points: await run(image(3, 112, 112)) },
      { seed: 4, size: 120, points: await run(image(4, 120, 120)) },
      // The 112-pixel window at (4, 6) of the 120-pixel pattern 4.
      { seed: 4, size: 120, window: { left: 4, top: 6, size: 112 }, points: await run(image(4, 112, 112, 4, 6)) },
    ],
  };
}

async function recognition() {
  const run = async (t) => round((await faceapi.nets.faceRecognitionNet.forward(t)).dataSync());
  return {
    network: 'face_recognition_model',
    // descriptor: the 128 values for the 120-pixel pattern placed at (15, 15) of a 150-pixel chip
    // of the mean colour.
    inputs: [
      { seed: 5, size: 120, chip: 150, at: 15, descriptor: await run(chip(5, 120, 150, 15)) },
      { seed: 6, size: 120, chip: 150, at: 15, descriptor: await run(chip(6, 120, 150, 15)) },
    ],
  };
}

async function demoFaces() {
  const photos = [];
  for (let i = 1; i <= 6; i++) {
    const file = `sample${i}.jpg`;
    const decoded = jpeg.decode(fs.readFileSync(path.join(PACKAGE, 'demo', file)), { useTArray: true, formatAsRGBA: false });
    const img = tf.tensor3d(decoded.data, [decoded.height, decoded.width, 3], 'int32');
    const found = await faceapi.detectAllFaces(img, new faceapi.SsdMobilenetv1Options({ minConfidence: 0.5, maxResults: 100 }))
      .withFaceLandmarks();
    img.dispose();
    const px = (v) => Math.round(v * 100) / 100;
    // box: x, y, width, height; points: the 68 (x, y) in photo pixels, in the net's order.
    const faces = found.map((f) => ({
      score: round([f.detection.score])[0],
      box: [f.detection.box.x, f.detection.box.y, f.detection.box.width, f.detection.box.height].map(px),
      points: f.landmarks.positions.map((p) => [px(p.x), px(p.y)]),
    }));
    photos.push({ file, width: decoded.width, height: decoded.height, faces });
  }
  return { pipeline: 'detectAllFaces(minConfidence 0.5).withFaceLandmarks()', photos };
}

(async () => {
  const out = process.argv[2];
  if (!out) throw new Error('usage: node reference-fixtures.cjs <fixture folder>');
  await tf.setBackend('cpu');
  await tf.ready();
  await faceapi.nets.ssdMobilenetv1.loadFromDisk(MODEL);
  await faceapi.nets.faceLandmark68Net.loadFromDisk(MODEL);
  await faceapi.nets.faceRecognitionNet.loadFromDisk(MODEL);
  const write = (name, data) => fs.writeFileSync(path.join(out, name), JSON.stringify(data) + '\n');
  write('faceapi-landmarks.json', await landmarks());
  write('faceapi-recognition.json', await recognition());
  write('faceapi-demo-faces.json', await demoFaces());
})();
