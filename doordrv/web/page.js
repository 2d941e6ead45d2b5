// The caller's terminal: 80x25 cells in the PC's sixteen colours, connected
// to doordrv over a WebSocket.  doordrv sends the door's bytes already drawn
// as UTF-8 (code page 437 glyphs, a cursor home after every clear); typed
// keys go back as UTF-8 text.
(function () {
  'use strict';
  const status = document.getElementById('status');
  if (typeof Terminal === 'undefined') {
    status.textContent = 'xterm.js is missing: run the build with npm available (see docs/demo.md).';
    return;
  }
  // The PC's text-mode palette: the ANSI colours a BBS caller's terminal shows.
  const theme = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55',
    brightYellow: '#ffff55', brightBlue: '#5555ff', brightMagenta: '#ff55ff',
    brightCyan: '#55ffff', brightWhite: '#ffffff',
  };
  const term = new Terminal({
    cols: 80, rows: 25, theme, scrollback: 0, convertEol: false,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace', fontSize: 16,
    drawBoldTextInBrightColors: true, customGlyphs: true, cursorBlink: false,
  });
  term.open(document.getElementById('screen'));
  term.focus();

  const ws = new WebSocket('ws://' + location.host + '/line');
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => { status.textContent = 'on line'; };
  ws.onmessage = (e) => term.write(new Uint8Array(e.data));
  ws.onclose = () => { status.textContent = 'the line is closed'; };
  term.onData((keys) => { if (ws.readyState === WebSocket.OPEN) ws.send(keys); });

  // The screen as text, one string per row, for whoever watches the page.
  window.torniqScreen = function () {
    const rows = [];
    const buffer = term.buffer.active;
    for (let y = 0; y < term.rows; y++) {
      const line = buffer.getLine(buffer.viewportY + y);
      rows.push(line ? line.translateToString(true) : '');
    }
    return rows;
  };
  window.torniqLine = () => status.textContent;
})();
