// For component tests: a text drawn through `Unbroken` comes in pieces (a
// number and its unit in a span of their own), so a query by the plain text
// finds nothing. This matcher finds the innermost element holding it whole.

import type { MatcherFunction } from '@testing-library/react';

export function wholeText(text: string | RegExp): MatcherFunction {
  const holds = (el: Element | null) => !!el && (typeof text === 'string' ? el.textContent === text : text.test(el.textContent ?? ''));
  return (_, el) => holds(el) && !Array.from(el!.children).some(holds);
}
