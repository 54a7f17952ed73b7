// DuckDB's own Parquet writer on the rows of a Parquet file:
// node duckdb_rewrite.mjs INPUT OUTPUT CODEC NODE_MODULES [V2]. Writes the rows
// of INPUT again with CODEC (zstd at level 3, or snappy, gzip, lz4,
// uncompressed), with PARQUET_VERSION V2 when asked, and prints {"seconds", "bytes"} of the best of three runs;
// the time is DuckDB's whole copy, reading the input file included.
import { statSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [input, output, codec, nodeModules, version] = process.argv.slice(2);
const { DuckDBInstance } = await import(
    pathToFileURL(`${nodeModules}/@duckdb/node-api/lib/index.js`).href);
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const literal = (text) => `'${text.replaceAll("'", "''")}'`;
const compression = codec === 'zstd' ? 'COMPRESSION ZSTD, COMPRESSION_LEVEL 3'
                                     : `COMPRESSION ${codec.toUpperCase()}`;
const options = version === 'V2' ? `${compression}, PARQUET_VERSION V2` : compression;
const sql = `COPY (SELECT * FROM read_parquet(${literal(input)}))
  TO ${literal(output)} (FORMAT PARQUET, ${options})`;
let best = Infinity;
for (let run = 0; run < 3; ++run) {
  const start = process.hrtime.bigint();
  await connection.run(sql);
  best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
}
console.log(JSON.stringify({ seconds: best, bytes: statSync(output).size }));
