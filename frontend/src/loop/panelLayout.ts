import type { CSSProperties } from 'react';

/**
 * Style of a panel's container (panel 0 to 3) for a count of shown panels. A single panel is
 * one and a half grid columns wide and centred; with three, the third is centred below.
 */
export function panelContainerStyle(panel: number, panelCount: number): CSSProperties {
  const style: CSSProperties = { position: 'relative', width: '100%' };
  if (panel >= panelCount) {
    style.display = 'none';
  }
  if (panel === 0) {
    style.width = panelCount === 1 ? '150%' : '100%';
    style.left = panelCount === 1 ? '25%' : '0%';
  }
  if (panel === 2) {
    style.marginLeft = panelCount === 3 ? '50%' : '0%';
  }
  return style;
}

/** Whether a panel's control group sits above its video rather than below it. */
export function controlsAbove(panel: number, panelCount: number): boolean {
  return panel < 2 && panelCount >= 3;
}

export function panelControlsStyle(panel: number, panelCount: number): CSSProperties {
  return {
    position: 'absolute',
    left: '50%',
    width: '100%',
    transform: 'translateX(-50%)',
    padding: '1px',
    bottom: controlsAbove(panel, panelCount) ? '102%' : '-50px',
  };
}
