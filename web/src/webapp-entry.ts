// The chart editor page of every chart window.

import { ChartWindow } from './host/boot';
import { installSignIn } from './host/sign_in';

function start(): void {
  const canvas = document.getElementById('qf-chart-canvas');
  if (!canvas) return;
  installSignIn();
  const chartWindow = new ChartWindow(canvas);
  void chartWindow.boot();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
