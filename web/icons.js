// Pixel-art icons for the server types and for the program itself.
//
// Every icon is a square grid of palette letters ('.' is transparent). A few
// icons are composed of others: a grid drawn at some scale and offset on a
// larger canvas. The same pixels feed the page (SVG data URLs) and
// scripts/make-icon.mjs (PNG), so both always agree.

const GRASS = { G: '#7cbd4a', g: '#5b9a36', h: '#3f7428' };
const DIRT = { D: '#a2714a', d: '#86593a', e: '#5f3f29' };

const BUCKET = {
  rows: [
    '.kkkkkk.',
    'ksBBBbsk',
    'kSSSSSsk',
    'kSsssstk',
    '.kSsstk.',
    '.kSsstk.',
    '.kSsttk.',
    '..kkkk..',
  ],
  palette: { k: '#2b2d33', S: '#eef0f2', s: '#c3c7cc', t: '#8d9299', b: '#2f63c9', B: '#5b92ee' },
};

const ANVIL_ROWS = [
  '........',
  '.kkkkkkk',
  'kAAAAAAk',
  '.kkaaaak',
  '...kaak.',
  '..kAaank',
  '.kAaaaak',
  '.kkkkkkk',
];

export const ICON_GRIDS = {
  vanilla: {
    rows: [
      'GGgGGGgG',
      'gGGgGgGg',
      'hgdhgGhg',
      'dDdhdhde',
      'ddeddDdd',
      'Dddeddde',
      'ddDddedd',
      'edddDdde',
    ],
    palette: { ...GRASS, ...DIRT },
  },
  paper: {
    rows: [
      '.kkkkk..',
      '.kwwwpk.',
      '.kwwwppk',
      '.kwllkkk',
      '.kwwwwwk',
      '.kwllllk',
      '.kwwwwwk',
      '.kkkkkkk',
    ],
    palette: { k: '#5a5f6b', w: '#f7f5ee', p: '#cfcab9', l: '#8ea4c8' },
  },
  purpur: {
    rows: [
      'UUUuUUUu',
      'UuuvUuuv',
      'UuuvUuuv',
      'uvvvuvvv',
      'UUUuUUUu',
      'UuuvUuuv',
      'UuuvUuuv',
      'uvvvuvvv',
    ],
    palette: { U: '#cfa6cf', u: '#a97aa9', v: '#7b5480' },
  },
  spigot: BUCKET,
  fabric: {
    rows: [
      'rrrrrrrr',
      'rFxFFxFr',
      'rxFFxFFr',
      'rFFxFFxr',
      'rFxFFxFr',
      'rxFFxFrr',
      'rFFxFrbr',
      'rrrrrr..',
    ],
    palette: { r: '#8a7450', F: '#eadfbe', x: '#b89a62', b: '#c9b88e' },
  },
  forge: {
    rows: ANVIL_ROWS,
    palette: { k: '#1f2024', A: '#8f939d', a: '#646872', n: '#454850' },
  },
  neoforge: {
    rows: ANVIL_ROWS,
    palette: { k: '#4a2510', A: '#f4a45a', a: '#dd7a2c', n: '#a4521b' },
  },
  bedrock: {
    rows: [
      'MmqmmQmM',
      'mQqMmqQm',
      'qmmQqmmq',
      'MqQmmMqQ',
      'mmqMQqmm',
      'QqmmqmMq',
      'mMqQmmqm',
      'qmmqMQmM',
    ],
    palette: { M: '#a3a3a3', m: '#767676', q: '#4e4e4e', Q: '#2c2c2c' },
  },
  chest: {
    rows: [
      'oooooooo',
      'oWWWWWWo',
      'owwwwwyo',
      'oooLLooo',
      'owwlLwyo',
      'oWwwwwyo',
      'owwwwwyo',
      'oooooooo',
    ],
    palette: { o: '#3b2612', W: '#c98e45', w: '#a46c2f', y: '#7a4c1d', l: '#e3e3e3', L: '#8a8a8a' },
  },
  app: {
    rows: [
      '..kkkkkkkkkkkk..',
      '..kRRRRRRRRRRk..',
      '..kRxxxxxxxLYk..',
      '..krrrrrrrrrrk..',
      '..kRRRRRRRRRRk..',
      '..kRxxxxxxxLLk..',
      '..krrrrrrrrrrk..',
      '..kRRRRRRRRRRk..',
      '..kRxxxxxxxLYk..',
      '..krrrrrrrrrrk..',
      '..kkkkkkkkkkkk..',
      '.GkkG.G..G.GkkG.',
      'GGgGGgGGGgGGgGGg',
      'hgdhgGhggdhgGhgd',
      'dDdhddeddDdhddDe',
      'ddeDdddeddedDddd',
    ],
    palette: {
      k: '#1c1e24', R: '#5d6475', r: '#3d4250', x: '#262a33', L: '#57e36f', Y: '#f2c440',
      ...GRASS, ...DIRT,
    },
  },
};

