// Month and weekday names as spreadsheets in several languages write them,
// for reading a row of periods. Names are compared without accents and
// case ("März" as "marz", "févr." as "fevr"). A word is a month when it is
// the start (three letters or more) of month names that all name one
// month: "mar" is March in every language listed, "jui" (juin, juillet) is
// none. Weekdays are only ever skipped beside a date, so any start of two
// letters or more of a weekday's name will do.

const MONTH_NAMES: readonly string[][] = [
  // English, German, French, Spanish, Italian, Portuguese, Dutch, Swedish, Danish and Norwegian.
  ['january', 'januar', 'janner', 'janvier', 'enero', 'gennaio', 'janeiro', 'januari'],
  ['february', 'februar', 'fevrier', 'febrero', 'febbraio', 'fevereiro', 'februari'],
  ['march', 'marz', 'mars', 'marzo', 'marco', 'maart', 'marts'],
  ['april', 'avril', 'abril', 'aprile'],
  ['may', 'mai', 'mayo', 'maggio', 'maio', 'mei', 'maj'],
  ['june', 'juni', 'juin', 'junio', 'giugno', 'junho'],
  ['july', 'juli', 'juillet', 'julio', 'luglio', 'julho'],
  ['august', 'aout', 'agosto', 'augustus', 'augusti'],
  ['september', 'septembre', 'septiembre', 'setiembre', 'settembre', 'setembro'],
  ['october', 'oktober', 'octobre', 'octubre', 'ottobre', 'outubro'],
  ['november', 'novembre', 'noviembre', 'novembro'],
  ['december', 'dezember', 'decembre', 'diciembre', 'dicembre', 'dezembro'],
];

// Abbreviations that are no name's start.
const MONTH_ABBREVIATIONS: Record<string, number> = { mrz: 2, mrt: 2, sept: 8 };

const WEEKDAY_NAMES = [
  'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday',
  'montag', 'dienstag', 'mittwoch', 'donnerstag', 'freitag', 'samstag', 'sonntag',
  'lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi', 'dimanche',
  'lunes', 'martes', 'miercoles', 'jueves', 'viernes', 'sabado', 'domingo',
  'lunedi', 'martedi', 'mercoledi', 'giovedi', 'venerdi', 'domenica',
  'maandag', 'dinsdag', 'woensdag', 'donderdag', 'vrijdag', 'zaterdag', 'zondag',
];

// Each start of a month name, three letters or more, and the month it
// names (-1 where names of two months start so).
const MONTH_STARTS = new Map<string, number>();
MONTH_NAMES.forEach((names, month) => {
  for (const name of names) {
    for (let end = 3; end <= name.length; end++) {
      const start = name.slice(0, end);
      const known = MONTH_STARTS.get(start);
      MONTH_STARTS.set(start, known === undefined || known === month ? month : -1);
    }
  }
});
for (const [word, month] of Object.entries(MONTH_ABBREVIATIONS)) MONTH_STARTS.set(word, month);

const WEEKDAY_STARTS = new Set<string>();
for (const name of WEEKDAY_NAMES) for (let end = 2; end <= name.length; end++) WEEKDAY_STARTS.add(name.slice(0, end));

// A name as the patterns read it: no accents, lower case, one space
// between words.
export function plainName(text: string): string {
  // Most names are plain ASCII: they need no taking apart of accents.
  const bare = /^[\x20-\x7e]*$/.test(text) ? text : text.normalize('NFD').replace(/\p{M}/gu, '');
  return bare.toLowerCase().replace(/\s+/g, ' ').trim();
}

// The month (0 for January) a plain word names, or -1.
export function monthOfWord(word: string): number {
  const month = MONTH_STARTS.get(word.endsWith('.') ? word.slice(0, -1) : word);
  return month === undefined ? -1 : month;
}

export function isWeekdayWord(word: string): boolean {
  return WEEKDAY_STARTS.has(word.endsWith('.') ? word.slice(0, -1) : word);
}
