// A private S3-compatible store for the tests: s3rver, with three things it
// leaves out and the object-storage tests depend on, added in front of its
// routes:
//   - Signature V4 checked on every request (s3rver 3 only checks that the
//     access key exists), with the body checked against x-amz-content-sha256;
//   - ListMultipartUploads (GET /BUCKET?uploads&prefix=P);
//   - AbortMultipartUpload (DELETE /BUCKET/KEY?uploadId=U).
// The uploads in progress live where s3rver keeps them
// (DIR/BUCKET/._S3rver_uploads/ID/key, one file per part).
//
// Usage: node s3_server.cjs DIR PORT
// The key pair comes from S3_SERVER_ACCESS_KEY and S3_SERVER_SECRET_KEY; the
// buckets named in S3_SERVER_BUCKETS (space-separated) exist at the start.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { Readable } = require('node:stream');
const S3rver = require('s3rver');
const S3Error = require('s3rver/lib/models/error');
const AWSAccount = require('s3rver/lib/models/account');

const [directory, port] = process.argv.slice(2);
const accessKey = process.env.S3_SERVER_ACCESS_KEY;
const secretKey = process.env.S3_SERVER_SECRET_KEY;
if (!directory || !port || !accessKey || !secretKey) {
  console.error('usage: S3_SERVER_ACCESS_KEY=.. S3_SERVER_SECRET_KEY=.. node s3_server.cjs DIR PORT');
  process.exit(64);
}
AWSAccount.DUMMY_ACCOUNT.revokeAccessKey('S3RVER');
AWSAccount.DUMMY_ACCOUNT.createKeyPair(accessKey, secretKey);

const sha256Hex = (data) => crypto.createHash('sha256').update(data).digest('hex');
const hmac = (key, data) => crypto.createHmac('sha256', key).update(data).digest();

// RFC 3986 percent-encoding of everything but the unreserved characters, as
// Signature V4 asks; "/" is kept in paths.
function uriEncode(text, keepSlash) {
  let out = '';
  for (const byte of Buffer.from(text, 'utf8')) {
    const c = String.fromCharCode(byte);
    if (/[A-Za-z0-9\-._~]/.test(c) || (keepSlash && c === '/')) out += c;
    else out += '%' + byte.toString(16).toUpperCase().padStart(2, '0');
  }
  return out;
}

function canonicalQuery(rawQuery) {
  if (!rawQuery) return '';
  return rawQuery
    .split('&')
    .filter((pair) => pair !== '')
    .map((pair) => {
      const eq = pair.indexOf('=');
      const name = eq < 0 ? pair : pair.slice(0, eq);
      const value = eq < 0 ? '' : pair.slice(eq + 1);
      const decode = (s) => decodeURIComponent(s.replace(/\+/g, '%20'));
      return [uriEncode(decode(name), false), uriEncode(decode(value), false)];
    })
    .sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0))
    .map(([name, value]) => `${name}=${value}`)
    .join('&');
}

function parseAuthorization(header) {
  const match = /^AWS4-HMAC-SHA256 (.*)$/.exec(header || '');
  if (!match) throw new S3Error('AccessDenied', 'Signature V4 is required.');
  const fields = {};
  for (const item of match[1].split(',')) {
    const eq = item.indexOf('=');
    fields[item.slice(0, eq).trim()] = item.slice(eq + 1).trim();
  }
  if (!fields.Credential || !fields.SignedHeaders || !fields.Signature) {
    throw new S3Error('AuthorizationHeaderMalformed', 'The authorization header is malformed.');
  }
  const [keyId, ...scope] = fields.Credential.split('/');
  return { keyId, scope, signedHeaders: fields.SignedHeaders.split(';'), signature: fields.Signature };
}

async function readBody(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  return Buffer.concat(chunks);
}

// The request again as a stream of the bytes already read, for s3rver's
// handlers, which read ctx.req.
function replayRequest(ctx, body) {
  const replay = Readable.from(body.length ? [body] : []);
  for (const name of ['headers', 'rawHeaders', 'method', 'url', 'httpVersion', 'socket', 'connection']) {
    replay[name] = ctx.req[name];
  }
  ctx.req = ctx.request.req = replay;
}

