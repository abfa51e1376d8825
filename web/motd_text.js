// The message of the day as styled characters, read from and written back to
// the game's section-sign codes. No DOM here.
//
// A line is an array of {ch, color, flags}: color is one of the sixteen codes
// or null for plain text, flags a string of flag codes in FLAG_ORDER.

export const COLORS = [
  ['0', '#000000'], ['1', '#0000AA'], ['2', '#00AA00'], ['3', '#00AAAA'],
  ['4', '#AA0000'], ['5', '#AA00AA'], ['6', '#FFAA00'], ['7', '#AAAAAA'],
  ['8', '#555555'], ['9', '#5555FF'], ['a', '#55FF55'], ['b', '#55FFFF'],
  ['c', '#FF5555'], ['d', '#FF55FF'], ['e', '#FFFF55'], ['f', '#FFFFFF'],
];
export const COLOR_VALUE = Object.fromEntries(COLORS);
export const PLAIN_COLOR = '#AAAAAA';
// bold, italic, underline, strikethrough, obfuscated
export const FLAG_ORDER = 'lonmk';
export const RAINBOW = ['c', '6', 'e', 'a', 'b', '9', 'd'];
export const SECTION = '§';

export const PLAIN = Object.freeze({ color: null, flags: '' });

export const sortFlags = (flags) => [...FLAG_ORDER].filter((f) => flags.includes(f)).join('');
export const sameStyle = (a, b) => a.color === b.color && a.flags === b.flags;
export const styleOf = (c) => ({ color: c.color, flags: c.flags });

// Reads codes from `text` starting in `style` (codes carry over from one
// line to the next in the game). Answers {chars, style} with the style in
// force at the end. Unknown codes and a lone trailing sign are dropped.
export function parseStyled(text, style = PLAIN) {
  let color = style.color;
  let flags = style.flags;
  const chars = [];
  const list = [...text];
  for (let i = 0; i < list.length; i++) {
    const ch = list[i];
    if (ch !== SECTION) {
      chars.push({ ch, color, flags });
      continue;
    }
    const code = (list[++i] || '').toLowerCase();
    if (code in COLOR_VALUE) {
      color = code;
      flags = '';
    } else if (code === 'r') {
      color = null;
      flags = '';
    } else if (code && FLAG_ORDER.includes(code)) {
      flags = sortFlags(flags + code);
    }
  }
  return { chars, style: { color, flags } };
}

// Writes characters as codes, starting from `style`. A colour change or a
// dropped flag needs the colour code (or §r) again, since that clears every
// flag, followed by all flags still on; otherwise only new flags are written.
export function serializeStyled(chars, style = PLAIN) {
  let out = '';
  let cur = style;
  for (const c of chars) {
    const dropped = [...cur.flags].some((f) => !c.flags.includes(f));
    if (c.color !== cur.color || dropped) {
      out += SECTION + (c.color || 'r') + [...c.flags].map((f) => SECTION + f).join('');
    } else {
      out += [...c.flags].filter((f) => !cur.flags.includes(f)).map((f) => SECTION + f).join('');
    }
    out += c.ch;
    cur = styleOf(c);
  }
  return { text: out, style: cur };
}

// The stored value: the first line break splits the two lines; any further
// ones are blanks, as the program stores them.
export function parseMotd(value) {
  const text = String(value || '');
  const cut = text.indexOf('\n');
  const first = cut < 0 ? text : text.slice(0, cut);
  const second = cut < 0 ? '' : text.slice(cut + 1).replace(/\r?\n/g, ' ');
  const one = parseStyled(first.replace(/\r/g, ''));
  const two = parseStyled(second.replace(/\r/g, ''), one.style);
  return [one.chars, two.chars];
}

export function serializeMotd(lines) {
  const one = serializeStyled(lines[0]);
  if (!lines[1] || lines[1].length === 0) return one.text;
  return `${one.text}\n${serializeStyled(lines[1], one.style).text}`;
}

// One line on its own, for the raw view.
export const lineCodes = (chars) => serializeStyled(chars).text;
export const parseLineCodes = (text) => parseStyled(text.replace(/\r?\n/g, ' ')).chars;

export const plainText = (chars) => chars.map((c) => c.ch).join('');

// Pasted or typed text: line breaks become blanks and codes are applied,
// starting from the style at the insertion point.
export function styledInsert(text, style) {
  return parseStyled(String(text).replace(/\r\n|\r|\n/g, ' '), style).chars;
}

export const isBlank = (ch) => /\s/.test(ch);

// Every non-blank character of [start, end) takes the next rainbow colour;
// blanks take the colour of the character before them.
export function rainbow(chars, start, end) {
  const out = chars.slice();
  let k = 0;
  for (let i = start; i < end && i < out.length; i++) {
    const c = out[i];
    if (!isBlank(c.ch)) out[i] = { ...c, color: RAINBOW[k++ % RAINBOW.length] };
    else if (i > 0) out[i] = { ...c, color: out[i - 1].color };
  }
  return out;
}

// A flag for [start, end): on for all unless all have it, then off for all.
export function toggleFlag(chars, start, end, flag) {
  const range = chars.slice(start, end);
  const allHave = range.length > 0 && range.every((c) => c.flags.includes(flag));
  return chars.map((c, i) => {
    if (i < start || i >= end) return c;
    const flags = allHave ? c.flags.replace(flag, '') : sortFlags(c.flags + flag);
    return { ...c, flags };
  });
}

export function restyle(chars, start, end, change) {
  return chars.map((c, i) => (i < start || i >= end ? c : { ...c, ...change(c) }));
}
