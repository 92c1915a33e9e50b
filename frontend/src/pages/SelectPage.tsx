import { Image, SimpleGrid, Space, Text, Title } from '@mantine/core';
import { useState } from 'react';
import { FadeIn } from '../frame/FadeIn';
import { useNavigationState, usePageNavigation, type PageRoute } from '../frame/navigationState';
import { BackButtonGroup, SideBarFrame } from '../frame/SideBarFrame';
import { useBackLock } from '../frame/useBackLock';
import { useLoadSequence } from '../frame/useLoadSequence';
import { loadJson } from '../loadJson';
import {
  DEFAULT_LANGUAGE,
  languageColumn,
  textOr,
  textsInColumn,
  type Language,
  type TextFile,
  type Tile,
} from '../text/textFile';

export const SELECT_FALLBACKS = {
  back: 'Topに戻る',
  mainVideos: '本編動画(前編・後編)',
  loopSets: 'ループアニメーション(Quillorent)',
} as const;

const LABEL = { back: 0, mainVideos: 1, loopSets: 2 } as const;

// Tiles 0-1 are the main videos, 2-5 the loop sets; any further tiles are not shown.
const MAIN_VIDEO_TILES = [0, 2] as const;
const LOOP_SET_TILES = [2, 6] as const;

const headingStyle = { borderBottom: '4px solid #111' } as const;

export function SelectPage() {
  const navigation = useNavigationState();
  const [lang, setLang] = useState<Language>(DEFAULT_LANGUAGE);
  const [column, setColumn] = useState(1);
  const [labels, setLabels] = useState<string[]>([]);
  const [tiles, setTiles] = useState<Tile[]>([]);
  const navigate = usePageNavigation();
  useBackLock();

  useLoadSequence(async (step) => {
    const text = await step(loadJson<TextFile>('text.json'));
    const navigatedLang = navigation.lang ?? DEFAULT_LANGUAGE;
    const navigatedColumn = languageColumn(text, navigatedLang);
    setColumn(navigatedColumn);
    setLang(navigatedLang);
    setLabels(textsInColumn(text.strings.select, navigatedColumn));
    setTiles(text.param.select);
  }, []);

  const open = (route: PageRoute, tile: Tile) => navigate(route, { lang, index: tile.index });

  return (
    <FadeIn>
      <SideBarFrame
        sideBar={<BackButtonGroup label={textOr(labels, LABEL.back, SELECT_FALLBACKS.back)} onClick={() => navigate('/')} />}
        contentStyle={{ padding: '32px' }}
      >
        <Title style={headingStyle}>{textOr(labels, LABEL.mainVideos, SELECT_FALLBACKS.mainVideos)}</Title>
        <TileGrid tiles={tiles.slice(...MAIN_VIDEO_TILES)} column={column} onOpen={(tile) => open('/mainvideoplayer', tile)} />
        <Space h="xl" />
        <Title style={headingStyle}>{textOr(labels, LABEL.loopSets, SELECT_FALLBACKS.loopSets)}</Title>
        <TileGrid tiles={tiles.slice(...LOOP_SET_TILES)} column={column} withCaption onOpen={(tile) => open('/decrypt', tile)} />
      </SideBarFrame>
    </FadeIn>
  );
}

interface TileGridProps {
  tiles: Tile[];
  column: number;
  withCaption?: boolean;
  onOpen: (tile: Tile) => void;
}

function TileGrid({ tiles, column, withCaption = false, onOpen }: TileGridProps) {
  return (
    <SimpleGrid cols={4} mt="xl">
      {tiles.map((tile, position) => (
        <TileCard key={position} tile={tile} title={tile.title[column] ?? ''} withCaption={withCaption} onOpen={onOpen} />
      ))}
    </SimpleGrid>
  );
}

const tileStyle = {
  textAlign: 'center',
  cursor: 'pointer',
  border: '1px solid #ccc',
  borderRadius: '8px',
  padding: '12px',
  background: '#fff',
} as const;

interface TileCardProps {
  tile: Tile;
  title: string;
  withCaption: boolean;
  onOpen: (tile: Tile) => void;
}

function TileCard({ tile, title, withCaption, onOpen }: TileCardProps) {
  return (
    <div style={tileStyle} onClick={() => onOpen(tile)}>
      <Image src={tile.path} alt={title} fit="contain" radius="md" />
      {withCaption && (
        <Text mt="sm" size="md">
          {title}
        </Text>
      )}
    </div>
  );
}
