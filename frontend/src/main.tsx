import '@mantine/core/styles.css';
import { startApp } from './startApp';

startApp(document.getElementById('root') as HTMLElement);
