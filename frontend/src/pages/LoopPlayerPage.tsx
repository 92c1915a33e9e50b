import { FadeIn } from '../frame/FadeIn';
import { usePageNavigation } from '../frame/navigationState';
import { BackButtonGroup, SideBarFrame } from '../frame/SideBarFrame';
import { useBackLock } from '../frame/useBackLock';
import { DEFAULT_LANGUAGE } from '../text/textFile';

// Placeholder until the loop player is built: the page frame and its way back only.
export function LoopPlayerPage() {
  const navigate = usePageNavigation();
  useBackLock();

  return (
    <FadeIn>
      <SideBarFrame sideBar={<BackButtonGroup label="動画選択に戻る" onClick={() => navigate('/selectvideo', { lang: DEFAULT_LANGUAGE })} />}>
        {null}
      </SideBarFrame>
    </FadeIn>
  );
}
