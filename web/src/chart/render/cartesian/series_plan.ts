// What a cartesian chart draws one series as: the plan every renderer of
// the family reads.

export type Kind = 'bar' | 'line' | 'area';

export interface SeriesPlan {
  index: number;
  name: string;
  colour: string;
  kind: Kind;
  secondary: boolean;
}
