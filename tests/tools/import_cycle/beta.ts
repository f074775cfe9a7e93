import { type Alpha } from './alpha';

export interface Beta {
  alpha: Alpha;
}
