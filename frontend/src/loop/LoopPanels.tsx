import { Button, Group, SimpleGrid, Switch, Text } from '@mantine/core';
import { IconChevronLeft, IconChevronRight } from '@tabler/icons-react';
import type { MediaFile } from '../text/mediaCatalogue';
import { panelContainerStyle, panelControlsStyle } from './panelLayout';
import { PANEL_COUNT, type Direction } from './switching';

interface LoopPanelsProps {
  clips: readonly MediaFile[];
  panelClip: readonly number[];
  panelCount: number;
  randomOn: readonly boolean[];
  switchLabel: string;
  registerVideo: (panel: number, clip: number, video: HTMLVideoElement) => void;
  onStep: (panel: number, direction: Direction) => void;
  onRandom: (panel: number, on: boolean) => void;
}

const videoStyle = { width: '100%', display: 'block', border: '3px solid black' } as const;
const clipNumberStyle = { paddingLeft: '15px', paddingRight: '15px', border: '1.5px solid gray', background: 'whitesmoke' } as const;
const ICON_SIZE = 16;

/** The four panels, in a two-column grid; each holds one block per clip of the set. */
export function LoopPanels({ clips, panelClip, panelCount, ...panelProps }: LoopPanelsProps) {
  return (
    <SimpleGrid cols={2} spacing="xs" verticalSpacing="sm">
      {Array.from({ length: PANEL_COUNT }, (_, panel) => (
        <div key={panel} data-panel={panel + 1} style={panelContainerStyle(panel, panelCount)}>
          {clips.map((clip, clipIndex) => (
            <ClipBlock
              key={clip.path}
              panel={panel}
              clip={clipIndex}
              shown={clipIndex === panelClip[panel]}
              panelCount={panelCount}
              {...panelProps}
            />
          ))}
        </div>
      ))}
    </SimpleGrid>
  );
}

interface ClipBlockProps extends Omit<LoopPanelsProps, 'clips' | 'panelClip'> {
  panel: number;
  clip: number;
  shown: boolean;
}

function ClipBlock({ panel, clip, shown, panelCount, randomOn, switchLabel, registerVideo, onStep, onRandom }: ClipBlockProps) {
  return (
    <div data-clip={clip + 1} style={{ position: 'relative', display: shown ? 'block' : 'none' }}>
      <video
        ref={(video) => {
          if (video) {
            registerVideo(panel, clip, video);
          }
        }}
        muted
        loop
        style={videoStyle}
      />
      <Group justify="center" style={panelControlsStyle(panel, panelCount)}>
        <Button aria-label="previous clip" leftSection={<IconChevronLeft size={ICON_SIZE} />} onClick={() => onStep(panel, 'prev')} />
        <Text size="xl" style={clipNumberStyle}>
          {clip + 1}
        </Text>
        <Button aria-label="next clip" rightSection={<IconChevronRight size={ICON_SIZE} />} onClick={() => onStep(panel, 'next')} />
        <Switch
          size="xl"
          onLabel="ON"
          offLabel="OFF"
          label={switchLabel}
          labelPosition="left"
          style={{ paddingLeft: '10%' }}
          checked={randomOn[panel] ?? false}
          onChange={(event) => onRandom(panel, event.currentTarget.checked)}
        />
      </Group>
    </div>
  );
}
