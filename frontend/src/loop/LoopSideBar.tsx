import { Box, Button, Group, Space, Text } from '@mantine/core';
import { IconMinus, IconPlayerPause, IconPlayerPlay, IconPlus, IconVolume, IconVolumeOff } from '@tabler/icons-react';
import { BackButtonGroup } from '../frame/SideBarFrame';
import type { TrackFile } from '../text/mediaCatalogue';
import { PANEL_COUNT } from './switching';

interface LoopSideBarProps {
  tracks: readonly TrackFile[];
  trackMuted: readonly boolean[];
  panelCount: number;
  playing: boolean;
  texts: { labels: readonly string[]; play: string; stop: string; back: string };
  onToggleMute: (track: number) => void;
  onPanelCount: (panelCount: number) => void;
  onTogglePlayback: () => void;
  onBack: () => void;
}

const ICON_SIZE = 16;

export function LoopSideBar({ tracks, trackMuted, panelCount, playing, texts, ...actions }: LoopSideBarProps) {
  return (
    <>
      <Space />
      {tracks.map((track, position) => (
        <TrackButton
          key={track.path}
          label={texts.labels[track.index] ?? ''}
          muted={trackMuted[position] ?? false}
          onClick={() => actions.onToggleMute(position)}
        />
      ))}
      <Group mt="xs">
        <Button fullWidth aria-label="more panels" leftSection={<IconPlus size={ICON_SIZE} />} onClick={() => actions.onPanelCount(Math.min(PANEL_COUNT, panelCount + 1))} />
        <Box style={{ background: 'whitesmoke', flex: 1 }}>
          <Text size="lg" ta="center" data-testid="panel-count">
            {panelCount}
          </Text>
        </Box>
        <Button fullWidth aria-label="fewer panels" leftSection={<IconMinus size={ICON_SIZE} />} onClick={() => actions.onPanelCount(Math.max(1, panelCount - 1))} />
      </Group>
      <Group justify="center" mt="md">
        <Button
          fullWidth
          leftSection={playing ? <IconPlayerPause size={ICON_SIZE} /> : <IconPlayerPlay size={ICON_SIZE} />}
          onClick={actions.onTogglePlayback}
        >
          {playing ? texts.stop : texts.play}
        </Button>
      </Group>
      <BackButtonGroup label={texts.back} onClick={actions.onBack} />
    </>
  );
}

function TrackButton({ label, muted, onClick }: { label: string; muted: boolean; onClick: () => void }) {
  const Icon = muted ? IconVolumeOff : IconVolume;
  return (
    <Button variant="default" fullWidth color="#4169e1" data-muted={muted} leftSection={<Icon size={ICON_SIZE} />} onClick={onClick}>
      {label}
    </Button>
  );
}
