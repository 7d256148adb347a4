// The diary opens with its note field focused and may lie open for hours. A
// blinking caret wakes the page twice a second to draw it again, about a
// third of what the open book costs while left alone; so no text field of
// the page blinks its caret.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';

it('text fields keep their caret still', () => {
  const text = readFileSync(join(__dirname, 'base.css'), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
  const still = [...text.matchAll(/([^{}]+)\{([^{}]*)\}/g)]
    .filter(([, , body]) => /caret-animation\s*:\s*manual\b/.test(body))
    .flatMap(([, selector]) => selector.split(',').map((s) => s.trim()));
  expect(still).toEqual(expect.arrayContaining(['input', 'textarea']));
});
