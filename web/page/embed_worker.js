// Writes the Worker's script (argument 1) as a script defining plorvexWorkerSource, its text
// (argument 2).
const fs = require('fs');

const [source, target] = process.argv.slice(2);
const text = fs.readFileSync(source, 'utf8');
fs.writeFileSync(target, `// The Worker's script as text (built from web/page/worker.js).\nvar plorvexWorkerSource = ${JSON.stringify(text)};\n`);
