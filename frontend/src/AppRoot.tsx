import { MantineProvider } from '@mantine/core';
import type { MouseEvent } from 'react';
import { BrowserRouter, Route, Routes } from 'react-router';
import { LoopPlayerPage } from './pages/LoopPlayerPage';
import { MainVideoPage } from './pages/MainVideoPage';
import { SelectPage } from './pages/SelectPage';
import { TopPage } from './pages/TopPage';

function suppressContextMenu(event: MouseEvent): void {
  event.preventDefault();
}

export function AppRoot() {
  return (
    <div onContextMenu={suppressContextMenu}>
      <MantineProvider>
        <BrowserRouter>
          <Routes>
            <Route path="/" element={<TopPage />} />
            <Route path="/selectvideo" element={<SelectPage />} />
            <Route path="/decrypt" element={<LoopPlayerPage />} />
            <Route path="/mainvideoplayer" element={<MainVideoPage />} />
          </Routes>
        </BrowserRouter>
      </MantineProvider>
    </div>
  );
}
