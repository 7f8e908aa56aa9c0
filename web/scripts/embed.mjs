// Writes the assembler file and the C++ table that carry a built client tree inside the program,
// in the form of cmake/embed.cmake: one .incbin per file, named by its path below the tree.
import { existsSync, readdirSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';

function listFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const name of readdirSync(d).sort()) {
      const p = join(d, name);
      if (statSync(p).isDirectory()) walk(p);
      else out.push(p);
    }
  };
  walk(dir);
  return out;
}

const asmString = (s) => s.replace(/\\/g, '\\\\').replace(/"/g, '\\"');
const cppString = (s) => s.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\n/g, '\\n');

export function embedTree(treeDir, stem, { target = 'mrv_httpserver', fn = 'ClientFiles', ns = 'mirevo::httpserver' } = {}) {
  const root = resolve(treeDir);
  if (!existsSync(join(root, 'index.html'))) {
    throw new Error(`the client build produced no index.html in ${root}`);
  }
  const files = listFiles(root);
  let asm = '';
  let decls = '';
  let entries = '';
  files.forEach((file, i) => {
    const rel = relative(root, file).split(sep).join('/');
    const sym = `mrv_embed_${target}_${fn}_${i}`;
    asm += `  .section .rodata.${sym},"a",@progbits\n  .balign 16\n  .global ${sym}_begin\n${sym}_begin:\n` +
      `  .incbin "${asmString(file)}"\n  .global ${sym}_end\n${sym}_end:\n  .byte 0\n`;
    decls += `extern "C" const char ${sym}_begin[];\nextern "C" const char ${sym}_end[];\n`;
    entries += `      {"${cppString(rel)}", std::string_view(${sym}_begin, static_cast<size_t>(${sym}_end - ${sym}_begin))},\n`;
  });
  asm += '  .section .note.GNU-stack,"",@progbits\n';
  const cpp = `#include <string_view>\n#include <vector>\n\n#include "internal/base/embed.h"\n\n${decls}\n` +
    `namespace ${ns} {\n\nconst std::vector<mirevo::base::EmbeddedFile>& ${fn}() {\n` +
    `  static const std::vector<mirevo::base::EmbeddedFile> files = {\n${entries}  };\n  return files;\n}\n\n` +
    `}  // namespace ${ns}\n`;
  mkdirSync(dirname(stem), { recursive: true });
  // Written every time: a changed file under an unchanged name must be assembled again.
  writeFileSync(`${stem}.S`, asm);
  writeFileSync(`${stem}.cpp`, cpp);
  return files.length;
}
