import { Button, Card, Center, Group, Space, Stack, Text, Title } from '@mantine/core';
import { useState } from 'react';
import { FadeIn } from '../frame/FadeIn';
import { usePageNavigation } from '../frame/navigationState';
import { useBackLock } from '../frame/useBackLock';
import { useLoadSequence } from '../frame/useLoadSequence';
import { loadJson } from '../loadJson';
import { DEFAULT_LANGUAGE, textOr, textsInLanguage, type Language, type TextFile } from '../text/textFile';

// Shown until text.json has loaded; the first two equal the file's Japanese titles.
export const TOP_FALLBACKS = {
  start: '開始',
  mainTitle: '静かな森のランタン',
  subtitle: 'ループアニメーション作品集',
  thirdLine: 'with Quillorent',
} as const;

const LABEL = { start: 0, mainTitle: 3, subtitle: 4, thirdLine: 5 } as const;

const band = { height: '10vh', background: '#cce6ff' } as const;

export function TopPage() {
  const [lang, setLang] = useState<Language>(DEFAULT_LANGUAGE);
  const [labels, setLabels] = useState<string[]>([]);
  const navigate = usePageNavigation();
  useBackLock();

  useLoadSequence(
    async (step) => {
      const text = await step(loadJson<TextFile>('text.json'));
      setLabels(textsInLanguage(text, text.strings.top, lang));
    },
    [lang],
  );

  return (
    <FadeIn>
      <div style={band} />
      <Center h="80vh">
        <Stack align="center" gap="md">
          <Title order={1} style={{ fontSize: 'clamp(24px, 5vw, 128px)' }}>
            {textOr(labels, LABEL.mainTitle, TOP_FALLBACKS.mainTitle)}
          </Title>
          <Title order={1} style={{ fontSize: 'clamp(32px, 4vw, 90px)' }}>
            {textOr(labels, LABEL.subtitle, TOP_FALLBACKS.subtitle)}
          </Title>
          <Title order={2} style={{ fontSize: 'clamp(24px, 4vw, 64px)' }}>
            {textOr(labels, LABEL.thirdLine, TOP_FALLBACKS.thirdLine)}
          </Title>
          <Space />
          <Stack gap="sm" w="100%" maw="300px">
            <Button size="xl" variant="filled" fullWidth onClick={() => navigate('/selectvideo', { lang })}>
              {textOr(labels, LABEL.start, TOP_FALLBACKS.start)}
            </Button>
          </Stack>
          <LanguageCard onChoose={setLang} />
        </Stack>
      </Center>
      <div style={band} />
    </FadeIn>
  );
}

function LanguageCard({ onChoose }: { onChoose: (lang: Language) => void }) {
  return (
    <Card withBorder shadow="sm" radius="md" padding="md" mt="xl" w="100%" maw="400px" style={{ boxSizing: 'border-box' }}>
      <Center>
        <Text size="xl">表示言語設定 / Display Languages</Text>
      </Center>
      <Stack align="center" gap="xs" mt="xl">
        <Group>
          <Button variant="subtle" size="xl" onClick={() => onChoose('ja')}>
            日本語
          </Button>
          <Button variant="subtle" size="xl" onClick={() => onChoose('en')}>
            English
          </Button>
        </Group>
      </Stack>
    </Card>
  );
}