async function checkSignature(ctx, next) {
  const auth = parseAuthorization(ctx.get('authorization'));
  const secret = AWSAccount.DUMMY_ACCOUNT.accessKeys.get(auth.keyId);
  if (secret === undefined) {
    throw new S3Error('InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.');
  }
  for (const required of ['host', 'x-amz-date', 'x-amz-content-sha256']) {
    if (!auth.signedHeaders.includes(required)) {
      throw new S3Error('AccessDenied', `The header ${required} must be signed.`);
    }
  }
  const [rawPath, rawQuery] = ctx.req.url.split(/\?(.*)/s);
  const canonicalPath = uriEncode(decodeURIComponent(rawPath), true);
  const headerLines = auth.signedHeaders.map(
    (name) => `${name}:${String(ctx.req.headers[name] ?? '').trim().replace(/ +/g, ' ')}\n`);
  const payloadHash = ctx.get('x-amz-content-sha256');
  const canonicalRequest = [ctx.method, canonicalPath, canonicalQuery(rawQuery),
    headerLines.join(''), auth.signedHeaders.join(';'), payloadHash].join('\n');
  const stringToSign = ['AWS4-HMAC-SHA256', ctx.get('x-amz-date'), auth.scope.join('/'),
    sha256Hex(canonicalRequest)].join('\n');
  const [date, region, service, terminator] = auth.scope;
  let key = hmac('AWS4' + secret, date);
  for (const part of [region, service, terminator]) key = hmac(key, part);
  if (hmac(key, stringToSign).toString('hex') !== auth.signature) {
    throw new S3Error('SignatureDoesNotMatch',
      'The request signature we calculated does not match the signature you provided. ' +
      'Check your key and signing method.');
  }
  if (/^[0-9a-f]{64}$/i.test(payloadHash)) {
    const body = await readBody(ctx.req);
    if (sha256Hex(body) !== payloadHash.toLowerCase()) {
      throw new S3Error('XAmzContentSHA256Mismatch',
        "The provided 'x-amz-content-sha256' header does not match what was computed.");
    }
    replayRequest(ctx, body);
  } else if (payloadHash !== 'UNSIGNED-PAYLOAD') {
    throw new S3Error('InvalidArgument', 'x-amz-content-sha256 must be UNSIGNED-PAYLOAD or a SHA-256.');
  }
  await next();
}

function uploadsFolder(bucket) {
  return path.join(directory, bucket, '._S3rver_uploads');
}

async function requireBucket(ctx, bucket) {
  if (!(await ctx.store.getBucket(bucket))) {
    throw new S3Error('NoSuchBucket', 'The specified bucket does not exist', { BucketName: bucket });
  }
}

async function listUploads(ctx, bucket) {
  await requireBucket(ctx, bucket);
  const prefix = ctx.query.prefix || '';
  const folder = uploadsFolder(bucket);
  const uploads = [];
  for (const id of fs.existsSync(folder) ? fs.readdirSync(folder).sort() : []) {
    const keyFile = path.join(folder, id, 'key');
    if (!fs.existsSync(keyFile)) continue;
    const key = fs.readFileSync(keyFile, 'utf8');
    if (!key.startsWith(prefix)) continue;
    const initiated = fs.statSync(keyFile).mtime.toISOString();
    uploads.push({ Key: key, UploadId: id, Initiated: initiated, StorageClass: 'STANDARD' });
  }
  uploads.sort((a, b) => (a.Key < b.Key ? -1 : a.Key > b.Key ? 1 : 0));
  ctx.body = {
    ListMultipartUploadsResult: {
      '@': { xmlns: 'http://s3.amazonaws.com/doc/2006-03-01/' },
      Bucket: bucket, KeyMarker: '', UploadIdMarker: '', Prefix: prefix,
      MaxUploads: 1000, IsTruncated: false, Upload: uploads,
    },
  };
}

async function abortUpload(ctx, bucket, key, uploadId) {
  await requireBucket(ctx, bucket);
  const folder = path.join(uploadsFolder(bucket), path.basename(uploadId));
  const keyFile = path.join(folder, 'key');
  if (!fs.existsSync(keyFile) || fs.readFileSync(keyFile, 'utf8') !== key) {
    throw new S3Error('NoSuchUpload', 'The specified upload does not exist.', { UploadId: uploadId });
  }
  fs.rmSync(folder, { recursive: true, force: true });
  ctx.status = 204;
}

async function multipartExtras(ctx, next) {
  const match = /^\/([^/]+)(?:\/(.*))?$/s.exec(ctx.path);
  if (match && ctx.method === 'GET' && !match[2] && 'uploads' in ctx.query) {
    return listUploads(ctx, match[1]);
  }
  if (match && ctx.method === 'DELETE' && match[2] && 'uploadId' in ctx.query) {
    return abortUpload(ctx, match[1], decodeURIComponent(match[2]), ctx.query.uploadId);
  }
  return next();
}

const buckets = (process.env.S3_SERVER_BUCKETS || '').split(' ').filter(Boolean);
const server = new S3rver({
  address: '127.0.0.1',
  port: Number(port),
  directory,
  silent: true,
  vhostBuckets: false,
  configureBuckets: buckets.map((name) => ({ name })),
});
// After s3rver's logger and XML encoder, before its routes.
server.middleware.splice(2, 0, checkSignature, multipartExtras);
server.run((err, address) => {
  if (err) {
    console.error(`s3_server: ${err.message}`);
    process.exit(1);
  }
  console.log(`s3_server: listening on ${address.address}:${address.port}`);
});
