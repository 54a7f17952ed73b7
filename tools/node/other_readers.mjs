// Reads Parquet files with two readers besides DuckDB, for the tests:
// hyparquet (JavaScript) and parquet-wasm (arrow-rs in WebAssembly, a strict
// reader), whose Arrow result apache-arrow turns into values. Prints one JSON
// line per file: {"file", "hyparquet": rows, "parquet_wasm": rows}, or that
// reader's {"error"} in place of its rows. Values are compared between files
// read by the same reader, so each only needs one stable text per value:
// numbers as JSON numbers, 64-bit integers, decimals and dates as text,
// byte strings as hex.
//
//   node other_readers.mjs FILE...
import { readFileSync } from 'node:fs';
import { parquetMetadata, parquetReadObjects } from 'hyparquet';
import { compressors } from 'hyparquet-compressors';
import { readParquet } from 'parquet-wasm/node';
import { tableFromIPC } from 'apache-arrow';

function normal(value) {
  if (value === null || value === undefined) return null;
  if (typeof value === 'bigint') return value.toString();
  if (typeof value === 'number') return Number.isNaN(value) ? 'NaN' : value;
  if (typeof value === 'string' || typeof value === 'boolean') return value;
  if (value instanceof Date) return value.toISOString();
  if (value instanceof Uint8Array) return Buffer.from(value).toString('hex');
  if (ArrayBuffer.isView(value)) return Array.from(value, (v) => String(v)).join(',');
  if (Array.isArray(value)) return value.map(normal);
  if (typeof value.toJSON === 'function') return normal(value.toJSON());
  if (typeof value === 'object') {
    return JSON.stringify(value, (_, v) => (typeof v === 'bigint' ? v.toString() : v));
  }
  return String(value);
}

async function withHyparquet(bytes) {
  const file = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  const metadata = parquetMetadata(file);
  const names = metadata.schema.slice(1).map((element) => element.name);
  const rows = await parquetReadObjects({ file, compressors, utf8: false });
  return rows.map((row) => names.map((name) => normal(row[name])));
}

function withParquetWasm(bytes) {
  const table = tableFromIPC(readParquet(bytes).intoIPCStream());
  const columns = table.schema.fields.map((_, i) => table.getChildAt(i));
  const rows = [];
  for (let row = 0; row < table.numRows; ++row) {
    rows.push(columns.map((column) => normal(column.get(row))));
  }
  return rows;
}

async function attempt(read) {
  try {
    return await read();
  } catch (error) {
    return { error: String((error && error.message) || error) };
  }
}

for (const path of process.argv.slice(2)) {
  const bytes = new Uint8Array(readFileSync(path));
  console.log(JSON.stringify({
    file: path,
    hyparquet: await attempt(() => withHyparquet(bytes)),
    parquet_wasm: await attempt(() => withParquetWasm(bytes)),
  }));
}
