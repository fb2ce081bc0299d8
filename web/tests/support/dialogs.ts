// Answers the App's message and prompt dialogs from a script, recording what was asked.
import type { DialogService, MessageOptions, PromptOptions } from '../../src/services/ui/dialogs';

export interface DialogScript {
  asked: Array<MessageOptions | PromptOptions>;
  /** Answers the open dialog; resolves when it has closed. */
  answer(value: string | null): void;
}

export function scriptDialogs(dialogs: DialogService): DialogScript {
  const script: DialogScript = {
    asked: [],
    answer(value) {
      const top = dialogs.stack.get().at(-1);
      if (!top) throw new Error('no dialog is open');
      top.close(value as never);
    },
  };
  dialogs.setRenderers({
    message: (options) => {
      script.asked.push(options);
      return null;
    },
    prompt: (options) => {
      script.asked.push(options);
      return null;
    },
  });
  // Render each new dialog once so that its options are recorded.
  let seen = 0;
  dialogs.stack.subscribe(() => {
    const stack = dialogs.stack.get();
    for (const entry of stack.slice(seen)) entry.render(entry.close);
    seen = stack.length;
  });
  return script;
}

export const tick = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));

// Generous: only a wait that fails takes this long, and a busy machine can stall a dialog for seconds.
export async function until(check: () => boolean, timeoutMs = 30_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error('condition not reached');
    await tick(5);
  }
}
