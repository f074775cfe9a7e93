// The page's chart-file codec in Node: payload forms, the chunk placed right
// after IHDR with a good CRC, and the refusals the native reader shares.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { crc32 as zlibCrc32, deflateSync, inflateSync } from 'node:zlib';
import { loadPageModule } from '../../web/tools/node-module.mjs';

let codec;
before(async () => {
  codec = await loadPageModule('web/src/chart/codec/index.ts');
});

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const bytes = (text) => new TextEncoder().encode(text);

function chunk(type, data) {
  const out = Buffer.alloc(data.length + 12);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  Buffer.from(data).copy(out, 8);
  out.writeUInt32BE(zlibCrc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function png(...chunks) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(1, 0);
  ihdr.writeUInt32BE(1, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  return new Uint8Array(Buffer.concat([Buffer.from(SIGNATURE), chunk('IHDR', ihdr), ...chunks, chunk('IEND', [])]));
}

function chunkList(file) {
  const view = Buffer.from(file);
  const list = [];
  for (let offset = 8; offset + 12 <= view.length;) {
    const length = view.readUInt32BE(offset);
    list.push({ type: view.toString('latin1', offset + 4, offset + 8), data: view.subarray(offset + 8, offset + 8 + length), crc: view.readUInt32BE(offset + 8 + length), crcWant: zlibCrc32(view.subarray(offset + 4, offset + 8 + length)) });
    offset += 12 + length;
  }
  return list;
}

test('a chart file carries version 1 zlib JSON right after IHDR with a good CRC', async () => {
  const doc = { chartType: 'clusteredBar', texts: { title: 'Umsatz € 1,5' }, values: [1.25, -0.5, null] };
  const file = await codec.writeChartFile(png(chunk('tEXt', bytes('a\0b')), chunk('prIv', bytes('{"old":1}'))), doc);
  const list = chunkList(file);
  assert.deepEqual(list.map((c) => c.type), ['IHDR', 'prIv', 'tEXt', 'IEND'], 'old chart chunk dropped, new one second');
  for (const c of list) assert.equal(c.crc, c.crcWant, `${c.type} CRC`);
  const payload = list[1].data;
  assert.equal(payload[0], 0x01);
  assert.deepEqual(JSON.parse(inflateSync(payload.subarray(1)).toString('utf8')), doc, 'RFC 1950 stream of the JSON');
  assert.deepEqual(await codec.readChartFile(file), doc);
  assert.equal(await codec.readChartFile(png()), null);
  assert.equal(codec.crc32(bytes('123456789')), 0xcbf43926);
});

test('the decoder reads each payload form and names what is wrong', async () => {
  const v1 = (text) => new Uint8Array([0x01, ...deflateSync(Buffer.from(text))]);
  assert.deepEqual(await codec.decodeChartData(bytes('{}')), {});
  assert.deepEqual(await codec.decodeChartData(bytes('[1,2]')), [1, 2]);
  assert.deepEqual(await codec.decodeChartData(v1('[3]')), [3]);
  const refused = [
    [new Uint8Array(), /^empty chart data payload$/],
    [bytes(' {}'), /^unknown chart data codec version: 0x20$/],
    [new Uint8Array([0x00, ...bytes('{}')]), /^unknown chart data codec version: 0x00$/],
    [new Uint8Array([0x1f, 0x8b]), /^unknown chart data codec version: 0x1f$/],
    [bytes('{nope'), /^failed to parse legacy chart data json: /],
    [new Uint8Array([0x01, 0x78, 0x9c, 0xff]), /^failed to inflate chart data: /],
    [v1('nope'), /^failed to parse chart data json: /],
  ];
  for (const [payload, pattern] of refused) await assert.rejects(codec.decodeChartData(payload), { message: pattern });
});

test('a payload that inflates past the limit is refused without inflating it all', async () => {
  const bomb = new Uint8Array([0x01, ...deflateSync(Buffer.alloc(80 * 1024 * 1024, 0x30))]);
  assert.ok(bomb.length < 200_000);
  await assert.rejects(codec.decodeChartData(bomb), { message: /^failed to inflate chart data: inflated chart data exceeds 64 MiB$/ });
  await assert.rejects(codec.decodeChartData(new Uint8Array([0x01, ...deflateSync(Buffer.from('[1234]'))]), 5), /exceeds 64 MiB/);
});

test('chunk walking refuses what the native reader refuses', () => {
  const cases = [
    [new Uint8Array(SIGNATURE.slice(0, 7)), /^invalid png signature$/],
    [new Uint8Array([...png(), 0, 0, 0, 99, ...bytes('tEXt'), 0, 0, 0, 0]), /^png chunk length exceeds file size$/],
  ];
  for (const [file, pattern] of cases) assert.throws(() => codec.embedChartChunk(file, bytes("{}")), { message: pattern });
  assert.throws(() => codec.embedChartChunk(new Uint8Array([...SIGNATURE, ...chunk('IEND', [])]), bytes('{}')), /IHDR/);
  // 1 to 11 stray bytes after the last chunk are ignored, as natively.
  const file = codec.embedChartChunk(new Uint8Array([...png(), 1, 2, 3]), bytes('{}'));
  assert.deepEqual([...codec.readChartChunk(file)], [...bytes('{}')]);
});
