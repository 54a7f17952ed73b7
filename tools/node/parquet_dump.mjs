// Reads Parquet files with DuckDB, as an independent reader for the tests
// and the demo. Prints one JSON object on standard output.
//
//   node parquet_dump.mjs FILE          columns, rows, parquet_metadata, parquet_schema
//   node parquet_dump.mjs --sql QUERY   columns and rows of any DuckDB query
//   node parquet_dump.mjs --show FILE   a human-readable schema and first rows
//   node parquet_dump.mjs --serve       one request per line on standard input,
//                                       {"file": FILE} or {"sql": QUERY}; one answer
//                                       per line, {"ok": true, "result": ...} or
//                                       {"ok": false, "error": MESSAGE}
import { DuckDBInstance } from '@duckdb/node-api';
import { createInterface } from 'node:readline';

const args = process.argv.slice(2);
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();

function literal(text) {
  return "'" + text.replaceAll("'", "''") + "'";
}

async function query(sql) {
  const reader = await connection.runAndReadAll(sql);
  return {
    columns: reader.columnNames().map((name, i) => ({
      name,
      type: reader.columnTypes()[i].toString(),
    })),
    rows: reader.getRowsJson(),
  };
}

async function objects(sql) {
  const reader = await connection.runAndReadAll(sql);
  return reader.getRowObjectsJson();
}

async function dump(path) {
  const file = literal(path);
  const data = await query(`SELECT * FROM read_parquet(${file})`);
  data.metadata = await objects(`SELECT * FROM parquet_metadata(${file})`);
  data.schema = await objects(`SELECT * FROM parquet_schema(${file})`);
  data.file_metadata = await objects(`SELECT * FROM parquet_file_metadata(${file})`);
  return data;
}

// A test program asks many questions of one process: starting node and
// loading DuckDB costs about half a second each time. Tests rewrite files
// at the same path, so no file contents are cached between requests.
async function serve() {
  await connection.run('SET enable_external_file_cache = false');
  for await (const line of createInterface({ input: process.stdin, crlfDelay: Infinity })) {
    let answer;
    try {
      const request = JSON.parse(line);
      const result = request.sql !== undefined ? await query(request.sql) : await dump(request.file);
      answer = { ok: true, result };
    } catch (error) {
      answer = { ok: false, error: String(error && error.message || error) };
    }
    process.stdout.write(JSON.stringify(answer) + '\n');
  }
}

try {
  if (args[0] === '--serve') {
    await serve();
  } else if (args[0] === '--sql') {
    console.log(JSON.stringify(await query(args[1])));
  } else if (args[0] === '--show') {
    const file = literal(args[1]);
    const schema = await objects(`DESCRIBE SELECT * FROM read_parquet(${file})`);
    const count = await objects(`SELECT count(*) AS n FROM read_parquet(${file})`);
    console.log(`${args[1]}: ${count[0].n} rows`);
    for (const column of schema) {
      console.log(`  ${column.column_name}  ${column.column_type}`);
    }
    const reader = await connection.runAndReadAll(
        `SELECT * FROM read_parquet(${file}) LIMIT 5`);
    for (const row of reader.getRowsJson()) console.log('  ' + JSON.stringify(row));
  } else {
    console.log(JSON.stringify(await dump(args[0])));
  }
} catch (error) {
  console.error(String(error && error.message || error));
  process.exit(1);
}
