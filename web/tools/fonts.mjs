// The font files bundled with the chart page and used by the Node renderer.
// They come from Debian packages (fonts-crosextra-carlito, -caladea,
// fonts-liberation2, fonts-nanum, fonts-droid-fallback, fonts-noto-core,
// fonts-symbola) that scripts/setup installs; the build copies them into the
// page assets under fonts/, the emoji face cut down to its emoji.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { writeEmojiFace } from './emoji-face.mjs';

const CROSEXTRA = '/usr/share/fonts/truetype/crosextra';
const LIBERATION = '/usr/share/fonts/truetype/liberation2';
const NOTO = '/usr/share/fonts/truetype/noto';
const STYLES = { regular: 'Regular', bold: 'Bold', italic: 'Italic', boldItalic: 'BoldItalic' };

function family(name, folder, stem) {
  return Object.entries(STYLES).map(([style, suffix]) => ({ family: name, style, path: `${folder}/${stem}-${suffix}.ttf` }));
}

// Every face: the family it draws, its style, its file.
export const FONT_FACES = [
  ...family('Carlito', CROSEXTRA, 'Carlito'),
  ...family('Caladea', CROSEXTRA, 'Caladea'),
  ...family('Liberation Sans', LIBERATION, 'LiberationSans'),
  ...family('Liberation Serif', LIBERATION, 'LiberationSerif'),
  ...family('Liberation Mono', LIBERATION, 'LiberationMono'),
  { family: 'NanumGothic', style: 'regular', path: '/usr/share/fonts/truetype/nanum/NanumGothic.ttf' },
  { family: 'NanumGothic', style: 'bold', path: '/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf' },
  { family: 'Droid Sans Fallback', style: 'regular', path: '/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf' },
  ...['Arabic', 'Hebrew', 'Devanagari', 'Thai'].flatMap((script) => [
    { family: `Noto Sans ${script}`, style: 'regular', path: `${NOTO}/NotoSans${script}-Regular.ttf` },
    { family: `Noto Sans ${script}`, style: 'bold', path: `${NOTO}/NotoSans${script}-Bold.ttf` },
  ]),
  { family: 'Symbola', style: 'regular', path: writeEmojiFace(join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'node_modules', '.cache', 'fonts', 'Symbola-Emoji.ttf')) },
];

export const FONT_PATHS = FONT_FACES.map((f) => f.path);
