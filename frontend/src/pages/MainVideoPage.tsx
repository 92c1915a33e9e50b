import { useRef, useState } from 'react';
import { convertFileSrc } from '../bridge/core';
import { BaseDirectory, join, resolveDirectory } from '../bridge/path';
import { FadeIn } from '../frame/FadeIn';
import { useNavigationState, usePageNavigation } from '../frame/navigationState';
import { BackButtonGroup, SideBarFrame } from '../frame/SideBarFrame';
import { useBackLock } from '../frame/useBackLock';
import { useLoadSequence } from '../frame/useLoadSequence';
import { loadJson } from '../loadJson';
import { mainVideoPath, type MediaCatalogue } from '../text/mediaCatalogue';
import { DEFAULT_LANGUAGE, textOr, textsInLanguage, type Language, type TextFile } from '../text/textFile';

export const MAIN_VIDEO_BACK_FALLBACK = '動画選択に戻る';

const videoStyle = { width: '100%', display: 'block', border: '3px solid black' } as const;

export function MainVideoPage() {
  const navigation = useNavigationState();
  const [lang, setLang] = useState<Language>(DEFAULT_LANGUAGE);
  const [labels, setLabels] = useState<string[]>([]);
  const videoRef = useRef<HTMLVideoElement>(null);
  const navigate = usePageNavigation();
  useBackLock();

  useLoadSequence(async (step) => {
    const text = await step(loadJson<TextFile>('text.json'));
    const navigatedLang = navigation.lang ?? DEFAULT_LANGUAGE;
    setLang(navigatedLang);
    setLabels(textsInLanguage(text, text.strings.mainplayer, navigatedLang));

    const catalogue = await step(loadJson<MediaCatalogue>('files.json'));
    const videoPath = mainVideoPath(catalogue, navigation.index ?? '');
    const resourceDirectory = await step(resolveDirectory(BaseDirectory.Resource));
    const fullPath = await step(join(resourceDirectory, videoPath));
    showVideo(videoRef.current, convertFileSrc(fullPath, 'asset'));
  }, []);

  return (
    <FadeIn>
      <SideBarFrame
        sideBar={
          <BackButtonGroup
            label={textOr(labels, 0, MAIN_VIDEO_BACK_FALLBACK)}
            onClick={() => navigate('/selectvideo', { lang })}
          />
        }
        contentStyle={{ padding: '32px' }}
      >
        <video ref={videoRef} controls controlsList="nodownload" disablePictureInPicture style={videoStyle} />
      </SideBarFrame>
    </FadeIn>
  );
}

function showVideo(video: HTMLVideoElement | null, source: string): void {
  if (!video) {
    return;
  }
  video.src = source;
  video.load();
}
