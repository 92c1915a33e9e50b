import { Button, Group, Stack } from '@mantine/core';
import type { CSSProperties, ReactNode } from 'react';

interface SideBarFrameProps {
  sideBar: ReactNode;
  contentStyle?: CSSProperties;
  children: ReactNode;
}

/** The full-height row of the selection page and the players: side bar, then content. */
export function SideBarFrame({ sideBar, contentStyle, children }: SideBarFrameProps) {
  return (
    <div style={{ display: 'flex', height: '100vh', background: '#000' }}>
      <Stack style={{ width: '15%', padding: '1%', background: '#cce6ff' }}>{sideBar}</Stack>
      <div style={{ flex: 1, background: 'whitesmoke', ...contentStyle }}>{children}</div>
    </div>
  );
}

export function BackButtonGroup({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <Group justify="center" mt="md">
      <Button fullWidth color="#00008b" onClick={onClick}>
        {label}
      </Button>
    </Group>
  );
}
