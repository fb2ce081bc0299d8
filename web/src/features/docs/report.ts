// "Report an Issue": the tracker's new-issue page with a body to fill in and the environment.
import { REPOSITORY } from './guide';

export const NEW_ISSUE_PAGE = `${REPOSITORY}/issues/new`;

export interface ReportTexts {
  happened: string;
  expected: string;
  steps: string;
  environment: string;
}

/** The report's text; the summary sits in a fence longer than any run of backticks inside it. */
export function reportBody(texts: ReportTexts, summary: string): string {
  const longest = Math.max(0, ...(summary.match(/`+/g) ?? []).map((run) => run.length));
  const fence = '`'.repeat(Math.max(3, longest + 1));
  return [
    texts.happened,
    '',
    '',
    texts.expected,
    '',
    '',
    texts.steps,
    '',
    '1. ',
    '',
    texts.environment,
    '',
    fence,
    summary,
    fence,
    '',
  ].join('\n');
}

export function reportIssueUrl(body: string): string {
  return `${NEW_ISSUE_PAGE}?body=${encodeURIComponent(body)}`;
}
