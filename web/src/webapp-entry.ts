// The chart editor page of every chart window.

import { bootChartWindow } from './host/boot';
import { installSignIn } from './host/sign_in';

function start(): void {
  const canvas = document.getElementById('qf-chart-canvas');
  if (!canvas) return;
  installSignIn();
  void bootChartWindow(canvas);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
