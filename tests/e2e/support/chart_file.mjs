// Chart files made by hand for the end-to-end tests that hand the Hub one.

import { deflateSync } from 'node:zlib';

// A chart file as the reader sees it: signature, IHDR, a prIv chunk holding
// version 1 and the zlib stream of `text`, IEND. CRCs are not checked on read.
export function chartFile(text) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    return Buffer.concat([length, Buffer.from(type, 'latin1'), data, Buffer.alloc(4)]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(2, 0);
  header.writeUInt32BE(2, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('prIv', Buffer.concat([Buffer.from([1]), deflateSync(text, { level: 9 })])),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
