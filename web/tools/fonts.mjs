// The font files bundled with the chart page and used by the Node renderer.
// They come from Debian packages (fonts-crosextra-carlito, fonts-droid-fallback)
// that scripts/setup installs; the build copies them into the page assets.
export const FONT_FILES = {
  regular: '/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf',
  bold: '/usr/share/fonts/truetype/crosextra/Carlito-Bold.ttf',
  cjk: '/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf',
};
// Names under which the page serves them.
export const FONT_ASSETS = { regular: 'fonts/Carlito-Regular.ttf', bold: 'fonts/Carlito-Bold.ttf', cjk: 'fonts/DroidSansFallbackFull.ttf' };
