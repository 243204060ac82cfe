// node check.mjs DIR: parses DIR/good/*.ps1 and DIR/broken/*.ps1 with the
// tree-sitter PowerShell grammar. Every good script must parse without an
// ERROR or MISSING node; every broken one must show one, which proves the
// check can see a broken quote at all.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { Parser, Language } from 'web-tree-sitter';

const require = createRequire(import.meta.url);
const dir = process.argv[2];
if (!dir) {
  console.error('usage: node check.mjs DIR');
  process.exit(2);
}

await Parser.init();
const language = await Language.load(
  require.resolve('tree-sitter-powershell/tree-sitter-powershell.wasm'));
const parser = new Parser();
parser.setLanguage(language);

// The first ERROR or MISSING node, or null.
function firstProblem(node) {
  if (node.isError || node.isMissing) return node;
  for (let i = 0; i < node.childCount; i++) {
    const p = firstProblem(node.child(i));
    if (p) return p;
  }
  return null;
}

function scripts(sub) {
  return readdirSync(join(dir, sub)).filter((f) => f.endsWith('.ps1')).sort()
    .map((f) => ({ name: `${sub}/${f}`, text: readFileSync(join(dir, sub, f), 'utf8') }));
}

let passed = 0;
let failed = 0;
for (const s of scripts('good')) {
  const p = firstProblem(parser.parse(s.text).rootNode);
  if (p) {
    failed++;
    const at = p.startPosition;
    console.error(`${s.name}: ${p.isMissing ? 'MISSING' : 'ERROR'} at ${at.row + 1}:${at.column + 1}: ${JSON.stringify(s.text.slice(p.startIndex, p.startIndex + 60))}`);
  } else {
    passed++;
  }
}
for (const s of scripts('broken')) {
  if (firstProblem(parser.parse(s.text).rootNode)) {
    passed++;
  } else {
    failed++;
    console.error(`${s.name}: a deliberately broken script parsed cleanly`);
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
