// A module that imports a type from a module that imports it back.
import type { Beta } from './beta';

export interface Alpha {
  beta: Beta | null;
}
