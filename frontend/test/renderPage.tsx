import { MantineProvider } from '@mantine/core';
import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';

/** Stands in for the pages a page navigates to: shows where it went and with what state. */
function LocationProbe() {
  const location = useLocation();
  return (
    <output data-testid="arrived">
      {JSON.stringify({ pathname: location.pathname, state: location.state ?? null })}
    </output>
  );
}

export function arrivedAt(element: HTMLElement): { pathname: string; state: unknown } {
  return JSON.parse(element.textContent ?? '') as { pathname: string; state: unknown };
}

/** Renders one page at its route with a navigation state; every other route is a probe. */
export function renderPage(page: ReactElement, route: string, state?: unknown) {
  return render(
    <MantineProvider>
      <MemoryRouter initialEntries={[{ pathname: route, state }]}>
        <Routes>
          <Route path={route} element={page} />
          <Route path="*" element={<LocationProbe />} />
        </Routes>
      </MemoryRouter>
    </MantineProvider>,
  );
}
