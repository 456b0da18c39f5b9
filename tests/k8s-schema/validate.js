// Reads Kubernetes objects as YAML on the standard input and checks each against the
// Kubernetes schema; prints what is wrong and exits 1 when any object is invalid.
const { parseAllDocuments } = require("yaml");

let input = "";
process.stdin.on("data", (chunk) => (input += chunk));
process.stdin.on("end", () => {
  let bad = 0, count = 0;
  for (const doc of parseAllDocuments(input)) {
    const object = doc.toJS();
    if (!object) continue;
    const name = `${object.kind} ${object.metadata && object.metadata.name}`;
    try {
      const models = require(`kubernetes-models/${object.apiVersion}`);
      const Model = models[object.kind];
      if (!Model) throw new Error(`no schema for ${object.apiVersion} ${object.kind}`);
      new Model(object).validate();
      ++count;
    } catch (e) {
      ++bad;
      console.error(`${name}: ${e.message}`);
    }
  }
  console.log(`${count} objects valid, ${bad} invalid`);
  process.exit(bad > 0 || count === 0 ? 1 : 0);
});
