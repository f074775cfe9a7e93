// Imports without a cycle are fine.
import type { Alpha } from './alpha';

export const none: Alpha | null = null;
