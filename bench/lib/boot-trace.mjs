// A Chromium timeline trace of the preview's boot: a "vl-ready" mark (and globalThis.__readyAt)
// when the page sets data-ready, and the main thread's tasks read from the trace.

/**
 * Marks data-ready in the page about to load and starts tracing it; the answered function ends
 * the trace and answers its events.
 */
export async function traceBoot(context, page, extraCategories = []) {
  await page.addInitScript(() => {
    new MutationObserver((_, observer) => {
      if (document.body?.dataset.ready !== "true") return;
      globalThis.__readyAt = performance.now();
      performance.mark("vl-ready");
      observer.disconnect();
    }).observe(document, {
      subtree: true,
      attributes: true,
      attributeFilter: ["data-ready"],
    });
  });
  const cdp = await context.newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
  const complete = new Promise((ok) => cdp.once("Tracing.tracingComplete", ok));
  await cdp.send("Tracing.start", {
    traceConfig: {
      includedCategories: [
        "disabled-by-default-devtools.timeline",
        "blink.user_timing",
        ...extraCategories,
      ],
    },
    transferMode: "ReportEvents",
  });
  return async () => {
    await cdp.send("Tracing.end");
    await complete;
    return events;
  };
}

/** The tasks of the thread the data-ready mark was set on (the page's main thread). */
export function mainThreadTasks(events, readyMark) {
  return events.filter(
    (e) =>
      e.name === "RunTask" &&
      e.ph === "X" &&
      e.pid === readyMark.pid &&
      e.tid === readyMark.tid,
  );
}
