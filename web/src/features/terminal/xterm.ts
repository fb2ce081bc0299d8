// xterm.js and its addons, loaded on first need as one chunk.
import { FitAddon } from '@xterm/addon-fit';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';

export { FitAddon, Terminal, WebLinksAddon };
