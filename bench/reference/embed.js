// The sentence model's own JavaScript runtime, timed the way bench_meaning times ours: each text
// embedded on its own, the best of several rounds. Prints one JSON line.
//   node embed.js <model folder> <texts.json> <rounds>
const fs = require('fs');
const path = require('path');
const { loadGraphModel } = require('@energetic-ai/core');
const { initModel } = require('@energetic-ai/embeddings');

const [folder, textsFile, roundsArg] = process.argv.slice(2);
const texts = JSON.parse(fs.readFileSync(textsFile, 'utf-8'));
const rounds = Number(roundsArg || 5);

(async () => {
  const source = async () => ({
    model: await loadGraphModel(`file://${path.resolve(folder)}/model.json`),
    vocabulary: JSON.parse(fs.readFileSync(path.join(folder, 'vocab.json'), 'utf-8')),
  });
  const model = await initModel(source);
  for (const t of texts) await model.embed(t);
  let best = Infinity;
  for (let r = 0; r < rounds; ++r) {
    const start = process.hrtime.bigint();
    for (const t of texts) await model.embed(t);
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
  }
  console.log(JSON.stringify({ texts: texts.length, seconds: best }));
})().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
