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
//   node parquet_dump.mjs --listen PATH the same for each client of a Unix socket
//                                       at PATH, until SIGTERM
import { DuckDBInstance } from '@duckdb/node-api';
import { createServer } from 'node:net';
import { createInterface } from 'node:readline';

const args = process.argv.slice(2);
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();

function literal(text) {
  return "'" + text.replaceAll("'", "''") + "'";
}

async function query(sql, on = connection) {
  const reader = await on.runAndReadAll(sql);
  return {
    columns: reader.columnNames().map((name, i) => ({
      name,
      type: reader.columnTypes()[i].toString(),
    })),
    rows: reader.getRowsJson(),
  };
}

async function objects(sql, on = connection) {
  const reader = await on.runAndReadAll(sql);
  return reader.getRowObjectsJson();
}

async function dump(path, on = connection) {
  const file = literal(path);
  const data = await query(`SELECT * FROM read_parquet(${file})`, on);
  data.metadata = await objects(`SELECT * FROM parquet_metadata(${file})`, on);
  data.schema = await objects(`SELECT * FROM parquet_schema(${file})`, on);
  data.file_metadata = await objects(`SELECT * FROM parquet_file_metadata(${file})`, on);
  return data;
}

// A test program asks many questions, and a test run many more: starting
// node and loading DuckDB costs about half a second each time. Tests
// rewrite files at the same path, so no file contents are cached between
// requests. The requests of one stream are answered in order.
async function answerLines(input, output, on) {
  for await (const line of createInterface({ input, crlfDelay: Infinity })) {
    let answer;
    try {
      const request = JSON.parse(line);
      const result =
          request.sql !== undefined ? await query(request.sql, on) : await dump(request.file, on);
      answer = { ok: true, result };
    } catch (error) {
      answer = { ok: false, error: String(error && error.message || error) };
    }
    if (!output.destroyed) output.write(JSON.stringify(answer) + '\n');
  }
}

// Each client gets a connection of its own, so that one client's query
// does not wait for another's.
function listen(path) {
  const server = createServer(async (socket) => {
    socket.on('error', () => socket.destroy());
    try {
      await answerLines(socket, socket, await instance.connect());
    } catch {
      socket.destroy();
    }
  });
  process.on('SIGTERM', () => process.exit(0));
  // Any client may run any DuckDB statement, which reads and writes files:
  // only this user may connect.
  process.umask(0o077);
  server.listen(path);
}

try {
  if (args[0] === '--serve' || args[0] === '--listen') {
    await connection.run('SET GLOBAL enable_external_file_cache = false');
  }
  if (args[0] === '--serve') {
    await answerLines(process.stdin, process.stdout, connection);
  } else if (args[0] === '--listen') {
    listen(args[1]);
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
