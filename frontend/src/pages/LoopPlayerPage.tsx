import { LoadingOverlay } from '@mantine/core';
import { useState } from 'react';
import { FadeIn } from '../frame/FadeIn';
import { useNavigationState, usePageNavigation } from '../frame/navigationState';
import { SideBarFrame } from '../frame/SideBarFrame';
import { useBackLock } from '../frame/useBackLock';
import { useLoadSequence } from '../frame/useLoadSequence';
import { loadJson } from '../loadJson';
import { LoopPanels } from '../loop/LoopPanels';
import { LoopSideBar } from '../loop/LoopSideBar';
import { pauseEverything, resumeShown, shownClipElement } from '../loop/playback';
import { steppedClip, type Direction } from '../loop/switching';
import { useLoopMedia, type LoopSet } from '../loop/useLoopMedia';
import { useClipAlignment, useMasterSync, usePanelCountSync, useStartAlignment } from '../loop/useMasterSync';
import { useRandomSwitching } from '../loop/useRandomSwitching';
import { loopSetMedia, type MediaCatalogue } from '../text/mediaCatalogue';
import { DEFAULT_LANGUAGE, textOr, textsInLanguage, type Language, type TextFile } from '../text/textFile';

export const LOOP_FALLBACKS = { back: '動画選択に戻る', randomSwitch: 'ランダム切替：' } as const;

// Positions in the player's strings after the three track labels.
const LABEL = { play: 3, stop: 4, back: 5, randomSwitch: 6 } as const;

const contentStyle = {
  padding: '16px',
  display: 'flex',
  flexDirection: 'column-reverse',
  flexWrap: 'nowrap',
  justifyContent: 'space-evenly',
  alignItems: 'stretch',
} as const;

const NO_SET: LoopSet = { clips: [], tracks: [] };

function replaced<T>(list: readonly T[], position: number, value: T): T[] {
  return list.map((item, index) => (index === position ? value : item));
}

export function LoopPlayerPage() {
  const navigation = useNavigationState();
  const navigate = usePageNavigation();
  const [lang, setLang] = useState<Language>(DEFAULT_LANGUAGE);
  const [labels, setLabels] = useState<string[]>([]);
  const [loopSet, setLoopSet] = useState<LoopSet | null>(null);
  const [panelClip, setPanelClip] = useState([0, 1, 2, 3]);
  const [panelCount, setPanelCount] = useState(1);
  const [playing, setPlaying] = useState(false);
  const [loading, setLoading] = useState(false);
  const [trackMuted, setTrackMuted] = useState<boolean[]>([]);
  const [randomOn, setRandomOn] = useState([false, false, false, false]);
  useBackLock();

  useLoadSequence(async (step) => {
    const text = await step(loadJson<TextFile>('text.json'));
    const navigatedLang = navigation.lang ?? DEFAULT_LANGUAGE;
    setLang(navigatedLang);
    setLabels(textsInLanguage(text, text.strings.player, navigatedLang));

    const catalogue = await step(loadJson<MediaCatalogue>('files.json'));
    setLoopSet(loopSetMedia(catalogue, navigation.index ?? ''));
  }, []);

  const { clips, tracks } = loopSet ?? NO_SET;
  const media = useLoopMedia(loopSet, { setLoading, setPlaying });
  const sync = useMasterSync(media, playing);
  useStartAlignment(playing, panelClip, media, sync);
  useClipAlignment(panelClip, media, sync);
  usePanelCountSync(panelCount, panelClip, media, sync, setRandomOn);
  useRandomSwitching({ clips, panelClip, panelCount, randomOn }, media, setPanelClip);

  const toggleTrackMute = (track: number) => {
    const muted = !(trackMuted[track] ?? false);
    setTrackMuted(replaced(tracks.map((_, position) => trackMuted[position] ?? false), track, muted));
    const audio = media.trackAudios[track];
    if (audio) {
      audio.muted = muted;
    }
  };

  const togglePlayback = () => {
    if (!shownClipElement(media, 0, panelClip)) {
      return; // the set has not arrived: nothing to start or stop yet
    }
    if (playing) {
      sync.aligner.cancelAll();
      pauseEverything(media, panelClip);
    } else {
      resumeShown(media, panelClip, panelCount);
    }
    setPlaying(!playing);
  };

  const stepClip = (panel: number, direction: Direction) => {
    setRandomOn((flags) => replaced(flags, panel, false));
    setPanelClip((clipsShown) => replaced(clipsShown, panel, steppedClip(clipsShown[panel] ?? 0, direction, clips.length)));
  };

  const backToSelection = () => {
    if (playing) {
      togglePlayback();
    }
    navigate('/selectvideo', { lang });
  };

  return (
    <FadeIn>
      <LoadingOverlay
        visible={loading}
        zIndex={1000}
        overlayProps={{ radius: 'sm', blur: 2 }}
        loaderProps={{ color: 'blue', type: 'oval', size: 'xl' }}
      />
      <SideBarFrame
        sideBar={
          <LoopSideBar
            tracks={tracks}
            trackMuted={trackMuted}
            panelCount={panelCount}
            playing={playing}
            texts={{
              labels,
              play: labels[LABEL.play] ?? '',
              stop: labels[LABEL.stop] ?? '',
              back: textOr(labels, LABEL.back, LOOP_FALLBACKS.back),
            }}
            onToggleMute={toggleTrackMute}
            onPanelCount={setPanelCount}
            onTogglePlayback={togglePlayback}
            onBack={backToSelection}
          />
        }
        contentStyle={contentStyle}
      >
        <LoopPanels
          clips={clips}
          panelClip={panelClip}
          panelCount={panelCount}
          randomOn={randomOn}
          switchLabel={textOr(labels, LABEL.randomSwitch, LOOP_FALLBACKS.randomSwitch)}
          registerVideo={(panel, clip, video) => {
            const videos = media.panelVideos[panel];
            if (videos) {
              videos[clip] = video;
            }
          }}
          onStep={stepClip}
          onRandom={(panel, on) => setRandomOn((flags) => replaced(flags, panel, on))}
        />
      </SideBarFrame>
    </FadeIn>
  );
}