// Icons made of other icons: each layer is a grid placed at (x, y) and
// enlarged by a whole factor, later layers on top.
export const ICON_COMPOSITES = {
  'arclight-forge': arclight('forge'),
  'arclight-neoforge': arclight('neoforge'),
  'arclight-fabric': arclight('fabric'),
};

function arclight(base) {
  return {
    size: 16,
    layers: [
      { grid: base, x: 0, y: 0, scale: 2 },
      { grid: 'spigot', x: 8, y: 8, scale: 1 },
    ],
  };
}

// Every type that has its own picture; anything else shows the chest.
export const ICON_TYPES = [...Object.keys(ICON_GRIDS).filter((id) => id !== 'chest'),
  ...Object.keys(ICON_COMPOSITES)];

export function iconKey(typeId) {
  const id = String(typeId ?? '');
  // hasOwn, not `in`: a type id such as "constructor" must not find Object's members.
  return Object.hasOwn(ICON_GRIDS, id) || Object.hasOwn(ICON_COMPOSITES, id) ? id : 'chest';
}

// The icon as rows of colours ('#rrggbb', or null where transparent).
export function iconPixels(typeId) {
  const key = iconKey(typeId);
  const composite = ICON_COMPOSITES[key] || { layers: [{ grid: key, x: 0, y: 0, scale: 1 }] };
  const size = composite.size || ICON_GRIDS[key].rows.length;
  const pixels = Array.from({ length: size }, () => new Array(size).fill(null));
  for (const layer of composite.layers) paintLayer(pixels, layer);
  return pixels;
}

function paintLayer(pixels, { grid, x, y, scale }) {
  const { rows, palette } = ICON_GRIDS[grid];
  rows.forEach((row, r) => {
    [...row].forEach((letter, c) => {
      const colour = palette[letter];
      if (!colour) return;
      for (let dy = 0; dy < scale; dy++) {
        for (let dx = 0; dx < scale; dx++) pixels[y + r * scale + dy][x + c * scale + dx] = colour;
      }
    });
  });
}

// One <rect> per run of equal colour within a row.
export function iconSVG(typeId) {
  const pixels = iconPixels(typeId);
  const size = pixels.length;
  const rects = [];
  pixels.forEach((row, y) => {
    for (let x = 0; x < size;) {
      let end = x + 1;
      while (end < size && row[end] === row[x]) end++;
      if (row[x]) rects.push(`<rect x="${x}" y="${y}" width="${end - x}" height="1" fill="${row[x]}"/>`);
      x = end;
    }
  });
  return `<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 ${size} ${size}" `
    + `shape-rendering="crispEdges">${rects.join('')}</svg>`;
}

const urlCache = new Map();

export function typeIconURL(typeId) {
  const key = iconKey(typeId);
  let url = urlCache.get(key);
  if (!url) {
    url = 'data:image/svg+xml,' + encodeURIComponent(iconSVG(key));
    urlCache.set(key, url);
  }
  return url;
}

export const appIconURL = () => typeIconURL('app');
