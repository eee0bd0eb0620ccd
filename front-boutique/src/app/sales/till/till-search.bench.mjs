// Cost of one keystroke in the till's search box over a 20,000-article catalogue: the filter the
// catalogue table applies, plus the page slice the table shows. The baseline is a bare substring
// scan of the names alone, measured in the same run.
//   node src/app/sales/till/till-search.bench.mjs        (from front-boutique/)
import { build } from 'esbuild';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const here = fileURLToPath(new URL('.', import.meta.url));
const bundled = await build({
  entryPoints: [here + 'till-catalogue.ts'],
  bundle: true,
  format: 'esm',
  platform: 'node',
  write: false,
});
const url = 'data:text/javascript;base64,' + Buffer.from(bundled.outputFiles[0].text).toString('base64');
const { CatalogueSearch } = await import(url);

const WORDS = ['savon', 'riz', 'huile', 'sucre', 'lait', 'café', 'thé', 'pagne', 'lampe', 'câble', 'piles', 'cahier', 'stylo', 'biscuit', 'jus'];
const CATEGORIES = ['Épicerie', 'Hygiène', 'Électronique', 'Papeterie', 'Boissons', 'Textile'];
const products = Array.from({ length: 20_000 }, (_, i) => ({
  id: i + 1,
  nom: `${WORDS[i % WORDS.length]} ${WORDS[(i * 7) % WORDS.length]} modèle ${i}`,
  reference: `REF-${String(i).padStart(6, '0')}`,
  categorie: { id: i % CATEGORIES.length, nom: CATEGORIES[i % CATEGORIES.length] },
  prix_detail: 100 + (i % 5000),
  stock: { quantite: i % 40, prix_vente: 100 + (i % 5000) },
}));

const QUERIES = ['savon lait', 'REF-0123', 'épicerie', 'modèle 1999', 'zz'];
const keystrokes = QUERIES.flatMap((q) => Array.from({ length: q.length }, (_, i) => q.slice(0, i + 1)));

function measure(fn, rounds) {
  const times = [];
  for (let r = 0; r < rounds; r++) {
    for (const text of keystrokes) {
      const t0 = performance.now();
      fn(text);
      times.push(performance.now() - t0);
    }
  }
  times.sort((a, b) => a - b);
  return { mean: times.reduce((s, t) => s + t, 0) / times.length, p99: times[Math.floor(times.length * 0.99)], max: times.at(-1) };
}

// The screen keeps one search per loaded catalogue; typing on narrows the previous result.
const search = new CatalogueSearch(products);
const keystroke = (text) => search.filter(text).slice(0, 10);
// Worst case: every keystroke scans the whole catalogue again (a query unrelated to the last one).
const rescanning = new CatalogueSearch(products);
const rescan = (text) => {
  rescanning.filter('');
  return rescanning.filter(text).slice(0, 10);
};
const baseline = (text) => {
  const q = text.toLowerCase();
  return products.filter((p) => p.nom.toLowerCase().includes(q)).slice(0, 10);
};

measure(keystroke, 3); // warm-up
measure(baseline, 3);
const till = measure(keystroke, 20);
const scan = measure(rescan, 20);
const base = measure(baseline, 20);
const f = (n) => n.toFixed(2);
console.log(`till search, 20000 articles, ${keystrokes.length * 20} keystrokes: mean ${f(till.mean)} ms, p99 ${f(till.p99)} ms, max ${f(till.max)} ms`);
console.log(`full rescan on every keystroke: mean ${f(scan.mean)} ms, p99 ${f(scan.p99)} ms`);
console.log(`baseline (names only): mean ${f(base.mean)} ms, p99 ${f(base.p99)} ms; ratio ${f(till.mean / base.mean)}`);
